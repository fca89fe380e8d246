#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orrindel {

class Preferences;

// Asks the user for one local folder.
class FolderPicker {
public:
    // The chosen folder's path, or none when the user cancelled.
    using Answer = std::function<void(std::optional<QString> folder)>;

    virtual ~FolderPicker() = default;
    // Shows the question, opening in `start` when given, and returns at once.
    // `answer` runs at most once; never when the question goes away with its
    // window.
    virtual void pickFolder(const std::optional<QString>& start, Answer answer) = 0;
};

// The file dialog, window-modal on `window`: folders only, one folder, the
// accept button "Grant Access". It closes with its window, unanswered.
class DialogFolderPicker final : public FolderPicker {
public:
    explicit DialogFolderPicker(QWidget* window);
    void pickFolder(const std::optional<QString>& start, Answer answer) override;

private:
    QPointer<QWidget> window_;
};

// The local folders a user picked for the file panes, remembered across
// runs so that a pane can open them again without asking. A folder is
// remembered by its absolute path (without a trailing "/"), and the bytes
// kept for it are that path; it opens again while the path names a folder.
// Entries are added or replaced, never removed. GUI thread.
class LocalFolderAccess final {
public:
    using Answer = FolderPicker::Answer;

    LocalFolderAccess(std::shared_ptr<Preferences> preferences, std::shared_ptr<FolderPicker> picker);

    // The remembered folder under `path`, none when nothing usable is kept
    // for it (nothing stored, or it no longer names a folder).
    std::optional<QString> resolveBookmark(const QString& path) const;
    // Asks for a folder; the answer remembers it and makes it the last one
    // before `answer` receives it. A cancel stores nothing and answers none.
    void chooseFolder(const std::optional<QString>& start, Answer answer);
    // Whether a last folder is recorded and something is kept for it (not
    // checked on disk).
    bool hasBookmarkForLastFolder() const;
    // The folder chosen last, as recorded; none when none is.
    std::optional<QString> lastFolder() const;

private:
    std::shared_ptr<Preferences> preferences_;
    std::shared_ptr<FolderPicker> picker_;
};

}  // namespace orrindel
