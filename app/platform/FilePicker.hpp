#pragma once

#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

namespace orrindel {

// A kind of file the user picks: its description and its extension, without
// the dot ("Orrindel files", "orrindel").
struct PickedFileType {
    QString description;
    QString suffix;
};

// Asks the user for a file to write or to read, modally over parent. Each
// answer is the chosen path, or nothing when the user cancelled or parent
// went away meanwhile (a lock discards the window): the caller checks that
// it still exists before going on.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    // Offers proposedName, lets the user make new folders and asks before an
    // existing file is replaced; a name typed without the type's extension
    // gets it.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(QWidget* parent, const QString& proposedName,
                                                                    const PickedFileType& type) = 0;

    // One existing file of the type.
    virtual std::optional<std::filesystem::path> chooseFileToOpen(QWidget* parent, const PickedFileType& type) = 0;
};

// The toolkit's file dialogs (the desktop's own where it offers them).
class DialogFilePicker final : public FilePicker {
public:
    std::optional<std::filesystem::path> chooseSaveLocation(QWidget* parent, const QString& proposedName,
                                                            const PickedFileType& type) override;
    std::optional<std::filesystem::path> chooseFileToOpen(QWidget* parent, const PickedFileType& type) override;
};

}  // namespace orrindel
