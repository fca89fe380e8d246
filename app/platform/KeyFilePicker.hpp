#pragma once

#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

namespace orrindel {

// Asks the user for one private-key file. Tests stand in a fake.
class KeyFilePicker {
public:
    virtual ~KeyFilePicker() = default;
    // The chosen file, or nothing when the user cancels. Modal over parent.
    virtual std::optional<std::filesystem::path> choose(QWidget* parent, const QString& title) = 0;
};

// Where the key file dialog opens: ~/.ssh, or the home folder when there is
// no such folder.
QString keyFileStartFolder();

// Qt's own (non-native) file dialog: one existing file, hidden files shown,
// no file types imposed, starting in keyFileStartFolder() with no name
// typed in.
class DialogKeyFilePicker final : public KeyFilePicker {
public:
    std::optional<std::filesystem::path> choose(QWidget* parent, const QString& title) override;
};

}  // namespace orrindel
