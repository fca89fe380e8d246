#pragma once

#include <app/sftp-panes/PaneSortOrder.hpp>

#include <file-transfer/FileEntry.hpp>
#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orrindel {

class Preferences;

// One side of a file-browser tab: the file system it shows (none while the
// pane offers its connection chooser), the folder, its listing and the rows
// shown, the selection and keyboard cursor, the back and forward history,
// the sort order and three remembered column widths. A view model without
// widgets on the GUI thread; all file-system work goes through the provider.
//
// Create it with std::make_shared: a running operation keeps the pane alive
// until it ends. Run the operations on the GUI thread with
// spawnOnGui(pane.get(), pane->navigateTo(…)).
//
// Listings overlap: the newest request wins. Every operation that lists
// takes the pane's next request number; an answer, success or failure, that
// arrives after a newer request began writes nothing and ends its operation.
class PaneModel final : public QObject, public std::enable_shared_from_this<PaneModel> {
    Q_OBJECT
public:
    // One history entry; it keeps its provider alive while it is listed.
    struct Location {
        std::shared_ptr<FileProvider> provider;
        std::string path;
    };
    using SortKey = PaneSortKey;
    using RequestNumber = std::uint64_t;

    static constexpr std::size_t maxBackStack = 100;

    // side: "left" or "right". No provider, the folder "/"; the column widths
    // come from the user's preferences.
    explicit PaneModel(QString side, QObject* parent = nullptr);
    PaneModel(QString side, std::shared_ptr<Preferences> preferences, QObject* parent = nullptr);
    ~PaneModel() override;

    const QString& side() const noexcept { return side_; }

    // Widths in points of the extension, size and modification-date columns.
    double extWidth() const noexcept { return extWidth_; }
    double sizeWidth() const noexcept { return sizeWidth_; }
    double modifiedWidth() const noexcept { return modifiedWidth_; }
    // Clamp the width to its column's bounds, keep it and store it at once
    // (30–160, 60–200, 90–260). A width that is not a number changes nothing.
    void saveExtWidth(double width);
    void saveSizeWidth(double width);
    void saveModifiedWidth(double width);

    const std::shared_ptr<FileProvider>& provider() const noexcept { return provider_; }
    void setProvider(std::shared_ptr<FileProvider> provider);
    const std::string& path() const noexcept { return path_; }
    void setPath(std::string path);

    // The last successful listing, in the provider's order.
    const std::vector<FileEntry>& entries() const noexcept { return entries_; }
    void setEntries(std::vector<FileEntry> entries);
    // The listing as the pane shows it: hidden names left out unless shown,
    // folders first, sorted by the sort key. Follows every change of the
    // entries, showHidden, the sort key and the direction.
    const std::vector<FileEntry>& visibleEntries() const noexcept { return visibleEntries_; }
    // The position of `path` in visibleEntries, without scanning the rows.
    std::optional<std::size_t> visibleIndex(std::string_view path) const;

    bool showHidden() const noexcept { return showHidden_; }
    void setShowHidden(bool show);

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
    // Empties the selection; no anchor, no cursor, not by click.
    void clearSelectionAndCursor();

    // The row whose name is being edited in place.
    const std::optional<std::string>& renamingPath() const noexcept { return renamingPath_; }
    void setRenamingPath(std::optional<std::string> path);
    // A row the list is asked to scroll into view; the list clears it.
    const std::optional<std::string>& revealRequest() const noexcept { return revealRequest_; }
    void setRevealRequest(std::optional<std::string> path);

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
    // Records the current location in the back history (dropping the oldest
    // beyond maxBackStack) and empties the forward history; nothing without
    // a provider.
    void pushHistory();
    // Empties both histories (a server attached: Back never leads off it).
    void clearHistory();

    // True while the newest request is a listing still outstanding.
    bool isLoading() const noexcept { return isLoading_; }
    // The last listing or opening failure, as the sentence shown under the list.
    const std::optional<QString>& error() const noexcept { return error_; }

    SortKey sortKey() const noexcept { return sortKey_; }
    bool sortAscending() const noexcept { return sortAscending_; }
    // A header click: the same key flips the direction, another key sorts by
    // it ascending. Rows keep their paths; selection and cursor stay.
    void setSortKey(SortKey key);

    // Requests. Whoever lists for this pane from outside (attaching a
    // provider) takes a number first, checks after each wait that it is
    // still the newest, and lists with refresh(number).
    RequestNumber beginRequest();
    bool isNewestRequest(RequestNumber request) const noexcept { return request == newestRequest_; }
    // Lists `path` through the provider under `request`: on success the
    // listing replaces the entries, on failure `error` tells why and the
    // entries stay. Answers false, having written nothing after its start,
    // when a newer request began meanwhile. Without a provider nothing
    // changes.
    asio::awaitable<bool> refresh(RequestNumber request);
    // Puts the cursor on the first row shown, or none when there is none.
    void placeCursorOnFirstRow();

    // Location operations; they run on the GUI thread.
    //
    // Lists the folder again under a new request number.
    asio::awaitable<void> refresh();
    // Records history, moves to `path` at once, lists it, then puts the
    // cursor on the first row (also after a failed listing).
    asio::awaitable<void> navigateTo(std::string path);
    // Lists `path` first and moves there only when that succeeds. True when
    // the folder lies outside the local folder the user granted.
    asio::awaitable<bool> openPath(std::string path);
    // Lists the parent folder and moves there when that succeeds, the cursor
    // on the folder just left. True when there was nothing to do (or a newer
    // request took over), false when the pane moved or shows an error, none
    // when the parent lies outside the granted local folder.
    asio::awaitable<std::optional<bool>> goUp();
    asio::awaitable<void> goBack();
    asio::awaitable<void> goForward();
    // Records history and returns the pane to the connection chooser; a
    // listing still in flight is dropped.
    void reset();

    // Selection and cursor. Rows are entry paths; ".." is the parent row
    // shown above the entries when the folder is not "/".
    void selectByClick(const std::string& path);
    void selectOnly(const std::string& path);
    void toggleSelection(const std::string& path);
    void extendSelectionTo(const std::string& path);
    void placeCursorAt(const std::string& path);
    // An arrow key (delta +1 Down, -1 Up), Shift held when `extend`. The new
    // cursor row, none when there are no rows.
    std::optional<std::string> moveCursorBy(int delta, bool extend);
    // After a delete: the entry at `index`, or the last one beyond the end.
    void moveCursorToIndex(std::size_t index);
    // Moves the cursor to the next name after it starting with `text`, case
    // ignored, wrapping around; the path it moved to.
    std::optional<std::string> typeSelect(const QString& text);
    // What the actions act on: the selected rows shown, in row order; with
    // no selection the entry under the cursor.
    std::vector<FileEntry> selectedEntries() const;
    // The rows from `from` to `to`, both included; `to` alone when either is
    // not shown.
    std::set<std::string> rangeSelection(const std::string& from, const std::string& to) const;

    // The sentence a failed listing shows.
    static QString listingFailureText(std::exception_ptr failure);
    // The sentence a failed openPath or goUp shows (never asked for a folder
    // outside the granted one, which asks for a grant instead).
    static QString openingFailureText(std::exception_ptr failure);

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
    void showHiddenChanged();
    void renamingPathChanged();
    void revealRequestChanged();
    // sortKey or sortAscending
    void sortChanged();
    // extWidth, sizeWidth or modifiedWidth
    void columnWidthsChanged();

private:
    RequestNumber takeRequestNumber() noexcept { return ++newestRequest_; }
    void setLoading(bool loading);
    // The entries with their sort keys and the rows shown; announces nothing.
    void replaceEntries(std::vector<FileEntry> entries);
    void recomputeVisibleEntries();
    // The rows the cursor moves over: ".." (not at "/") and the shown paths.
    std::size_t cursorRowCount() const noexcept;
    const std::string& cursorRowAt(std::size_t row) const;
    std::optional<std::size_t> cursorRowOf(const std::optional<std::string>& path) const;
    asio::awaitable<void> goThroughHistory(bool forward);

    const QString side_;
    std::shared_ptr<Preferences> preferences_;
    double extWidth_;
    double sizeWidth_;
    double modifiedWidth_;
    std::shared_ptr<FileProvider> provider_;
    std::string path_ = "/";
    std::vector<FileEntry> entries_;
    // Made with each listing: the sort keys, and each path's entry (views
    // into entries_).
    EntrySortKeys sortKeys_;
    std::unordered_map<std::string_view, std::size_t> entryOfPath_;
    std::vector<FileEntry> visibleEntries_;
    // Each entry's row in visibleEntries_, noRow when it is not shown.
    static constexpr std::size_t noRow = static_cast<std::size_t>(-1);
    std::vector<std::size_t> rowOfEntry_;
    std::set<std::string> selection_;
    bool showHidden_ = false;
    bool isLoading_ = false;
    std::optional<QString> error_;
    std::optional<std::string> anchorPath_;
    std::optional<std::string> cursorPath_;
    std::optional<std::string> renamingPath_;
    std::optional<std::string> revealRequest_;
    bool selectedByClick_ = false;
    std::optional<QString> connectingLabel_;
    std::optional<QString> failedMessage_;
    std::vector<Location> backStack_;
    std::vector<Location> forwardStack_;
    SortKey sortKey_ = SortKey::name;
    bool sortAscending_ = true;
    RequestNumber newestRequest_ = 0;
};

}  // namespace orrindel
