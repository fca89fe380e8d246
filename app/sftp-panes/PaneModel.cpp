/*
 * Keeps a pane's folder state and changes it through setters that compare first and emit only on a
 * real change, so observers can react to signals without polling. A listing flows from the
 * provider through replaceEntries, which builds sort keys and a path index, into
 * recomputeVisibleEntries, which builds the rows shown; cursor and selection code then finds rows
 * by path through visibleIndex. Operations that wait on the provider take a request number first
 * and compare it again after the wait, before they touch the pane. History must be recorded before
 * the provider or path is replaced, because pushHistory reads both from the pane.
 */
#include <app/sftp-panes/PaneModel.hpp>

#include <app/platform/Preferences.hpp>
#include <app/sftp-panes/ProviderFailureText.hpp>

#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orrindel {

namespace {

// The bounds a dragged column width is kept within, in points.
struct WidthBounds {
    double smallest;
    double largest;
};
// Each range belongs to one column, and only the save methods apply it.
constexpr WidthBounds extWidthBounds{30, 160};
constexpr WidthBounds sizeWidthBounds{60, 200};
constexpr WidthBounds modifiedWidthBounds{90, 260};

// First limited to the largest, then raised to the smallest.
double clampWidth(double width, WidthBounds bounds) {
    // For the extension column, 500 becomes 160 and 10 becomes 30. NaN would pass through both
    // comparisons unchanged, so callers have to filter it out beforehand.
    return std::max(std::min(width, bounds.largest), bounds.smallest);
}

// Stands in the cursor for the row above the entries. It lives at namespace scope because
// cursorRowAt returns a reference to it.
const std::string parentRow = "..";

}  // namespace

PaneModel::PaneModel(QString side, QObject* parent)
    : PaneModel(std::move(side), std::make_shared<Preferences>(), parent) {}

// The width initialisers read side_ and preferences_, which works because the class declares those
// two members before the widths. The parameters of the same purpose have been moved from by then.
PaneModel::PaneModel(QString side, std::shared_ptr<Preferences> preferences, QObject* parent)
    : QObject(parent),
      side_(std::move(side)),
      preferences_(std::move(preferences)),
      extWidth_(preferences_->sftpExtWidth(side_)),
      sizeWidth_(preferences_->sftpSizeWidth(side_)),
      modifiedWidth_(preferences_->sftpModifiedWidth(side_)) {}

PaneModel::~PaneModel() = default;

// Column widths.

void PaneModel::saveExtWidth(double width) {
    // NaN compares unequal to everything, so without this test it would be kept, announced and
    // stored as the width.
    if (std::isnan(width)) return;
    const double kept = clampWidth(width, extWidthBounds);
    if (kept != extWidth_) {
        extWidth_ = kept;
        emit columnWidthsChanged();
    }
    // Stored even when the width is unchanged, so the preference always matches what the pane
    // holds after a save.
    preferences_->setSftpExtWidth(side_, kept);
}

void PaneModel::saveSizeWidth(double width) {
    if (std::isnan(width)) return;
    const double kept = clampWidth(width, sizeWidthBounds);
    if (kept != sizeWidth_) {
        sizeWidth_ = kept;
        emit columnWidthsChanged();
    }
    preferences_->setSftpSizeWidth(side_, kept);
}

void PaneModel::saveModifiedWidth(double width) {
    if (std::isnan(width)) return;
    const double kept = clampWidth(width, modifiedWidthBounds);
    if (kept != modifiedWidth_) {
        modifiedWidth_ = kept;
        emit columnWidthsChanged();
    }
    preferences_->setSftpModifiedWidth(side_, kept);
}

// Fields.

void PaneModel::setProvider(std::shared_ptr<FileProvider> provider) {
    if (provider == provider_) return;
    provider_ = std::move(provider);
    emit providerChanged();
}

void PaneModel::setPath(std::string path) {
    if (path == path_) return;
    path_ = std::move(path);
    emit pathChanged();
}

// Announces every call, even with an equal listing, since entries are not compared.
void PaneModel::setEntries(std::vector<FileEntry> entries) {
    replaceEntries(std::move(entries));
    emit listingChanged();
}

void PaneModel::replaceEntries(std::vector<FileEntry> entries) {
    entries_ = std::move(entries);
    // Collation keys and the path index once per listing; re-sorts and the
    // hidden-names toggle reuse them.
    sortKeys_ = makeEntrySortKeys(entries_, QLocale());
    // The keys are views into the path strings of entries_, so the index must be rebuilt whenever
    // entries_ is replaced, and the entries must not be altered in between.
    entryOfPath_.clear();
    entryOfPath_.reserve(entries_.size());
    // If two entries share a path, try_emplace keeps the first, and visibleIndex then answers with
    // that entry's row.
    for (std::size_t index = 0; index < entries_.size(); ++index) entryOfPath_.try_emplace(entries_[index].path, index);
    // Nothing of the previous rows belongs to this listing.
    visibleEntries_.clear();
    // Must be reset before the recompute, which would otherwise use row numbers of the old listing
    // to index the rows just cleared.
    rowOfEntry_.assign(entries_.size(), noRow);
    recomputeVisibleEntries();
}

// Works with indexes into entries_. Say entry 1 of three is hidden, so rowOfEntry_ is {0, noRow,
// 1}. If showing hidden names gives the order 1, 0, 2, entry 1 is copied from the listing, entries
// 0 and 2 are moved from old rows 0 and 1, and rowOfEntry_ becomes {1, 0, 2}. It emits nothing, so
// callers signal afterwards.
void PaneModel::recomputeVisibleEntries() {
    const std::vector<std::size_t> order = visibleOrder(entries_, sortKeys_, showHidden_, sortKey_, sortAscending_);
    std::vector<FileEntry> visible;
    visible.reserve(order.size());
    // A row shown before moves to its new place; only rows newly shown are
    // copied from the listing.
    for (const std::size_t index : order) {
        const std::size_t row = rowOfEntry_[index];
        if (row != noRow) {
            // Relies on the order naming each index at most once, as a second move from the same
            // row would yield an emptied entry.
            visible.push_back(std::move(visibleEntries_[row]));
        } else {
            visible.push_back(entries_[index]);
        }
    }
    visibleEntries_ = std::move(visible);
    // Clears all first, so that entries which dropped out of the order end up as noRow.
    std::fill(rowOfEntry_.begin(), rowOfEntry_.end(), noRow);
    for (std::size_t row = 0; row < order.size(); ++row) rowOfEntry_[order[row]] = row;
}

// Two lookups: path to entry, then entry to row. An unknown path and a known but hidden one both
// give no value.
std::optional<std::size_t> PaneModel::visibleIndex(std::string_view path) const {
    const auto found = entryOfPath_.find(path);
    if (found == entryOfPath_.end()) return std::nullopt;
    const std::size_t row = rowOfEntry_[found->second];
    if (row == noRow) return std::nullopt;
    return row;
}

void PaneModel::setShowHidden(bool show) {
    if (show == showHidden_) return;
    showHidden_ = show;
    // The rows are rebuilt before either signal, so a slot reading visibleEntries sees them in
    // step with the flag.
    recomputeVisibleEntries();
    emit showHiddenChanged();
    emit listingChanged();
}

void PaneModel::setSelection(std::set<std::string> selection) {
    if (selection == selection_) return;
    selection_ = std::move(selection);
    emit selectionChanged();
}

void PaneModel::setAnchorPath(std::optional<std::string> path) {
    if (path == anchorPath_) return;
    anchorPath_ = std::move(path);
    emit selectionChanged();
}

void PaneModel::setCursorPath(std::optional<std::string> path) {
    if (path == cursorPath_) return;
    cursorPath_ = std::move(path);
    emit selectionChanged();
}

void PaneModel::clearSelectionAndCursor() {
    // Has to be worked out before the fields are emptied. One signal then covers all three, where
    // the separate setters could emit up to three times.
    const bool changed = !selection_.empty() || anchorPath_ || cursorPath_;
    selection_.clear();
    anchorPath_.reset();
    cursorPath_.reset();
    selectedByClick_ = false;
    if (changed) emit selectionChanged();
}

void PaneModel::setRenamingPath(std::optional<std::string> path) {
    if (path == renamingPath_) return;
    renamingPath_ = std::move(path);
    emit renamingPathChanged();
}

// Asking for the same path twice emits once, unless the request was cleared in between.
void PaneModel::setRevealRequest(std::optional<std::string> path) {
    if (path == revealRequest_) return;
    revealRequest_ = std::move(path);
    emit revealRequestChanged();
}

void PaneModel::setConnectingLabel(std::optional<QString> label) {
    if (label == connectingLabel_) return;
    connectingLabel_ = std::move(label);
    emit connectionStateChanged();
}

void PaneModel::setFailedMessage(std::optional<QString> message) {
    if (message == failedMessage_) return;
    failedMessage_ = std::move(message);
    emit connectionStateChanged();
}

void PaneModel::pushHistory() {
    // A pane without a provider has no location worth returning to, and the forward history is
    // left alone too.
    if (!provider_) return;
    backStack_.push_back(Location{provider_, path_});
    if (backStack_.size() > maxBackStack) {
        // Drops from the front, where the oldest locations are: with 101 entries and a limit of
        // 100, exactly the first one goes.
        backStack_.erase(backStack_.begin(), backStack_.end() - static_cast<std::ptrdiff_t>(maxBackStack));
    }
    forwardStack_.clear();
    emit historyChanged();
}

void PaneModel::clearHistory() {
    if (backStack_.empty() && forwardStack_.empty()) return;
    backStack_.clear();
    forwardStack_.clear();
    emit historyChanged();
}

void PaneModel::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit listingChanged();
}

void PaneModel::setSortKey(SortKey key) {
    // From name ascending, choosing name again gives descending; choosing another key starts
    // ascending whatever the direction was before.
    if (key == sortKey_) {
        sortAscending_ = !sortAscending_;
    } else {
        sortKey_ = key;
        sortAscending_ = true;
    }
    recomputeVisibleEntries();
    emit sortChanged();
    emit listingChanged();
}

// Requests and location operations.

PaneModel::RequestNumber PaneModel::beginRequest() {
    const RequestNumber request = takeRequestNumber();
    // A listing still outstanding was overtaken: nothing is loading for now.
    setLoading(false);
    return request;
}

void PaneModel::placeCursorOnFirstRow() {
    // Means the first entry, not the parent row above it. With no rows the cursor is removed.
    setCursorPath(visibleEntries_.empty() ? std::nullopt : std::optional<std::string>(visibleEntries_.front().path));
}

QString PaneModel::listingFailureText(std::exception_ptr failure) {
    return providerFailureText(failure, QStringLiteral("Couldn't list this folder."));
}

QString PaneModel::openingFailureText(std::exception_ptr failure) {
    return providerFailureText(failure, QStringLiteral("Couldn't open that folder."));
}

asio::awaitable<bool> PaneModel::refresh(RequestNumber request) {
    // Slots run by the caller's signals may have begun a newer request after this number was
    // taken.
    if (!isNewestRequest(request)) co_return false;
    // Counts as not overtaken, so navigateTo still goes on to place the cursor.
    if (!provider_) co_return true;
    // Holds the pane across the wait, because its members are used afterwards. For a pane not
    // owned by a shared_ptr, lock gives null rather than throwing.
    const auto keepAlive = weak_from_this().lock();
    // Set directly instead of through setLoading, so that one signal covers both the loading flag
    // and the cleared error.
    isLoading_ = true;
    error_.reset();
    emit listingChanged();

    // The provider and the folder as they are now; both may change meanwhile.
    const std::shared_ptr<FileProvider> provider = provider_;
    const std::string folder = path_;
    std::vector<FileEntry> listing;
    std::exception_ptr failure;
    try {
        listing = co_await provider->list(folder);
    } catch (...) {
        // Kept rather than handled here, so the check for a newer request comes before a failure
        // is written just as before a success.
        failure = std::current_exception();
    }
    // Leaves isLoading_ as it is, since that flag now describes the newer request.
    if (!isNewestRequest(request)) co_return false;

    if (failure) {
        error_ = listingFailureText(failure);
    } else {
        replaceEntries(std::move(listing));
    }
    isLoading_ = false;
    emit listingChanged();
    co_return true;
}

asio::awaitable<void> PaneModel::refresh() {
    if (!provider_) co_return;
    const auto keepAlive = weak_from_this().lock();
    co_await refresh(takeRequestNumber());
}

asio::awaitable<void> PaneModel::navigateTo(std::string path) {
    const auto keepAlive = weak_from_this().lock();
    // Taken before the path changes, so an older listing that finishes later cannot put its rows
    // under the new path.
    const RequestNumber request = takeRequestNumber();
    pushHistory();
    setPath(std::move(path));
    clearSelectionAndCursor();
    const bool newest = co_await refresh(request);
    if (!newest) co_return;
    // Also after a failed listing, on the previous folder's rows.
    placeCursorOnFirstRow();
}

// The pane keeps its folder, rows and selection during the wait. beginRequest also leaves
// isLoading_ false, so this wait is not shown as loading.
asio::awaitable<bool> PaneModel::openPath(std::string path) {
    if (!provider_) co_return false;
    const auto keepAlive = weak_from_this().lock();
    const RequestNumber request = beginRequest();
    const std::shared_ptr<FileProvider> provider = provider_;
    std::vector<FileEntry> listing;
    std::exception_ptr failure;
    try {
        listing = co_await provider->list(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isNewestRequest(request)) co_return false;

    if (failure) {
        // Changes neither error_ nor the location; the caller learns of it from the return value
        // alone.
        if (isFileProviderError(failure, FileProviderError::Kind::outsideRoot)) co_return true;
        error_ = openingFailureText(failure);
        emit listingChanged();
        co_return false;
    }
    // Reads the old provider and path, so it has to come before setPath.
    pushHistory();
    setPath(std::move(path));
    clearSelectionAndCursor();
    replaceEntries(std::move(listing));
    error_.reset();
    emit listingChanged();
    co_return false;
}

asio::awaitable<std::optional<bool>> PaneModel::goUp() {
    // The root has no parent to list, and no request number is used up.
    if (!provider_ || path_ == "/") co_return true;
    const auto keepAlive = weak_from_this().lock();
    const RequestNumber request = beginRequest();
    const std::shared_ptr<FileProvider> provider = provider_;
    // A copy, because setPath overwrites path_ before the cursor is placed on this folder.
    const std::string left = path_;
    std::string parent = parentPath(left);
    std::vector<FileEntry> listing;
    std::exception_ptr failure;
    try {
        listing = co_await provider->list(parent);
    } catch (...) {
        failure = std::current_exception();
    }
    // Overtaken: whatever came later stands, so there is nothing left to do.
    if (!isNewestRequest(request)) co_return true;

    if (failure) {
        if (isFileProviderError(failure, FileProviderError::Kind::outsideRoot)) co_return std::nullopt;
        error_ = openingFailureText(failure);
        emit listingChanged();
        co_return false;
    }
    pushHistory();
    setPath(std::move(parent));
    clearSelectionAndCursor();
    replaceEntries(std::move(listing));
    error_.reset();
    emit listingChanged();
    // The folder just left, whose row the parent's listing holds.
    setCursorPath(left);
    co_return false;
}

asio::awaitable<void> PaneModel::goThroughHistory(bool forward) {
    setConnectingLabel(std::nullopt);
    setFailedMessage(std::nullopt);
    // References to the members themselves, so the same steps serve both directions: going back
    // takes from backStack_ and adds to forwardStack_, going forward does the reverse.
    std::vector<Location>& from = forward ? forwardStack_ : backStack_;
    std::vector<Location>& to = forward ? backStack_ : forwardStack_;
    if (from.empty()) co_return;

    const auto keepAlive = weak_from_this().lock();
    const RequestNumber request = takeRequestNumber();
    // Moved out before pop_back destroys the element.
    Location location = std::move(from.back());
    from.pop_back();
    // Neither list is trimmed here: every location going back came from it.
    if (provider_) to.push_back(Location{provider_, path_});
    emit historyChanged();
    setProvider(std::move(location.provider));
    setPath(std::move(location.path));
    clearSelectionAndCursor();
    // The cursor stays unset afterwards, unlike in navigateTo, which places it on the first row.
    co_await refresh(request);
}

asio::awaitable<void> PaneModel::goBack() {
    co_await goThroughHistory(false);
}

asio::awaitable<void> PaneModel::goForward() {
    co_await goThroughHistory(true);
}

void PaneModel::reset() {
    // A listing still in flight belongs to the folder being left.
    beginRequest();
    // Must precede setProvider(nullptr), since pushHistory records nothing once the provider is
    // gone.
    pushHistory();
    setProvider(nullptr);
    setPath("/");
    setEntries({});
    clearSelectionAndCursor();
    // setEntries has already announced the empty listing, so a second signal is sent only if there
    // was an error to remove.
    if (error_) {
        error_.reset();
        emit listingChanged();
    }
    setConnectingLabel(std::nullopt);
    setFailedMessage(std::nullopt);
}

// Selection and cursor.

void PaneModel::selectByClick(const std::string& path) {
    setSelection({path});
    setAnchorPath(path);
    setCursorPath(path);
    // Marks the selection as one that the next plain cursor move drops.
    selectedByClick_ = true;
}

void PaneModel::selectOnly(const std::string& path) {
    selectByClick(path);
    setRevealRequest(path);
}

void PaneModel::toggleSelection(const std::string& path) {
    std::set<std::string> selection = selection_;
    // erase returns 0 when the path was not selected, and only then is it added. Working on a copy
    // lets setSelection compare old with new.
    if (!selection.erase(path)) selection.insert(path);
    setSelection(std::move(selection));
    setAnchorPath(path);
    setCursorPath(path);
    selectedByClick_ = false;
}

void PaneModel::extendSelectionTo(const std::string& path) {
    selectedByClick_ = false;
    // An existing anchor stays put, so each extension is measured afresh from it: with the anchor
    // on row 2, extending to row 5 and then to row 3 leaves rows 2 and 3 selected.
    if (!anchorPath_) setAnchorPath(path);
    setSelection(rangeSelection(*anchorPath_, path));
    setCursorPath(path);
}

void PaneModel::placeCursorAt(const std::string& path) {
    setSelection({});
    setAnchorPath(std::nullopt);
    setCursorPath(path);
    selectedByClick_ = false;
    setRevealRequest(path);
}

std::set<std::string> PaneModel::rangeSelection(const std::string& from, const std::string& to) const {
    const auto a = visibleIndex(from);
    const auto b = visibleIndex(to);
    if (!a || !b) return {to};
    std::set<std::string> range;
    // The ends may come in either order: from row 5 to row 2 gives rows 2 to 5.
    for (std::size_t row = std::min(*a, *b); row <= std::max(*a, *b); ++row) range.insert(visibleEntries_[row].path);
    return range;
}

std::size_t PaneModel::cursorRowCount() const noexcept {
    return visibleEntries_.size() + (path_ != "/" ? 1 : 0);
}

// The row must be below cursorRowCount. The reference may point into visibleEntries_, so it holds
// only until the rows are rebuilt.
const std::string& PaneModel::cursorRowAt(std::size_t row) const {
    if (path_ == "/") return visibleEntries_[row].path;
    return row == 0 ? parentRow : visibleEntries_[row - 1].path;
}

std::optional<std::size_t> PaneModel::cursorRowOf(const std::optional<std::string>& path) const {
    if (!path) return std::nullopt;
    const bool hasParentRow = path_ != "/";
    if (*path == parentRow) return hasParentRow ? std::optional<std::size_t>(0) : std::nullopt;
    const auto index = visibleIndex(*path);
    if (!index) return std::nullopt;
    // In a subfolder, entry index 2 is cursor row 3, as the parent row takes row 0; at "/" both
    // numbers are 2.
    return *index + (hasParentRow ? 1 : 0);
}

std::optional<std::string> PaneModel::moveCursorBy(int delta, bool extend) {
    const std::size_t count = cursorRowCount();
    if (count == 0) return std::nullopt;
    const auto last = static_cast<long long>(count) - 1;
    const auto current = cursorRowOf(cursorPath_);
    long long row = 0;
    if (!current) {
        // With no cursor, or one on a row not shown, Down starts at the top and Up at the bottom.
        row = delta > 0 ? 0 : last;
    } else {
        // Signed arithmetic lets the sum go below zero before it is clamped: with five rows, row 0
        // and delta -1 stays at 0, and row 3 with delta 3 stops at 4.
        row = std::clamp(static_cast<long long>(*current) + delta, 0LL, last);
    }
    // A copy, because the setters below emit signals, and a slot that rebuilds the rows would
    // invalidate a reference.
    const std::string next = cursorRowAt(static_cast<std::size_t>(row));

    // The parent row cannot be part of a selection, so reaching it with Shift held is treated as a
    // plain move.
    if (!extend || next == parentRow) {
        // A click selection is transient; one made with Space or Shift stays.
        if (selectedByClick_) {
            setSelection({});
            setAnchorPath(std::nullopt);
            selectedByClick_ = false;
        }
        setCursorPath(next);
        return next;
    }
    // Without a usable anchor the range starts at the row just reached, so the first extended step
    // selects that row alone.
    const std::string anchor = anchorPath_ && *anchorPath_ != parentRow ? *anchorPath_ : next;
    setAnchorPath(anchor);
    setCursorPath(next);
    setSelection(rangeSelection(anchor, next));
    return next;
}

void PaneModel::moveCursorToIndex(std::size_t index) {
    if (visibleEntries_.empty()) {
        setCursorPath(std::nullopt);
        return;
    }
    // If the last of four rows was deleted, index 3 becomes 2. The empty case is handled above, so
    // the subtraction cannot wrap.
    setCursorPath(visibleEntries_[std::min(index, visibleEntries_.size() - 1)].path);
}

std::optional<std::string> PaneModel::typeSelect(const QString& text) {
    const std::size_t count = visibleEntries_.size();
    if (count == 0) return std::nullopt;
    const QString needle = text.toLower();
    // From the row after the cursor's entry round to that entry, which is
    // tried last: typing the same letter again walks through the names.
    const auto cursorIndex = cursorPath_ ? visibleIndex(*cursorPath_) : std::nullopt;
    const std::size_t start = cursorIndex ? *cursorIndex + 1 : 0;
    for (std::size_t step = 0; step < count; ++step) {
        // With five rows and the cursor on row 3, the rows tried are 4, 0, 1, 2, 3. An empty text
        // matches the first one tried.
        const FileEntry& entry = visibleEntries_[(start + step) % count];
        if (QString::fromStdString(entry.name).toLower().startsWith(needle)) {
            setCursorPath(entry.path);
            return entry.path;
        }
    }
    return std::nullopt;
}

std::vector<FileEntry> PaneModel::selectedEntries() const {
    if (!selection_.empty()) {
        std::vector<std::size_t> rows;
        for (const std::string& path : selection_) {
            // Selected paths that are not shown, such as hidden names, are left out. If none is
            // shown the result is empty, without falling back to the cursor.
            if (const auto row = visibleIndex(path)) rows.push_back(*row);
        }
        // The set iterates in path order, so the row numbers are sorted to restore the order on
        // screen.
        std::sort(rows.begin(), rows.end());
        std::vector<FileEntry> selected;
        selected.reserve(rows.size());
        for (const std::size_t row : rows) selected.push_back(visibleEntries_[row]);
        return selected;
    }
    if (!cursorPath_ || *cursorPath_ == parentRow) return {};
    const auto row = visibleIndex(*cursorPath_);
    if (!row) return {};
    return {visibleEntries_[*row]};
}

}  // namespace orrindel
