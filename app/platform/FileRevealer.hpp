#pragma once

#include <filesystem>

namespace orrindel {

// Shows an item in the user's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const std::filesystem::path& item) = 0;
};

// Asks the desktop's file manager to show the item selected
// (org.freedesktop.FileManager1.ShowItems); without one, opens the folder
// that holds the item.
class DesktopFileRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& item) override;
};

// Creates the folder, with any missing parents, and shows it in the file
// manager; the folder is shown even when it could not be created. The
// backups folder is shown this way from the settings and the main window.
void createAndRevealFolder(const std::filesystem::path& folder, FileRevealer& revealer);

}  // namespace orrindel
