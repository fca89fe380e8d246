/*
 * Appends handed-over editor tabs to one list in the order given and gives the whole list back in
 * one move.
 */
#include <app/sftp-tab/KeptEditorTabs.hpp>

#include <app/sftp-tab/EditorTab.hpp>

#include <utility>

namespace orrindel {

void KeptEditorTabs::keep(std::vector<std::shared_ptr<EditorTab>> tabs) {
    for (auto& tab : tabs) tabs_.push_back(std::move(tab));
}

std::vector<std::shared_ptr<EditorTab>> KeptEditorTabs::take() { return std::exchange(tabs_, {}); }

}  // namespace orrindel
