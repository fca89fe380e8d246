// The main window's workspace without widgets: chips, renaming, the close
// flows with their confirmations, and where the window goes after a close.
#include "WorkspaceTestSupport.hpp"

#include <app/terminal/TerminalController.hpp>

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using Role = WindowAlert::Button::Role;

// Works on the model alone. Menus and alerts are turned into plain lists of texts or tuples, so
// that one comparison covers their content and their order.
class WorkspaceModelTest : public WorkspaceFixture {
protected:
    // The titles of the chips, in the order shown.
    QStringList shownTitles() const {
        QStringList titles;
        for (const StripRef& ref : model->visibleStripOrder()) titles << model->stripRefTitle(ref);
        return titles;
    }

    // The entry texts of a menu, "-" for a divider, a submenu's entries
    // after its title in brackets; a disabled entry ends in "(off)".
    static QStringList texts(const ChipMenu& menu) {
        QStringList all;
        for (const ChipMenuEntry& entry : menu) {
            switch (entry.kind) {
            case ChipMenuEntry::Kind::divider: all << "-"; break;
            case ChipMenuEntry::Kind::command: all << entry.text + (entry.enabled ? "" : " (off)"); break;
            // A submenu folds into one string, so positions in the result match positions in the
            // menu: the sixth text belongs to menu[5].
            case ChipMenuEntry::Kind::submenu: all << entry.text + " [" + texts(entry.submenu).join(", ") + "]"; break;
            }
        }
        return all;
    }

    // Runs an alert's button as the presenter does: its action, then the
    // alert's state is cleared.
    void press(const QString& button) {
        // Kept in a local because the action may change which alert is current, while the
        // dismissal must name the one that was pressed.
        const auto alert = model->currentAlert();
        ASSERT_TRUE(alert);
        for (const auto& b : alert->buttons) {
            if (b.text != button) continue;
            // A button may have no action; pressing it then only dismisses the alert.
            if (b.action) b.action();
            model->dismissAlert(alert->kind);
            return;
        }
        // Ends this helper only. The test that called it goes on with its next line.
        FAIL() << "no button " << button.toStdString();
    }
};

TEST_F(WorkspaceModelTest, ChipsShowTheirTabsFormTitleSymbolAndWhetherTheyAreActive) {
    const QUuid a = openTerminal("web-1");
    const QUuid b = openTerminal("db");
    model->openManagerPane(ContentPane::keys());
    const auto browser = openFileBrowser();
    const auto editor = openEditor("notes.txt", "edited");
    const StripRef A = StripRef::terminal(a), B = StripRef::terminal(b), K = StripRef::manager(ContentPane::keys()),
                   F = StripRef::sftp(browser->id()), G = StripRef::editor(editor->id());
    // Chips of different kinds share one order, here the order in which their tabs were opened.
    EXPECT_EQ(model->visibleStripOrder(), (std::vector<StripRef>{A, B, K, F, G}));

    using Form = ChipFace::Form;
    using Dot = ChipFace::Dot;
    // Builds an expected face. Fields that are not set here, such as `renaming` and `exists`, keep
    // their defaults.
    const auto face = [](Form form, bool active, QString title, QString icon, Dot dot, bool unsaved, bool closable) {
        ChipFace f;
        f.form = form;
        f.active = active;
        f.title = std::move(title);
        f.icon = std::move(icon);
        f.dot = dot;
        f.unsaved = unsaved;
        f.closable = closable;
        return f;
    };
    struct Case {
        ContentPane pane;
        StripRef ref;
        ChipFace expected;
    };
    // A terminal chip is active only when the sessions pane is shown and its tab is the active
    // one. "db" was opened last, so under sessions it is active and "web-1" is not; under the keys
    // pane or an editor "db" is inactive as well. The other kinds follow the pane alone.
    const Case cases[] = {
        {ContentPane::sessions(), B, face(Form::full, true, "db", "", Dot::idle, false, true)},
        {ContentPane::sessions(), A, face(Form::full, false, "web-1", "", Dot::idle, false, true)},
        {ContentPane::sessions(), K, face(Form::full, false, "Keys", "key", Dot::none, false, true)},
        {ContentPane::sessions(), F, face(Form::full, false, "Local", "arrow.up.arrow.down", Dot::none, false, true)},
        {ContentPane::sessions(), G, face(Form::full, false, "notes.txt", "doc.text", Dot::none, true, true)},
        {ContentPane::keys(), K, face(Form::full, true, "Keys", "key", Dot::none, false, true)},
        {ContentPane::keys(), B, face(Form::full, false, "db", "", Dot::idle, false, true)},
        {ContentPane::sftp(browser->id()), F,
         face(Form::full, true, "Local", "arrow.up.arrow.down", Dot::none, false, true)},
        {ContentPane::editor(editor->id()), G, face(Form::full, true, "notes.txt", "doc.text", Dot::none, true, true)},
        {ContentPane::editor(editor->id()), B, face(Form::full, false, "db", "", Dot::idle, false, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(model->stripRefTitle(c.ref).toStdString() + " with pane " + std::to_string(int(c.pane.kind())));
        // Set before the face is read, because whether a chip is active is worked out from the
        // current pane.
        model->setPane(c.pane);
        EXPECT_EQ(model->chipFace(c.ref), c.expected);
    }

    // Pinned chips are compact: the symbol, the title as tooltip; the
    // terminal's symbol stands for its dot.
    model->setPane(ContentPane::sessions());
    // The second terminal stays unpinned, because its dot is watched further down and a compact
    // chip shows none.
    for (const StripRef& ref : {A, K, F, G}) model->togglePin(ref);
    // The editor still holds unsaved text, yet its compact face reports neither that nor a close
    // button.
    EXPECT_EQ(model->chipFace(G), face(Form::compact, false, "notes.txt", "doc.text", Dot::none, false, false));
    // A compact chip has room for three characters of the title: "notes.txt" becomes "not".
    EXPECT_EQ(compactChipText(model->chipFace(G).title), "not");
    EXPECT_EQ(model->chipFace(A), face(Form::compact, false, "web-1", "terminal", Dot::none, false, false));
    EXPECT_EQ(model->chipFace(K).icon, "key");
    EXPECT_FALSE(model->showsFullChip(F));

    // No active terminal tab: no terminal chip is active.
    terminals.setActiveTabID(std::nullopt);
    // The sessions pane is still shown, so only the missing active tab can have turned these chips
    // off.
    EXPECT_FALSE(model->isStripRefActive(A));
    EXPECT_FALSE(model->isStripRefActive(B));

    // A connection coming up lights the dot.
    QSignalSpy changed(model.get(), &MainWindowModel::stripChanged);
    auto output = AsyncStream<Bytes>::create();
    // Attaching the stream counts as being connected at once, so the signal and the dot are
    // checked without a wait. The end of the stream arrives through the event loop, so that change
    // is waited for.
    terminals.tab(b)->controller().attach(output, {}, {}, {});
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model->chipFace(B).dot, Dot::connected);
    output->finish();
    EXPECT_TRUE(spinUntil([&] { return model->chipFace(B).dot == Dot::idle; }));

    // The chip of a tab that is gone: its kind's word; a full one draws nothing.
    const QUuid gone = QUuid::createUuid();
    EXPECT_EQ(model->stripRefTitle(StripRef::terminal(gone)), "Tab");
    EXPECT_EQ(model->stripRefTitle(StripRef::sftp(gone)), "SFTP");
    EXPECT_EQ(model->stripRefTitle(StripRef::editor(gone)), "File");
    // The title still has a fallback word, but `exists` is false, and that is how a full chip
    // comes to draw nothing.
    EXPECT_FALSE(model->chipFace(StripRef::terminal(gone)).exists);
    EXPECT_FALSE(model->chipFace(StripRef::editor(gone)).exists);
}

TEST_F(WorkspaceModelTest, RenamingTrimsTerminalTitlesAndSetsOrClearsAFileBrowsersName) {
    const QUuid a = openTerminal("web-1");
    const auto browser = openFileBrowser();
    const StripRef A = StripRef::terminal(a), F = StripRef::sftp(browser->id());

    struct Case {
        StripRef ref;
        QString typed;
        QString title;
    };
    // The cases run in order and build on each other: the second needs the "prod" that the first
    // one stored, and the last clears the custom name that "a\tb" had set.
    const Case cases[] = {
        {A, "  prod \t", "prod"},
        {A, " \t ", "prod"},  // nothing left: the title stays
        {F, "  my files ", "my files"},
        {F, "a\tb", "a\tb"},  // a tab inside the name is part of it
        {F, "\t  ", "Local"},  // nothing left: the custom name goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        model->performChipCommand(ChipCommand::rename, c.ref);
        ASSERT_EQ(model->editingTabID(), c.ref.tab());
        EXPECT_TRUE(model->renamingFocused());
        EXPECT_TRUE(model->chipFace(c.ref).renaming);
        model->setEditTabText(c.typed);
        // The two kinds commit through different calls because they treat an empty name
        // differently. A terminal keeps its old title; a file browser drops its custom name and
        // falls back to the title it works out itself.
        if (c.ref.kind() == StripRef::Kind::terminal) {
            model->commitTerminalRename();
        } else {
            model->commitSFTPRename();
        }
        EXPECT_FALSE(model->editingTabID());
        EXPECT_FALSE(model->renamingFocused());
        EXPECT_EQ(model->stripRefTitle(c.ref), c.title);
    }
    // The title "Local" in the last case was derived and not stored as a name.
    EXPECT_FALSE(browser->customName());

    // The field starts from the custom name when there is one.
    browser->setCustomName(QStringLiteral("mine"));
    model->startSFTPRename(browser->id());
    // The name was set on the tab directly, so this text can only have been read from the tab when
    // the rename started.
    EXPECT_EQ(model->editTabText(), "mine");
    // Cancelling keeps the name.
    model->setEditTabText(QStringLiteral("other"));
    model->cancelTabRename();
    EXPECT_EQ(browser->customName(), "mine");

    // A pinned chip shows its full form while it is renamed, and a rename
    // started elsewhere closes the first without applying it.
    model->togglePin(A);
    EXPECT_FALSE(model->showsFullChip(A));
    model->startTerminalRename(a);
    // The text field needs the full form, so the pin is overruled for as long as the rename lasts
    // and takes effect again after it.
    EXPECT_TRUE(model->showsFullChip(A));
    model->setEditTabText(QStringLiteral("abandoned"));
    // The model holds a single edit state for all chips. Starting here replaces the text
    // "abandoned" with "mine", and the first chip returns to its compact form.
    model->startSFTPRename(browser->id());
    EXPECT_FALSE(model->showsFullChip(A));
    EXPECT_EQ(model->editTabText(), "mine");
    model->endTabRename();
    // Still the title from the first case, so neither the switch to another chip nor endTabRename
    // applied the typed text.
    EXPECT_EQ(model->stripRefTitle(A), "prod");
}

TEST_F(WorkspaceModelTest, EachKindOfChipHasItsOwnMenu) {
    const QUuid a = openTerminal("A");
    const auto browser = openFileBrowser();
    const auto editor = openEditor("e.txt");
    model->openManagerPane(ContentPane::knownHosts());
    const StripRef A = StripRef::terminal(a), F = StripRef::sftp(browser->id()), G = StripRef::editor(editor->id()),
                   K = StripRef::manager(ContentPane::knownHosts());
    // Shown A, F, G, K: the first chip has nothing to its left.
    model->moveStripRef(K, F);
    // The move put the manager's chip in front of the file browser's, so A, F, G, K became A, K,
    // F, G.
    ASSERT_EQ(model->visibleStripOrder(), (std::vector<StripRef>{A, K, F, G}));
    // The two marks take " (off)" when there is no chip on that side: the left one for the first
    // chip, the right one for the last. Closing the others or all of them stays enabled in these
    // cases.
    const QString multiple = "Close Multiple Tabs [Close Other Tabs, Close Tabs to the Left%1, "
                             "Close Tabs to the Right%2, -, Close All Tabs]";
    struct Case {
        StripRef ref;
        QStringList entries;
    };
    // Renaming and duplicating are offered for terminals and file browsers only. A manager's chip
    // gets neither, nor the submenu for several tabs.
    const Case cases[] = {
        {A, {"Rename", "Duplicate", "Pin", "-", "Close", multiple.arg(" (off)", "")}},
        {F, {"Rename", "Duplicate", "Pin", "-", "Close", multiple.arg("", "")}},
        {G, {"Pin", "-", "Close", multiple.arg("", " (off)")}},
        {K, {"Pin", "-", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(model->stripRefTitle(c.ref).toStdString());
        EXPECT_EQ(texts(model->chipMenu(c.ref)), c.entries);
    }
    const ChipMenu menu = model->chipMenu(A);
    // The positions follow the first case above: Rename, Duplicate, Pin, divider, Close, submenu.
    // Inside the submenu the divider is at 3 and Close All Tabs at 4.
    EXPECT_TRUE(menu[4].destructive) << "Close";
    EXPECT_TRUE(menu[5].submenu[4].destructive) << "Close All Tabs";

    model->performChipCommand(ChipCommand::togglePin, G);
    EXPECT_EQ(texts(model->chipMenu(G))[0], "Unpin");

    // Duplicate opens a copy of the terminal behind it; its chip comes last.
    model->performChipCommand(ChipCommand::duplicate, A);
    ASSERT_EQ(terminals.tabs().size(), 2u);
    // The editor comes first because it was pinned a moment ago. The copy carries the same title
    // as its original, so "A" appears twice.
    EXPECT_EQ(shownTitles(), (QStringList{"e.txt", "A", "Known hosts", "Local", "A"}));
    // A file-browser chip's copy is a new file-browser tab with empty panes, shown.
    model->performChipCommand(ChipCommand::duplicate, F);
    ASSERT_EQ(model->sftpTabs().size(), 2u);
    const auto copy = model->sftpTabs().back();
    // Compares the tab objects, since both file browsers can bear the same title.
    EXPECT_NE(copy, browser);
    EXPECT_FALSE(copy->left()->provider());
    EXPECT_FALSE(copy->right()->provider());
    EXPECT_EQ(model->pane(), ContentPane::sftp(copy->id()));
    // Entries that look their tab up do nothing once it is gone.
    model->closeSFTPTab(browser);
    // The chip's reference outlives its tab. These two commands must look the tab up again and
    // stop when they do not find it, since a menu can still be open when its tab closes.
    model->performChipCommand(ChipCommand::rename, F);
    model->performChipCommand(ChipCommand::close, F);
    EXPECT_FALSE(model->editingTabID());
}

TEST_F(WorkspaceModelTest, ClosingSeveralChipsAsksOnlyForUnsavedEditorsAndThenClosesThemInOrder) {
    openTerminal("A");
    openTerminal("B");
    const auto browser = openFileBrowser();
    // A queued transfer: alone, this tab would ask before closing.
    browser->engine()->enqueue(TransferJob::make(files, "/docs/x", files, "/docs/y", 1, ConflictPolicy::overwrite));
    const auto clean = openEditor("clean.txt");
    // Taken before anything closes, because the strip's order changes with each tab that goes.
    std::vector<StripRef> all = model->visibleStripOrder();
    ASSERT_EQ(all.size(), 4u);

    model->requestCloseSFTPTab(browser);
    ASSERT_TRUE(model->sftpCloseRequest());
    // This test does not run the queue, so the job stays queued and counts as one transfer in
    // progress.
    EXPECT_EQ(model->sftpCloseRequest()->count, 1);
    press("Keep Open");
    EXPECT_FALSE(model->sftpCloseRequest());

    // Without an unsaved editor the whole list closes at once, the file
    // browser without its transfer question.
    model->requestCloseStripRefs(all);
    // The same file browser asked on its own just before. In a list only unsaved editors raise a
    // question, and the one editor here is clean.
    EXPECT_FALSE(model->currentAlert());
    EXPECT_TRUE(terminals.tabs().empty());
    EXPECT_TRUE(model->sftpTabs().empty());
    EXPECT_TRUE(model->editorTabs().empty());
    // Checked on the tab itself: leaving the model's list is not enough, the tab must also have
    // shut down.
    EXPECT_TRUE(browser->isClosed());
    EXPECT_TRUE(model->visibleStripOrder().empty());

    // With one, nothing closes until "Unsaved changes" is answered.
    openTerminal("C");
    const auto dirty = openEditor("notes.txt", "changed");
    openEditor("also-clean.txt");
    all = model->visibleStripOrder();
    model->requestCloseStripRefs(all);
    ASSERT_TRUE(model->batchClose());
    // The request keeps the whole list in its order, so the answer can close the clean tabs as
    // well, while `dirty` names only the editors the question is about.
    EXPECT_EQ(model->batchClose()->refs, all);
    ASSERT_EQ(model->batchClose()->dirty.size(), 1u);
    EXPECT_EQ(model->batchClose()->dirty[0], dirty);
    EXPECT_EQ(terminals.tabs().size(), 1u);
    EXPECT_EQ(model->editorTabs().size(), 2u);
    press("Cancel");
    EXPECT_FALSE(model->batchClose());
    // Cancel drops the request and leaves the strip as it was, its order included.
    EXPECT_EQ(model->visibleStripOrder(), all);

    model->requestCloseStripRefs(all);
    // No wait follows, because dropping the texts needs no write and the tabs close within the
    // call.
    press("Discard All");
    EXPECT_TRUE(terminals.tabs().empty());
    EXPECT_TRUE(model->editorTabs().empty());
    // "saved" is what the file held when the editor was opened, so the text "changed" was never
    // written.
    EXPECT_EQ(files->file("/docs/notes.txt"), "saved") << "the unsaved text is dropped";

    // An empty list does nothing.
    model->requestCloseStripRefs({});
    EXPECT_FALSE(model->batchClose());
}

TEST_F(WorkspaceModelTest, ClosingAPinnedChipUnpinsIt) {
    const QUuid a = openTerminal("A");
    openTerminal("B");
    const StripRef A = StripRef::terminal(a);
    model->togglePin(A);
    model->closeStripRef(A);
    // A pin left behind would point at a tab that no longer exists.
    EXPECT_TRUE(model->strip().pinnedOrder().empty());
    EXPECT_EQ(shownTitles(), QStringList{"B"});

    // The chip's own close button leaves the unpinning to the reconcile.
    model->openManagerPane(ContentPane::keys());
    const StripRef K = StripRef::manager(ContentPane::keys());
    model->togglePin(K);
    model->closeChip(K);
    EXPECT_TRUE(model->strip().pinnedOrder().empty());
    model->openManagerPane(ContentPane::keys());
    // A manager's reference carries no id of its own and is the same each time the pane is opened.
    // A pin that survived the close would therefore come back here.
    EXPECT_TRUE(model->isUnpinned(K));
    EXPECT_EQ(shownTitles(), (QStringList{"B", "Keys"}));

    // A reference whose tab is gone only leaves the pinned group.
    const StripRef gone = StripRef::editor(QUuid::createUuid());
    // The pinned group accepts a reference without a tab, so closing such a reference must still
    // take it out.
    model->togglePin(gone);
    model->closeStripRef(gone);
    EXPECT_TRUE(model->strip().pinnedOrder().empty());
}

TEST_F(WorkspaceModelTest, ConfirmationsSayWhatWillBeLostWithTheirButtonsInOrder) {
    const auto browser = openFileBrowser();
    const auto mainC = openEditor("main.c", "changed");
    const auto conf = openEditor("app.conf", "changed too");
    const auto notes = openEditor("notes.txt", "changed three");

    const auto buttonsOf = [&] {
        std::vector<std::tuple<QString, Role, bool>> buttons;
        const auto alert = model->currentAlert();
        // Without an alert the list is empty, so a comparison fails cleanly instead of reading a
        // null value.
        if (!alert) return buttons;
        for (const auto& b : alert->buttons) buttons.emplace_back(b.text, b.role, b.isDefault);
        return buttons;
    };
    using Buttons = std::vector<std::tuple<QString, Role, bool>>;

    for (const auto& [count, message] : std::vector<std::pair<int, QString>>{
             {1, "This SFTP tab has 1 transfer in progress. Closing it will disconnect and cancel them."},
             {2, "This SFTP tab has 2 transfers in progress. Closing it will disconnect and cancel them."}}) {
        // The request is set by hand, so both wordings can be checked without any jobs: one gives
        // "1 transfer", two give "2 transfers".
        model->setSftpCloseRequest(MainWindowModel::SFTPCloseRequest{QUuid::createUuid(), browser, count});
        const auto alert = model->currentAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->kind, AlertKind::cancelTransfers);
        EXPECT_EQ(alert->title, "Cancel transfers?");
        EXPECT_EQ(alert->message, message);
        // Here the button that closes is the default one. The alerts about unsaved text below have
        // no default, so a press of Return does not choose to discard.
        EXPECT_EQ(buttonsOf(), (Buttons{{"Close Tab", Role::destructive, true}, {"Keep Open", Role::cancel, false}}));
        model->dismissAlert(alert->kind);
    }

    model->requestCloseEditorTab(mainC);
    auto alert = model->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Discard unsaved changes?");
    EXPECT_EQ(alert->message, "\u201Cmain.c\u201D has unsaved changes that will be lost.");
    EXPECT_EQ(buttonsOf(), (Buttons{{"Discard", Role::destructive, false}, {"Keep Editing", Role::cancel, false}}));
    press("Keep Editing");
    // Counts the editors after the refusal: all three opened above are still there, the one in
    // question with its text.
    EXPECT_EQ(model->editorTabs().size(), 3u);
    EXPECT_EQ(mainC->text(), "changed");
    // Asking again makes a new request.
    model->requestCloseEditorTab(mainC);
    const QUuid first = model->editorCloseRequest()->id;
    model->dismissAlert(AlertKind::discardEditorChanges);
    model->requestCloseEditorTab(mainC);
    // The id sets two requests for one editor apart; without a new one, an observer could take the
    // second for the first still standing.
    EXPECT_NE(model->editorCloseRequest()->id, first);
    press("Discard");
    EXPECT_EQ(model->editorTabs().size(), 2u);

    // The file browser stands between the two editors but is not a file with unsaved text. The
    // message counts two and names them in the order of this list.
    const std::vector<StripRef> list{StripRef::editor(conf->id()), StripRef::sftp(browser->id()),
                                     StripRef::editor(notes->id())};
    model->requestCloseStripRefs(list);
    alert = model->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Unsaved changes");
    EXPECT_EQ(alert->message, "2 files have unsaved changes: app.conf, notes.txt");
    EXPECT_EQ(buttonsOf(), (Buttons{{"Save All", Role::normal, false},
                                    {"Discard All", Role::destructive, false},
                                    {"Cancel", Role::cancel, false}}));
    model->setBatchClose(MainWindowModel::BatchCloseRequest{QUuid::createUuid(), list, {notes}});
    EXPECT_EQ(model->currentAlert()->message, "1 file have unsaved changes: notes.txt");
    press("Cancel");
    EXPECT_FALSE(model->currentAlert());
}

TEST_F(WorkspaceModelTest, SaveAllSavesInOrderAtOnceGoneAndKeepsAnEditorThatCouldNotSave) {
    openTerminal("T");
    const auto first = openEditor("first.txt", "one");
    const auto failing = openEditor("failing.txt", "two");
    const auto clean = openEditor("clean.txt");
    const auto last = openEditor("last.txt", "three");
    // The failure is tied to one path, so the saves before and after it can still succeed.
    files->failTextWrites("/docs/failing.txt", "The disk is full.");
    const auto hold = gate();
    // Holds the first text write, so the model can be inspected while a save is under way.
    files->holdTextWrite(hold);
    model->togglePin(StripRef::editor(first->id()));
    model->togglePin(StripRef::editor(failing->id()));
    // The two pinned editors lead this order, so the unsaved ones follow each other as first,
    // failing, last. The clean editor and the terminal are in the list but have nothing to save.
    const std::vector<StripRef> all = model->visibleStripOrder();

    model->requestCloseStripRefs(all);
    ASSERT_TRUE(model->batchClose());
    press("Save All");
    EXPECT_FALSE(model->batchClose()) << "the question goes before any save ends";
    EXPECT_FALSE(model->currentAlert());
    ASSERT_TRUE(spinUntil([&] { return hold->arrivals() == 1; }));
    // Only the first path has been written to while the gate is shut, so the saves run one after
    // another and not side by side.
    EXPECT_EQ(files->textWrites(), std::vector<std::string>{"/docs/first.txt"});
    EXPECT_EQ(model->editorTabs().size(), 4u) << "nothing closes while a save runs";

    hold->open();
    ASSERT_TRUE(spinUntil([&] { return model->editorTabs().size() == 1; }));
    // The failing write is listed because it was tried, and the write after it shows that one
    // failure does not stop the rest.
    EXPECT_EQ(files->textWrites(), (std::vector<std::string>{"/docs/first.txt", "/docs/failing.txt", "/docs/last.txt"}));
    EXPECT_EQ(files->file("/docs/first.txt"), "one");
    EXPECT_EQ(files->file("/docs/last.txt"), "three");
    // The terminal closes although one editor could not be saved: a failure holds back only its
    // own tab.
    EXPECT_TRUE(terminals.tabs().empty());
    // The editor whose save failed stays, with its text, the reason and its pin.
    ASSERT_EQ(model->editorTabs()[0], failing);
    EXPECT_EQ(failing->text(), "two");
    // Still unsaved, so a later close asks again instead of losing the text without a word.
    EXPECT_TRUE(failing->isDirty());
    EXPECT_EQ(failing->status(), "The disk is full.");
    EXPECT_FALSE(model->isUnpinned(StripRef::editor(failing->id())));
}

TEST_F(WorkspaceModelTest, QuittingAsksAboutUnsavedEditorsAndQuitsOnlyOnceTheyAreSavedOrDropped) {
    int quits = 0;
    // Called by the model once the question is settled. requestQuit returns true when it has taken
    // over and will call this later, and false when there is nothing to ask; the caller then quits
    // itself and this is not called.
    const auto quit = [&quits] { ++quits; };
    const auto clean = openEditor("clean.txt");
    EXPECT_FALSE(model->requestQuit(quit)) << "nothing unsaved: the caller quits";
    EXPECT_FALSE(model->batchClose());

    const auto first = openEditor("first.txt", "one");
    const auto second = openEditor("second.txt", "two");
    ASSERT_TRUE(model->requestQuit(quit));
    ASSERT_TRUE(model->batchClose());
    const auto alert = model->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Unsaved changes"));
    EXPECT_EQ(alert->message, QStringLiteral("2 files have unsaved changes: first.txt, second.txt"));
    press("Cancel");
    // A cancelled quit must also forget its callback. If it were kept, the next successful request
    // would raise the counter to 2 instead of 1.
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(model->editorTabs().size(), 3u);
    EXPECT_EQ(first->text(), "one");

    // Every save done: then it quits, the saved editors closed.
    ASSERT_TRUE(model->requestQuit(quit));
    press("Save All");
    // The saves end through the event loop, so the quit comes some time after the button.
    ASSERT_TRUE(spinUntil([&] { return quits == 1; }));
    EXPECT_EQ(files->file("/docs/first.txt"), "one");
    EXPECT_EQ(files->file("/docs/second.txt"), "two");
    // Only the editors that had to be saved are closed. The clean one was not part of the question
    // and stays, unlike in a close of a whole list.
    EXPECT_EQ(model->editorTabs(), std::vector<std::shared_ptr<EditorTab>>{clean});

    // A save that fails keeps its editor, its text and the process.
    const auto failing = openEditor("failing.txt", "three");
    files->failTextWrites("/docs/failing.txt", "The disk is full.");
    ASSERT_TRUE(model->requestQuit(quit));
    press("Save All");
    // The status appears once the write has failed, which marks the moment when the saves are
    // over.
    ASSERT_TRUE(spinUntil([&] { return failing->status().has_value(); }));
    // Lets a quit that was wrongly posted still arrive, so that the unchanged count below means
    // something.
    settle();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(model->editorTabs(), (std::vector<std::shared_ptr<EditorTab>>{clean, failing}));
    EXPECT_EQ(failing->text(), "three");

    // Discard All drops the text and quits.
    ASSERT_TRUE(model->requestQuit(quit));
    press("Discard All");
    // The callback runs within the press, since there is no write to wait for.
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(files->file("/docs/failing.txt"), "saved");
}

TEST_F(WorkspaceModelTest, AfterACloseTheWindowShowsWhereTheUserCameFrom) {
    int returns = 0;
    const auto browser = openFileBrowser();
    const auto openFromBrowser = [&](const std::string& name, const QString& text) {
        // The browser has to be shown first, because the pane of this moment is stored as the
        // place to go back to. The editor is shown only after both its origin and its return
        // action are set.
        model->setPane(ContentPane::sftp(browser->id()));
        auto editor = openEditor(name, text);
        model->setEditorOrigin(editor->id(), model->pane());
        model->setEditorReturn(editor->id(), [&returns] { ++returns; });
        model->setPane(ContentPane::editor(editor->id()));
        return editor;
    };
    // A failed assertion leaves only this lambda, and the test goes on after it.
    const auto saveOf = [&](const std::shared_ptr<EditorTab>& editor) { ASSERT_TRUE(save(editor)); };

    // Never saved: back to the file browser, without its return action.
    auto editor = openFromBrowser("a.txt", "saved");
    // The text equals what the file holds, so the editor is not dirty and closes without a
    // question.
    model->requestCloseEditorTab(editor);
    EXPECT_EQ(model->pane(), ContentPane::sftp(browser->id()));
    EXPECT_EQ(returns, 0);
    // Both entries go with the editor, so nothing is kept for an id that no longer has a tab.
    EXPECT_FALSE(model->editorOrigin().contains(editor->id()));
    EXPECT_FALSE(model->hasEditorReturn(editor->id()));

    // Saved once: back, and the action runs once.
    editor = openFromBrowser("b.txt", "edited");
    saveOf(editor);
    // The save has made the editor clean again, so this closes at once. That it was saved before
    // is remembered apart from that, and decides whether the return action runs.
    model->requestCloseEditorTab(editor);
    EXPECT_EQ(model->pane(), ContentPane::sftp(browser->id()));
    EXPECT_EQ(returns, 1);

    // Not shown: nothing moves, nothing runs, even after a save.
    editor = openFromBrowser("c.txt", "edited");
    saveOf(editor);
    model->openManagerPane(ContentPane::keys());
    // The keys pane is on show at this moment. Sending the user back belongs to closing the pane
    // they look at, so a hidden editor closes without moving the window.
    model->closeEditorTab(editor);
    EXPECT_EQ(model->pane(), ContentPane::keys());
    EXPECT_EQ(returns, 1);

    // Shown, saved, and closed in one list with the browser it came from:
    // the order decides.
    const struct {
        bool browserFirst;
        ContentPane pane;
        int returns;
    } orders[] = {{false, ContentPane::sessions(), 2}, {true, ContentPane::sessions(), 2}};
    for (const auto& order : orders) {
        // The first round closes the browser along with the editor, so the second round has to
        // open a new one.
        const auto from = model->sftpTabs().empty() ? openFileBrowser() : model->sftpTabs()[0];
        model->setPane(ContentPane::sftp(from->id()));
        editor = openEditor("d.txt", "edited");
        model->setEditorOrigin(editor->id(), model->pane());
        model->setEditorReturn(editor->id(), [&returns] { ++returns; });
        saveOf(editor);
        model->setPane(ContentPane::editor(editor->id()));
        const StripRef E = StripRef::editor(editor->id()), B = StripRef::sftp(from->id());
        const int before = returns;
        // Both orders end on the terminals, so the final pane cannot tell them apart. The panes
        // passed on the way can: with the editor first the window goes to the browser and then to
        // the terminals.
        std::vector<ContentPane> seen;
        const auto watch = QObject::connect(model.get(), &MainWindowModel::paneChanged,
                                            [&] { seen.push_back(model->pane()); });
        // Nothing in the list is unsaved, so it closes within this call and `seen` is complete
        // when the watch ends.
        model->requestCloseStripRefs(order.browserFirst ? std::vector<StripRef>{B, E} : std::vector<StripRef>{E, B});
        // The lambda refers to locals of this round, so it must not stay connected after them.
        QObject::disconnect(watch);
        EXPECT_EQ(model->pane(), order.pane);
        if (order.browserFirst) {
            // With its origin closed the editor has no place to return to, so the window falls
            // back to the terminals and the return action is skipped.
            EXPECT_EQ(returns, before) << "the editor found its browser gone";
        } else {
            EXPECT_EQ(returns, before + 1);
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front(), ContentPane::sftp(from->id())) << "the editor went back before the browser closed";
        }
    }

    // A manager or a file browser that was shown gives way to the terminals.
    model->openManagerPane(ContentPane::forwarding());
    model->closeStripRef(StripRef::manager(ContentPane::forwarding()));
    EXPECT_EQ(model->pane(), ContentPane::sessions());
    const auto shown = openFileBrowser();
    model->setPane(ContentPane::sftp(shown->id()));
    model->closeSFTPTab(shown);
    EXPECT_EQ(model->pane(), ContentPane::sessions());
}

TEST_F(WorkspaceModelTest, PanesAreOpenWhileTheirTabsAreAndEditorsAreFoundByOriginAndPath) {
    const auto browser = openFileBrowser();
    model->openManagerPane(ContentPane::keys());
    // The sessions pane is open without any tab of its own. A manager's pane counts once it has
    // been opened, and a file browser or an editor only while a tab with that id exists.
    const struct {
        ContentPane pane;
        bool open;
    } panes[] = {
        {ContentPane::sessions(), true},         {ContentPane::keys(), true},
        {ContentPane::knownHosts(), false},      {ContentPane::sftp(browser->id()), true},
        {ContentPane::sftp(QUuid::createUuid()), false}, {ContentPane::editor(QUuid::createUuid()), false},
    };
    for (const auto& c : panes) EXPECT_EQ(model->isPaneOpen(c.pane), c.open) << int(c.pane.kind());

    // Every local provider is "local", whatever its folder; servers differ.
    auto underA = std::make_shared<LocalFileProvider>("/tmp/a", false);
    auto underB = std::make_shared<LocalFileProvider>("/tmp/b", false);
    // The session is null because only the provider's identity is used for a key and nothing here
    // connects.
    auto web = std::make_shared<RemoteSFTPProvider>(nullptr, "web", "ana@web:22");
    auto db = std::make_shared<RemoteSFTPProvider>(nullptr, "db", "ana@db:22");
    const auto first = std::make_shared<EditorTab>(underA, "/etc/hosts");
    const auto second = std::make_shared<EditorTab>(underB, "/etc/hosts");
    const auto remote = std::make_shared<EditorTab>(web, "/etc/hosts");
    model->setEditorTabs({first, second, remote});
    EXPECT_EQ(MainWindowModel::editorKey(*underB, "/etc/hosts"), "local|/etc/hosts");
    // Both local editors have the key "local|/etc/hosts", and the search returns the earlier one
    // in the list.
    EXPECT_EQ(model->existingEditorTab(MainWindowModel::editorKey(*underB, "/etc/hosts")), first);
    // The path is the same as for the local files, so only the part of the key that stands for the
    // server separates them.
    EXPECT_EQ(model->existingEditorTab(MainWindowModel::editorKey(*web, "/etc/hosts")), remote);
    EXPECT_EQ(model->existingEditorTab(MainWindowModel::editorKey(*db, "/etc/hosts")), nullptr);
    // Paths are compared as written: a trailing slash makes another key.
    EXPECT_EQ(model->existingEditorTab("local|/etc/hosts/"), nullptr);

    // Two names that are not UTF-8 read alike on screen, yet are two files.
    const auto latin1 = std::make_shared<EditorTab>(web, "/srv/caf\xE9");
    model->setEditorTabs({latin1});
    EXPECT_EQ(model->existingEditorTab(MainWindowModel::editorKey(*web, "/srv/caf\xE9")), latin1);
    // A lone byte E9 or E8 is not valid UTF-8, and decoding turns either into the same replacement
    // character. A key made from the decoded text would find the wrong file here, so the key has
    // to keep the raw bytes distinct.
    EXPECT_EQ(model->existingEditorTab(MainWindowModel::editorKey(*web, "/srv/caf\xE8")), nullptr);
}

}  // namespace
}  // namespace orrindel::test
