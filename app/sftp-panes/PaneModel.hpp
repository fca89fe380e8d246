#pragma once

#include <file-transfer/FileEntry.hpp>
#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QString>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orrindel {

// One side of a file-browser tab: the file system it shows (none while the
// pane offers its connection chooser), the folder, its listing, the
// selection and cursor, and the back and forward history. Lives on the GUI
// thread; all file-system work goes through the provider.
//
// So far it holds what the main window creates, names and feeds; the list
// view, sorting and navigation complete it.
class PaneModel final : public QObject {
    Q_OBJECT
public:
    // One history entry; it keeps its provider alive while it is listed.
    struct Location {
        std::shared_ptr<FileProvider> provider;
        std::string path;
    };

    static constexpr std::size_t maxBackStack = 100;

    // side: "left" or "right". No provider, the folder "/".
    explicit PaneModel(QString side, QObject* parent = nullptr);

    const QString& side() const noexcept { return side_; }

    const std::shared_ptr<FileProvider>& provider() const noexcept { return provider_; }
    void setProvider(std::shared_ptr<FileProvider> provider);
    const std::string& path() const noexcept { return path_; }
    void setPath(std::string path);

    const std::set<std::string>& selection() const noexcept { return selection_; }
    void setSelection(std::set<std::string> selection);
    const std::optional<std::string>& anchorPath() const noexcept { return anchorPath_; }
    void setAnchorPath(std::optional<std::string> path);
    // An entry path, or ".." for the parent row.
    const std::optional<std::string>& cursorPath() const noexcept { return cursorPath_; }
    void setCursorPath(std::optional<std::string> path);
    // Not announced: read only by the next plain cursor move.
    bool selectedByClick() const noexcept { return selectedByClick_; }
    void setSelectedByClick(bool byClick) noexcept { selectedByClick_ = byClick; }

    // Shown on the connecting tile while the pane connects; absent when idle.
    const std::optional<QString>& connectingLabel() const noexcept { return connectingLabel_; }
    void setConnectingLabel(std::optional<QString> label);
    // The text of the last failed connect; absent otherwise.
    const std::optional<QString>& failedMessage() const noexcept { return failedMessage_; }
    void setFailedMessage(std::optional<QString> message);

    // Oldest first, at most maxBackStack.
    const std::vector<Location>& backStack() const noexcept { return backStack_; }
    // The next location last.
    const std::vector<Location>& forwardStack() const noexcept { return forwardStack_; }

    bool isLoading() const noexcept { return isLoading_; }
    // The last listing failure, as the sentence shown under the list.
    const std::optional<QString>& error() const noexcept { return error_; }
    // The last successful listing, in the provider's order.
    const std::vector<FileEntry>& entries() const noexcept { return entries_; }
    // The listing as the pane shows it.
    const std::vector<FileEntry>& visibleEntries() const noexcept { return entries_; }

    // Records the current location in the back history (dropping the oldest
    // beyond maxBackStack) and empties the forward history; nothing without
    // a provider.
    void pushHistory();

    // Lists the folder again. Without a provider nothing changes. On success
    // the listing replaces the entries; on failure `error` tells why and the
    // previous entries stay. Overlapping refreshes apply in the order they
    // finish. The caller runs it on the GUI thread and keeps the pane alive
    // (spawnOnGui with the pane as owner).
    asio::awaitable<void> refresh();

    // The sentence a failed listing shows.
    static QString listingFailureText(std::exception_ptr failure);

signals:
    void providerChanged();
    void pathChanged();
    // selection, anchorPath or cursorPath
    void selectionChanged();
    // connectingLabel or failedMessage
    void connectionStateChanged();
    void historyChanged();
    // isLoading, error, entries or visibleEntries
    void listingChanged();

private:
    const QString side_;
    std::shared_ptr<FileProvider> provider_;
    std::string path_ = "/";
    std::vector<FileEntry> entries_;
    std::set<std::string> selection_;
    bool isLoading_ = false;
    std::optional<QString> error_;
    std::optional<std::string> anchorPath_;
    std::optional<std::string> cursorPath_;
    bool selectedByClick_ = false;
    std::optional<QString> connectingLabel_;
    std::optional<QString> failedMessage_;
    std::vector<Location> backStack_;
    std::vector<Location> forwardStack_;
};

}  // namespace orrindel
