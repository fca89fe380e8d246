// The workspace part of the main window's model: the tab strip, its chips,
// renaming, and closing tabs with their confirmations.
#include <app/main-window/MainWindowModel.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/platform/TrimmedName.hpp>
#include <app/sftp-panes/PathBytes.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/terminal/TerminalController.hpp>

#include <file-transfer/TransferEngine.hpp>

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace orrindel {

namespace {

// stripRefIcon asks this for manager chips alone and answers terminals, file browsers and editors
// itself with the same symbol names, so a symbol changed here for one of those three must change
// there too.
QString managerIcon(const ContentPane& pane) {
    switch (pane.kind()) {
    case ContentPane::Kind::sessions: return QStringLiteral("terminal");
    case ContentPane::Kind::keys: return QStringLiteral("key");
    case ContentPane::Kind::knownHosts: return QStringLiteral("checkmark.shield");
    case ContentPane::Kind::forwarding: return QStringLiteral("arrow.left.arrow.right");
    case ContentPane::Kind::sftp: return QStringLiteral("arrow.up.arrow.down");
    case ContentPane::Kind::editor: return QStringLiteral("doc.text");
    }
    return {};
}

// "s" unless there is exactly one.
QString plural(qsizetype count) { return count == 1 ? QString() : QStringLiteral("s"); }

// Leaves the entry's kind at its default; divider() and the submenu in chipMenu set theirs
// themselves.
ChipMenuEntry command(const QString& text, ChipCommand command, bool enabled = true, bool destructive = false) {
    ChipMenuEntry entry;
    entry.text = text;
    entry.command = command;
    entry.enabled = enabled;
    entry.destructive = destructive;
    return entry;
}

ChipMenuEntry divider() {
    ChipMenuEntry entry;
    entry.kind = ChipMenuEntry::Kind::divider;
    return entry;
}

}  // namespace

// Signals that can add or remove tabs go through stripMayHaveChanged, which compares the lists
// first; those that change just the look of chips are passed on as stripChanged. Call it once:
// these connections are not unique, so a second call would make every slot run twice.
void MainWindowModel::followTabs() {
    connect(&env_.sessions, &SessionsModel::tabsChanged, this, &MainWindowModel::stripMayHaveChanged);
    connect(this, &MainWindowModel::workspaceChanged, this, &MainWindowModel::stripMayHaveChanged);
    connect(&env_.sessions, &SessionsModel::activeTabIDChanged, this, &MainWindowModel::stripChanged);
    connect(&env_.sessions, &SessionsModel::tabConnectedChanged, this, &MainWindowModel::stripChanged);
    connect(this, &MainWindowModel::paneChanged, this, &MainWindowModel::stripChanged);

    // The keyboard goes back to the terminal whenever the terminal area
    // comes to the front or another terminal becomes active in it. A
    // terminal that became active behind another pane stays without the
    // keyboard: what is typed must go to what is shown.
    const auto refocusWhenShown = [this] {
        if (pane_ == ContentPane::sessions()) refocusActiveTerminal();
    };
    connect(&env_.sessions, &SessionsModel::activeTabIDChanged, this, refocusWhenShown);
    connect(this, &MainWindowModel::paneChanged, this, refocusWhenShown);
    // The signals report later changes only, so the tabs that are already open are taken in here.
    syncStripOrder();
}

// Runs after each possible change of the tab lists and hooks up tabs that are new since the last
// run. Qt::UniqueConnection turns the repeated connects for older tabs into no-ops, so a tab's
// signal still causes one stripChanged. It needs member function pointers; with lambdas it would
// not detect duplicates.
void MainWindowModel::stripMayHaveChanged() {
    // The chips show the tabs' names and unsaved marks.
    for (const auto& tab : sftpTabs_) {
        connect(tab.get(), &SFTPTab::labelChanged, this, &MainWindowModel::stripChanged, Qt::UniqueConnection);
        connect(tab.get(), &SFTPTab::customNameChanged, this, &MainWindowModel::stripChanged, Qt::UniqueConnection);
    }
    for (const auto& tab : editorTabs_) {
        connect(tab.get(), &EditorTab::dirtyChanged, this, &MainWindowModel::stripChanged, Qt::UniqueConnection);
    }
    // The strip is put in order again only when the open tabs differ from the list of the last
    // sync. Both branches emit stripChanged, as a name or an active mark may have changed while
    // the list stayed the same.
    if (liveStripRefs() != liveRefs_) {
        syncStripOrder();
    } else {
        emit stripChanged();
    }
}

// Editors' origins.

void MainWindowModel::setEditorOrigin(const QUuid& editor, std::optional<ContentPane> origin) {
    // No origin is stored as no entry, and closeEditorTab reads a missing entry as "go to the
    // terminals".
    if (origin) {
        editorOrigin_.insert(editor, *origin);
    } else {
        editorOrigin_.remove(editor);
    }
}

void MainWindowModel::setEditorReturn(const QUuid& editor, std::function<void()> action) {
    // An empty function removes the entry; closeEditorTab then gets a default, empty function for
    // this editor and calls nothing.
    if (action) {
        editorReturn_.insert(editor, std::move(action));
    } else {
        editorReturn_.remove(editor);
    }
}

// closeEditorTab asks this before it goes back to an editor's origin, which may have been closed
// meanwhile. The terminal area counts as open even without a terminal, so it can always serve as
// the fallback.
bool MainWindowModel::isPaneOpen(const ContentPane& pane) const {
    switch (pane.kind()) {
    case ContentPane::Kind::sessions: return true;
    case ContentPane::Kind::sftp: return sftpTab(pane.tab()) != nullptr;
    case ContentPane::Kind::editor: return editorTab(pane.tab()) != nullptr;
    case ContentPane::Kind::keys:
    case ContentPane::Kind::knownHosts:
    case ContentPane::Kind::forwarding:
        return std::find(openManagers_.begin(), openManagers_.end(), pane) != openManagers_.end();
    }
    return false;
}

// The origin is part of the key, so one path on two servers gives two editors: origins "a" and "b"
// with "/etc/hosts" are keyed from "a|/etc/hosts" and "b|/etc/hosts".
QString MainWindowModel::editorKey(const FileProvider& provider, const std::string& path) {
    return pathKey(provider.origin() + "|" + path);
}

// Computes the key of each open editor anew and compares it with one made by editorKey. Null means
// the file has no editor yet.
std::shared_ptr<EditorTab> MainWindowModel::existingEditorTab(const QString& key) const {
    for (const auto& tab : editorTabs_) {
        if (editorKey(*tab->provider(), tab->path()) == key) return tab;
    }
    return nullptr;
}

// Null when the tab has been closed, which callers must check: chips and requests hold ids that
// can outlive their tab. The shared pointer keeps a found tab alive even if it leaves the list
// during the caller's work.
std::shared_ptr<SFTPTab> MainWindowModel::sftpTab(const QUuid& id) const {
    const auto found = std::find_if(sftpTabs_.begin(), sftpTabs_.end(), [&](const auto& tab) { return tab->id() == id; });
    return found == sftpTabs_.end() ? nullptr : *found;
}

std::shared_ptr<EditorTab> MainWindowModel::editorTab(const QUuid& id) const {
    const auto found =
        std::find_if(editorTabs_.begin(), editorTabs_.end(), [&](const auto& tab) { return tab->id() == id; });
    return found == editorTabs_.end() ? nullptr : *found;
}

// The strip's order.

std::vector<StripRef> MainWindowModel::liveStripRefs() const {
    // Gathers the ids in four groups, each in the order of its own list, and leaves the joining to
    // the free function. That call needs its namespace, because this member hides the function of
    // the same name.
    std::vector<QUuid> terminals;
    for (const auto& tab : env_.sessions.tabs()) terminals.push_back(tab->id());
    std::vector<QUuid> fileBrowsers;
    for (const auto& tab : sftpTabs_) fileBrowsers.push_back(tab->id());
    std::vector<QUuid> editors;
    for (const auto& tab : editorTabs_) editors.push_back(tab->id());
    return orrindel::liveStripRefs(terminals, openManagers_, fileBrowsers, editors);
}

// liveRefs_ is stored before the signal goes out, so a slot that leads back into
// stripMayHaveChanged compares with the new list and does not sync a second time.
void MainWindowModel::syncStripOrder() {
    liveRefs_ = liveStripRefs();
    strip_.syncStripOrder(liveRefs_);
    emit stripChanged();
}

void MainWindowModel::togglePin(const StripRef& ref) {
    strip_.togglePin(ref);
    emit stripChanged();
}

void MainWindowModel::moveStripRef(const StripRef& dragged, const StripRef& target) {
    // A drag can ask for the same move many times. The copy from before shows whether the order
    // really changed, and the chips are redrawn only then.
    const StripModel before = strip_;
    strip_.moveStripRef(dragged, target);
    if (!(strip_ == before)) emit stripChanged();
}

void MainWindowModel::setDraggingRef(std::optional<StripRef> ref) { draggingRef_ = std::move(ref); }

// Chips.

bool MainWindowModel::showsFullChip(const StripRef& ref) const {
    // Decides between the full and the compact form in chipFace: unpinned chips are full, pinned
    // ones compact except during a rename.
    if (strip_.isUnpinned(ref)) return true;
    // A pinned chip being renamed shows its field.
    const bool renamable = ref.kind() == StripRef::Kind::terminal || ref.kind() == StripRef::Kind::sftp;
    // An empty editingTabID_ equals no id, so without a rename this is false for every pinned
    // chip.
    return renamable && editingTabID_ == ref.tab();
}

// A terminal chip needs two things to be active: the terminal area in front and its tab active
// there. With the key manager in front, the active terminal's chip is therefore not marked, though
// its tab stays active in the sessions.
bool MainWindowModel::isStripRefActive(const StripRef& ref) const {
    switch (ref.kind()) {
    case StripRef::Kind::terminal:
        return pane_ == ContentPane::sessions() && env_.sessions.activeTabID() == ref.tab();
    case StripRef::Kind::manager: return pane_ == ref.pane();
    case StripRef::Kind::sftp: return pane_ == ContentPane::sftp(ref.tab());
    case StripRef::Kind::editor: return pane_ == ContentPane::editor(ref.tab());
    }
    return false;
}

// A chip can be asked for its title after its tab has gone; it then gets a general word instead of
// a failure.
QString MainWindowModel::stripRefTitle(const StripRef& ref) const {
    switch (ref.kind()) {
    case StripRef::Kind::terminal: {
        const auto tab = env_.sessions.tab(ref.tab());
        return tab ? tab->title() : QStringLiteral("Tab");
    }
    case StripRef::Kind::manager: return paneTitle(ref.pane());
    case StripRef::Kind::sftp: {
        const auto tab = sftpTab(ref.tab());
        if (!tab) return QStringLiteral("SFTP");
        // The name given by the user wins over the label, which shows again once commitSFTPRename
        // clears that name.
        return tab->customName().value_or(tab->label());
    }
    case StripRef::Kind::editor: {
        const auto tab = editorTab(ref.tab());
        return tab ? tab->fileName() : QStringLiteral("File");
    }
    }
    return {};
}

QString MainWindowModel::stripRefIcon(const StripRef& ref) const {
    switch (ref.kind()) {
    case StripRef::Kind::terminal: return QStringLiteral("terminal");
    case StripRef::Kind::manager: return managerIcon(ref.pane());
    case StripRef::Kind::sftp: return QStringLiteral("arrow.up.arrow.down");
    case StripRef::Kind::editor: return QStringLiteral("doc.text");
    }
    return {};
}

ChipFace MainWindowModel::chipFace(const StripRef& ref) const {
    ChipFace face;
    face.active = isStripRefActive(ref);
    face.title = stripRefTitle(ref);
    // A compact chip gets its active mark, title, form and icon only. The close button, connection
    // dot, rename field and unsaved mark keep their defaults, so anything a pinned chip should
    // show must be set before this return.
    if (!showsFullChip(ref)) {
        face.form = ChipFace::Form::compact;
        face.icon = stripRefIcon(ref);
        return face;
    }
    face.closable = true;
    const bool renaming = editingTabID_ == ref.tab();
    switch (ref.kind()) {
    case StripRef::Kind::terminal: {
        const auto tab = env_.sessions.tab(ref.tab());
        face.exists = tab != nullptr;
        // A terminal whose tab has gone counts as idle; the test for the tab has to come before
        // the controller is touched.
        face.dot = tab && tab->controller().connected() ? ChipFace::Dot::connected : ChipFace::Dot::idle;
        face.renaming = renaming;
        break;
    }
    case StripRef::Kind::manager: face.icon = stripRefIcon(ref); break;
    case StripRef::Kind::sftp:
        face.exists = sftpTab(ref.tab()) != nullptr;
        face.icon = stripRefIcon(ref);
        face.renaming = renaming;
        break;
    case StripRef::Kind::editor: {
        const auto tab = editorTab(ref.tab());
        face.exists = tab != nullptr;
        face.icon = stripRefIcon(ref);
        face.unsaved = tab && tab->isDirty();
        break;
    }
    }
    return face;
}

// Commands of the chip's kind come first, then pinning, then closing. A manager's menu ends after
// Close; the others go on with the submenu.
ChipMenu MainWindowModel::chipMenu(const StripRef& ref) const {
    ChipMenu menu;
    switch (ref.kind()) {
    case StripRef::Kind::terminal:
        menu.push_back(command(QStringLiteral("Rename"), ChipCommand::rename));
        menu.push_back(command(QStringLiteral("Duplicate"), ChipCommand::duplicate));
        break;
    case StripRef::Kind::sftp:
        menu.push_back(command(QStringLiteral("Rename"), ChipCommand::rename));
        // performChipCommand answers Duplicate on a file browser with a new local tab, so the
        // entry is enabled only where such tabs can be opened.
        menu.push_back(command(QStringLiteral("Duplicate"), ChipCommand::duplicate, opensLocalFileBrowserTabs()));
        break;
    case StripRef::Kind::editor:
    case StripRef::Kind::manager: break;
    }
    menu.push_back(command(strip_.isPinned(ref) ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                           ChipCommand::togglePin));
    menu.push_back(divider());
    menu.push_back(command(QStringLiteral("Close"), ChipCommand::close, true, true));
    if (ref.kind() == StripRef::Kind::manager) return menu;

    ChipMenuEntry multiple;
    multiple.kind = ChipMenuEntry::Kind::submenu;
    multiple.text = QStringLiteral("Close Multiple Tabs");
    // An entry is enabled when its list has something to close. performChipCommand builds the list
    // again from the same function when the entry is chosen, so tabs opened or closed while the
    // menu was up are taken into account.
    const auto entry = [&](CloseMultipleTabs which, ChipCommand chipCommand, bool destructive) {
        return command(closeMultipleTabsTitle(which), chipCommand, !closeMultipleTabsList(which, ref).empty(),
                       destructive);
    };
    multiple.submenu = {
        entry(CloseMultipleTabs::others, ChipCommand::closeOthers, false),
        entry(CloseMultipleTabs::toTheLeft, ChipCommand::closeToTheLeft, false),
        entry(CloseMultipleTabs::toTheRight, ChipCommand::closeToTheRight, false),
        divider(),
        entry(CloseMultipleTabs::all, ChipCommand::closeAll, true),
    };
    menu.push_back(std::move(multiple));
    return menu;
}

void MainWindowModel::selectStripRef(const StripRef& ref) {
    switch (ref.kind()) {
    case StripRef::Kind::terminal:
        // The tab is made active before the terminal area comes to the front. In the other order
        // the keyboard would first go to the terminal that was active until then.
        env_.sessions.setActiveTabID(ref.tab());
        setPane(ContentPane::sessions());
        // Also when nothing changed: choosing the chip hands the keyboard over.
        refocusActiveTerminal();
        break;
    case StripRef::Kind::manager: setPane(ref.pane()); break;
    case StripRef::Kind::sftp: setPane(ContentPane::sftp(ref.tab())); break;
    case StripRef::Kind::editor: setPane(ContentPane::editor(ref.tab())); break;
    }
}

// The way of closing that may ask: a file browser with running transfers or an editor with unsaved
// text only raises its question here. closeStripRef is the counterpart that closes without one.
void MainWindowModel::closeChip(const StripRef& ref) {
    switch (ref.kind()) {
    case StripRef::Kind::terminal: env_.sessions.close(ref.tab()); break;
    case StripRef::Kind::manager: closeManagerPane(ref.pane()); break;
    case StripRef::Kind::sftp:
        if (const auto tab = sftpTab(ref.tab())) requestCloseSFTPTab(tab);
        break;
    case StripRef::Kind::editor:
        if (const auto tab = editorTab(ref.tab())) requestCloseEditorTab(tab);
        break;
    }
}

// Rename and Duplicate do nothing for kinds of chip whose menu does not offer them. The commands
// for several tabs share requestCloseStripRefs, which asks once for the whole list.
void MainWindowModel::performChipCommand(ChipCommand chipCommand, const StripRef& ref) {
    switch (chipCommand) {
    case ChipCommand::rename:
        if (ref.kind() == StripRef::Kind::terminal) startTerminalRename(ref.tab());
        if (ref.kind() == StripRef::Kind::sftp) startSFTPRename(ref.tab());
        break;
    case ChipCommand::duplicate:
        // A file-browser chip's copy is a new local file-browser tab.
        if (ref.kind() == StripRef::Kind::terminal) env_.sessions.duplicate(ref.tab());
        if (ref.kind() == StripRef::Kind::sftp) openLocalSFTPTab();
        break;
    case ChipCommand::togglePin: togglePin(ref); break;
    case ChipCommand::close: closeChip(ref); break;
    case ChipCommand::closeOthers:
        requestCloseStripRefs(closeMultipleTabsList(CloseMultipleTabs::others, ref));
        break;
    case ChipCommand::closeToTheLeft:
        requestCloseStripRefs(closeMultipleTabsList(CloseMultipleTabs::toTheLeft, ref));
        break;
    case ChipCommand::closeToTheRight:
        requestCloseStripRefs(closeMultipleTabsList(CloseMultipleTabs::toTheRight, ref));
        break;
    case ChipCommand::closeAll: requestCloseStripRefs(closeMultipleTabsList(CloseMultipleTabs::all, ref)); break;
    }
}

// Renaming.

void MainWindowModel::setEditingTab(std::optional<QUuid> id, const QString& text) {
    // Every start and end of a rename comes through here. Text, id and focus flag are all set
    // before the first signal, so a slot never sees the new id with the old text.
    editTabText_ = text;
    editingTabID_ = std::move(id);
    renamingFocused_ = editingTabID_.has_value();
    emit tabRenameChanged();
    emit stripChanged();
}

void MainWindowModel::setEditTabText(const QString& text) {
    // Equal text emits nothing, which ends the round trip when a field writes back the text it was
    // just given.
    if (text == editTabText_) return;
    editTabText_ = text;
    emit tabRenameChanged();
}

void MainWindowModel::startTerminalRename(const QUuid& id) {
    if (const auto tab = env_.sessions.tab(id)) setEditingTab(id, tab->title());
}

void MainWindowModel::startSFTPRename(const QUuid& id) {
    if (const auto tab = sftpTab(id)) setEditingTab(id, tab->customName().value_or(tab->label()));
}

// The text goes to the sessions as typed, without trimming here. Ending through endTabRename gives
// the keyboard back to the terminal, which the rename field had taken.
void MainWindowModel::commitTerminalRename() {
    if (editingTabID_) env_.sessions.rename(*editingTabID_, editTabText_);
    endTabRename();
}

void MainWindowModel::commitSFTPRename() {
    if (editingTabID_) {
        if (const auto tab = sftpTab(*editingTabID_)) {
            const QString name = trimmedName(editTabText_);
            // A name that is empty after trimming removes the custom name instead of storing a
            // blank one, so the chip shows the tab's label again.
            tab->setCustomName(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
        }
    }
    // Not endTabRename: naming a file browser does not hand the keyboard to a terminal.
    cancelTabRename();
}

// Only the id and the focus flag are cleared; the typed text stays until the next rename replaces
// it.
void MainWindowModel::cancelTabRename() { setEditingTab(std::nullopt, editTabText_); }

void MainWindowModel::endTabRename() {
    cancelTabRename();
    if (pane_ == ContentPane::sessions()) refocusActiveTerminal();
}

// Does nothing without an active tab or when its id no longer has a tab. It does not look at the
// pane in front, so callers that may run behind another pane check pane_ first.
void MainWindowModel::refocusActiveTerminal() {
    const auto id = env_.sessions.activeTabID();
    if (!id) return;
    if (const auto tab = env_.sessions.tab(*id)) tab->controller().focus();
}

// Closing.

void MainWindowModel::requestCloseSFTPTab(const std::shared_ptr<SFTPTab>& tab) {
    // Only jobs still in progress hold the tab open. With five jobs of which two are running, the
    // count is 2 and the alert speaks of "2 transfers"; with none running the tab closes at once.
    const auto& jobs = tab->engine()->jobs();
    const auto inProgress =
        std::count_if(jobs.begin(), jobs.end(), [](const TransferJob& job) { return isInProgress(job.state); });
    if (inProgress == 0) {
        closeSFTPTab(tab);
        return;
    }
    setSftpCloseRequest(SFTPCloseRequest{QUuid::createUuid(), tab, static_cast<int>(inProgress)});
}

void MainWindowModel::requestCloseEditorTab(const std::shared_ptr<EditorTab>& tab) {
    if (tab->isDirty()) {
        setEditorCloseRequest(EditorCloseRequest{QUuid::createUuid(), tab});
        return;
    }
    closeEditorTab(tab);
}

// One unsaved editor holds back the whole batch: of five chips with one unsaved editor, none
// closes until the question is answered. Without any, all close directly.
void MainWindowModel::requestCloseStripRefs(const std::vector<StripRef>& refs) {
    if (refs.empty()) return;
    // Closing changes the strip while the loop runs, so the loop works on its own copy of the
    // list.
    const std::vector<StripRef> list = refs;
    std::vector<std::shared_ptr<EditorTab>> dirty;
    for (const StripRef& ref : list) {
        if (ref.kind() != StripRef::Kind::editor) continue;
        const auto tab = editorTab(ref.tab());
        if (tab && tab->isDirty()) dirty.push_back(tab);
    }
    if (!dirty.empty()) {
        setBatchClose(BatchCloseRequest{QUuid::createUuid(), list, std::move(dirty)});
        return;
    }
    for (const StripRef& ref : list) closeStripRef(ref);
}

void MainWindowModel::closeSFTPTab(const std::shared_ptr<SFTPTab>& tab) {
    const std::shared_ptr<SFTPTab> closing = tab;  // the argument may be an element of the list
    const QUuid id = closing->id();
    // The tab is closed while it is still in the list; the list and the pane follow, so the pane
    // is left only after the tab is gone from the strip's source.
    closing->close();
    std::vector<std::shared_ptr<SFTPTab>> tabs = sftpTabs_;
    std::erase_if(tabs, [&](const auto& candidate) { return candidate->id() == id; });
    setSftpTabs(std::move(tabs));
    if (pane_ == ContentPane::sftp(id)) setPane(ContentPane::sessions());
}

void MainWindowModel::closeEditorTab(const std::shared_ptr<EditorTab>& tab) {
    const std::shared_ptr<EditorTab> closing = tab;
    const QUuid id = closing->id();
    // The origin, the return action and the saved mark are read before the tab and its entries are
    // removed; afterwards the maps no longer know this id.
    const auto recorded = editorOrigin_.constFind(id);
    const std::optional<ContentPane> origin =
        recorded == editorOrigin_.cend() ? std::nullopt : std::optional<ContentPane>(*recorded);
    const std::function<void()> returnAction = editorReturn_.value(id);
    const bool savedOnce = closing->savedOnce();

    std::vector<std::shared_ptr<EditorTab>> tabs = editorTabs_;
    std::erase_if(tabs, [&](const auto& candidate) { return candidate->id() == id; });
    setEditorTabs(std::move(tabs));
    editorOrigin_.remove(id);
    editorReturn_.remove(id);

    // An editor closed behind another pane, as in a batch, leaves what is shown alone and its
    // return action uncalled.
    if (pane_ != ContentPane::editor(id)) return;
    if (origin && isPaneOpen(*origin)) {
        setPane(*origin);
        // Runs after the origin is back in front, and only if the editor saved at least once; with
        // nothing written, the origin has nothing new to show.
        if (savedOnce && returnAction) returnAction();
    } else {
        setPane(ContentPane::sessions());
    }
}

// Closes without asking, so callers settle unsaved text first. The pin goes before the tab, and a
// reference whose tab has already gone is passed over.
void MainWindowModel::closeStripRef(const StripRef& ref) {
    if (strip_.isPinned(ref)) {
        strip_.unpin(ref);
        emit stripChanged();
    }
    switch (ref.kind()) {
    case StripRef::Kind::manager: closeManagerPane(ref.pane()); break;
    case StripRef::Kind::sftp:
        if (const auto tab = sftpTab(ref.tab())) closeSFTPTab(tab);
        break;
    case StripRef::Kind::editor:
        if (const auto tab = editorTab(ref.tab())) closeEditorTab(tab);
        break;
    case StripRef::Kind::terminal: env_.sessions.close(ref.tab()); break;
    }
}

std::vector<StripRef> MainWindowModel::closeMultipleTabsList(CloseMultipleTabs which, const StripRef& ref) const {
    return orrindel::closeMultipleTabsList(strip_, which, ref);
}

// Setting and clearing both emit alertsChanged, so an empty request also makes the alerts be
// looked at again. The two setters below work the same way.
void MainWindowModel::setSftpCloseRequest(std::optional<SFTPCloseRequest> request) {
    sftpCloseRequest_ = std::move(request);
    emit alertsChanged();
}

void MainWindowModel::setEditorCloseRequest(std::optional<EditorCloseRequest> request) {
    editorCloseRequest_ = std::move(request);
    emit alertsChanged();
}

void MainWindowModel::setBatchClose(std::optional<BatchCloseRequest> request) {
    batchClose_ = std::move(request);
    emit alertsChanged();
}

void MainWindowModel::saveAllThenClose() {
    if (!batchClose_) return;
    // The task takes the request by value and keeps it in its coroutine frame, so clearing
    // batchClose_ next does not take the list away from it.
    spawnOnGui(this, saveAllThenCloseTask(*batchClose_));
    // The question goes at once, before the first save has ended.
    setBatchClose(std::nullopt);
}

asio::awaitable<void> MainWindowModel::saveAllThenCloseTask(BatchCloseRequest request) {
    const QPointer<MainWindowModel> self(this);
    std::vector<QUuid> failed;
    for (const auto& tab : request.dirty) {
        const bool saved = co_await tab->save();
        // The window can be discarded while a save is pending. After each wait the model is
        // checked before any member is used.
        if (!self) co_return;
        if (!saved) failed.push_back(tab->id());
    }
    for (const StripRef& ref : request.refs) {
        // An editor that could not save stays open with its text and the
        // sentence telling why.
        const bool keep = ref.kind() == StripRef::Kind::editor &&
                          std::find(failed.begin(), failed.end(), ref.tab()) != failed.end();
        if (!keep) closeStripRef(ref);
    }
    // The follow-up, such as quitting, needs every save to succeed. With three unsaved editors and
    // one failure, two close, the third stays and the application does not quit.
    if (failed.empty() && request.afterClosing) request.afterClosing();
}

bool MainWindowModel::hasUnsavedEditors() const {
    return std::any_of(editorTabs_.begin(), editorTabs_.end(), [](const auto& tab) { return tab->isDirty(); });
}

// False means nothing is unsaved: no question is raised, the function passed in is dropped, and
// the caller goes on by itself. True means the question is up, and quit runs after Save All has
// saved everything or after Discard All. Only unsaved editors are listed, so other tabs are not
// closed by the answer.
bool MainWindowModel::requestQuit(std::function<void()> quit) {
    std::vector<StripRef> refs;
    std::vector<std::shared_ptr<EditorTab>> dirty;
    for (const auto& tab : editorTabs_) {
        if (!tab->isDirty()) continue;
        refs.push_back(StripRef::editor(tab->id()));
        dirty.push_back(tab);
    }
    if (dirty.empty()) return false;
    setBatchClose(BatchCloseRequest{QUuid::createUuid(), std::move(refs), std::move(dirty), std::move(quit)});
    return true;
}

// Builds the alert from the stored request of its kind, or none when there is no such request. The
// const_cast is needed because this reading method hands out buttons that later change the model.
std::optional<WindowAlert> MainWindowModel::closeAlert(AlertKind kind) const {
    // The buttons act on the window when chosen, on whatever request it
    // holds then.
    const QPointer<MainWindowModel> self(const_cast<MainWindowModel*>(this));
    using Role = WindowAlert::Button::Role;
    switch (kind) {
    case AlertKind::cancelTransfers: {
        if (!sftpCloseRequest_) return std::nullopt;
        const int count = sftpCloseRequest_->count;
        const QString message = QStringLiteral("This SFTP tab has ") + QString::number(count) +
                                QStringLiteral(" transfer") + plural(count) +
                                QStringLiteral(" in progress. Closing it will disconnect and cancel them.");
        const auto closeTab = [self] {
            // The tab is passed straight from the stored request, which may be replaced during the
            // close; closeSFTPTab keeps its own pointer for that reason.
            if (self && self->sftpCloseRequest_) self->closeSFTPTab(self->sftpCloseRequest_->tab);
        };
        return WindowAlert{kind,
                           QStringLiteral("Cancel transfers?"),
                           message,
                           {{QStringLiteral("Close Tab"), Role::destructive, closeTab, true},
                            {QStringLiteral("Keep Open"), Role::cancel, {}}}};
    }
    case AlertKind::discardEditorChanges: {
        if (!editorCloseRequest_) return std::nullopt;
        const QString message = QStringLiteral("\u201C") + editorCloseRequest_->tab->fileName() +
                                QStringLiteral("\u201D has unsaved changes that will be lost.");
        const auto discard = [self] {
            if (self && self->editorCloseRequest_) self->closeEditorTab(self->editorCloseRequest_->tab);
        };
        return WindowAlert{kind,
                           QStringLiteral("Discard unsaved changes?"),
                           message,
                           {{QStringLiteral("Discard"), Role::destructive, discard},
                            {QStringLiteral("Keep Editing"), Role::cancel, {}}}};
    }
    case AlertKind::unsavedChanges: {
        if (!batchClose_) return std::nullopt;
        QStringList names;
        for (const auto& tab : batchClose_->dirty) names << tab->fileName();
        const QString message = QString::number(names.size()) + QStringLiteral(" file") + plural(names.size()) +
                                QStringLiteral(" have unsaved changes: ") + names.join(QStringLiteral(", "));
        const auto saveAll = [self] {
            if (self) self->saveAllThenClose();
        };
        const auto discardAll = [self] {
            if (!self || !self->batchClose_) return;
            // The copy keeps the list and the follow-up alive while tabs close, even if the stored
            // request is replaced or the model goes. For the same reason self is tested again
            // before each tab.
            const BatchCloseRequest request = *self->batchClose_;
            for (const StripRef& ref : request.refs) {
                if (self) self->closeStripRef(ref);
            }
            if (request.afterClosing) request.afterClosing();
        };
        return WindowAlert{kind,
                           QStringLiteral("Unsaved changes"),
                           message,
                           {{QStringLiteral("Save All"), Role::normal, saveAll},
                            {QStringLiteral("Discard All"), Role::destructive, discardAll},
                            {QStringLiteral("Cancel"), Role::cancel, {}}}};
    }
    // Kinds of alert that are not about closing get no answer here.
    default: return std::nullopt;
    }
}

}  // namespace orrindel
