#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace orrindel {

class EditorTab;

// Editor tabs with unsaved text, kept by the application while no main
// window is open (the vault is locked), so that a lock never drops typed
// text; the next main window takes them back. A reset of the vault empties
// it. GUI thread only.
class KeptEditorTabs final {
public:
    void keep(std::vector<std::shared_ptr<EditorTab>> tabs);
    // Every kept tab, in the order kept; the holder is empty afterwards.
    std::vector<std::shared_ptr<EditorTab>> take();
    void clear() { tabs_.clear(); }
    bool empty() const noexcept { return tabs_.empty(); }
    std::size_t size() const noexcept { return tabs_.size(); }

private:
    std::vector<std::shared_ptr<EditorTab>> tabs_;
};

}  // namespace orrindel
