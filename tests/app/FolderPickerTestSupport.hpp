#pragma once

#include <app/sftp-panes/LocalFolderAccess.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace orrindel::test {

// Answers each folder question at once with `next`, and notes where each
// question started.
class ScriptedPicker final : public FolderPicker {
public:
    void pickFolder(const std::optional<QString>& start, Answer answer) override {
        starts.push_back(start);
        answer(next);
    }

    std::optional<QString> next;
    std::vector<std::optional<QString>> starts;
};

}  // namespace orrindel::test
