#pragma once

#include <app/platform/BackgroundQueue.hpp>
#include <app/platform/KeyFilePicker.hpp>

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

namespace orrindel {

// What the key pane and sheets use beyond the store: the file picker and
// the queue for their blocking work (key file reads, passphrase
// derivations). Left empty, each gets the file dialog and a queue of its
// own; tests give a fake picker and a queue they run by hand.
struct KeySheetServices {
    std::shared_ptr<KeyFilePicker> picker;
    std::shared_ptr<BackgroundQueue> queue;

    // These services with the production defaults filled in.
    KeySheetServices resolved() const;
};

// The whole file as UTF-8 text: nothing when it cannot be read through the
// capped key-file reader (a regular file of at most 1 MiB; never a FIFO, a
// device or a folder) or is not valid UTF-8. Blocking: run it off the GUI
// thread.
std::optional<QString> readKeyFileText(const std::filesystem::path& path);

}  // namespace orrindel
