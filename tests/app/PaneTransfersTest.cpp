// Copies and moves between the panes of a file-browser tab through its
// queue, drops onto a pane and onto a folder row, and the editor opening:
// a local folder tree and sftp-server, real keys, constructed drop events.
#include "PaneOperationsTestSupport.hpp"

#include <app/sftp-tab/ConflictPromptView.hpp>
#include <app/sftp-tab/PaneTransfers.hpp>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>

#include <sys/stat.h>
#include <sys/types.h>

namespace orrindel::test {
namespace {

// Waits for the tab's conflict answer and stores it through `answer`. The pointer is written only
// after the coroutine resumes, so the optional it names must outlive the prompt. Until then it
// stays empty, which tells "not answered yet" from a real policy.
asio::awaitable<void> askAbout(SFTPTab* tab, TransferJob job, std::optional<ConflictPolicy>* answer) {
    const ConflictPolicy policy = co_await tab->resolveConflict(std::move(job));
    *answer = policy;
}

// Adds drag events and prompt access to the two-pane tab. The points computed here are in the
// coordinates of a list's viewport, so the events built from them must go to that viewport and not
// to the list or the column.
class PaneTransfersTest : public PaneTabFixture {
protected:
    // Drags `text` over `target` at `at` and drops it there, as the
    // platform delivers a drag from elsewhere.
    static void dropText(QWidget* target, QPoint at, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
        // Lives on the stack because the events keep only a pointer to it. It must stay alive
        // until `dropData` has returned, including the `settle()` at its end.
        QMimeData data;
        data.setText(text);
        dropData(target, at, data, modifiers);
    }
    // Sends enter, move and drop in the order Qt delivers them, since a widget may decide on the
    // drag before the drop arrives. `data` must hold whatever the target reads. The checks at the
    // end apply to drops that queue nothing too, so acceptance says nothing about whether a job
    // was made.
    static void dropData(QWidget* target, QPoint at, QMimeData& data, Qt::KeyboardModifiers modifiers = {}) {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // Holds with Shift as well: a move is carried by the job's `deleteSourceOnSuccess`, not by
        // the drop action. Reporting MoveAction would tell the drag's source that it may remove
        // the data itself, before the transfer has succeeded.
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        settle();
    }

    // A point halfway across and 6 pixels above the bottom edge: in a viewport of 300 by 200 that
    // is (150, 194). It is empty only while the rows end above it, so tests that use it must keep
    // the folder short.
    static QPoint emptySpace(PaneColumn& column) {
        QWidget* viewport = column.paneView().list()->viewport();
        return {viewport->width() / 2, viewport->height() - 6};
    }

    // Goes from path to row to the middle of the row's rectangle. The row must be listed already,
    // so wait for the pane to show a new file first. EXPECT is used because ASSERT cannot return
    // from a function that has a value.
    static QPoint rowPoint(PaneColumn& column, const std::string& path) {
        SFTPPaneView& view = column.paneView();
        const int row = view.rows().rowOf(path);
        EXPECT_GE(row, 0) << path;
        return view.list()->visualRect(view.rows().index(row)).center();
    }

    // Gives the queue up to 20 seconds to reach a conflict. After a timeout the result may be
    // null, so callers assert on it before they send keys or clicks.
    ConflictPromptView* waitForPrompt() const {
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->conflictPrompt() && view->conflictPrompt()->isVisible(); },
                                    20000));
        return view->conflictPrompt();
    }

    // Destinations in the engine's job order, finished jobs included until `clearFinished()`. This
    // is the planned `destPath`; a new name chosen to keep both files is held apart in
    // `resolvedDestPath` and does not show here.
    std::vector<std::string> jobDestinations() const {
        std::vector<std::string> paths;
        for (const auto& job : tab->engine()->jobs()) paths.push_back(job.destPath);
        return paths;
    }
};

TEST(PaneTransferPlan, OneJobPerFileInOrderIntoTheFolderWithTheMoveFlag) {
    const auto here = std::make_shared<LocalFileProvider>("/", false);
    const auto there = std::make_shared<LocalFileProvider>("/srv", false);
    // Folders and files are mixed and the names are out of order, so that sorting or a wrongly
    // kept folder would show: five entries must give three jobs, b.txt, a.txt and c. The empty
    // file c must get a job too.
    const std::vector<FileEntry> entries = {
        entry("/home/u", "Docs", true), entry("/home/u", "b.txt", false, 20), entry("/home/u", "Music", true),
        entry("/home/u", "a.txt", false, 10), entry("/home/u", "c", false, 0)};
    for (const bool move : {false, true}) {
        for (const std::string folder : {"/", "/srv/in"}) {
            SCOPED_TRACE(folder + (move ? " move" : " copy"));
            const TransferPlan plan = planTransfers(entries, here, there, folder, move);
            EXPECT_TRUE(plan.sameFileNames.empty());
            ASSERT_EQ(plan.jobs.size(), 3u);
            // The root already ends in a slash, so b.txt becomes "/b.txt" there and not "//b.txt",
            // while "/srv/in" gives "/srv/in/b.txt".
            const std::string prefix = folder == "/" ? "/" : folder + "/";
            const std::vector<std::pair<std::string, std::uint64_t>> expected = {
                {"b.txt", 20}, {"a.txt", 10}, {"c", 0}};
            for (std::size_t i = 0; i < 3; ++i) {
                const TransferJob& job = plan.jobs[i];
                EXPECT_EQ(job.source, here);
                EXPECT_EQ(job.dest, there);
                EXPECT_EQ(job.sourcePath, "/home/u/" + expected[i].first);
                EXPECT_EQ(job.destPath, prefix + expected[i].first);
                EXPECT_EQ(job.size, expected[i].second);
                // From here on the checks cover a job that has not run: the plan settles no
                // conflict, starts nothing and picks no other name. Those are left to the queue.
                EXPECT_EQ(job.conflictPolicy, ConflictPolicy::ask);
                EXPECT_EQ(job.state, TransferState::queued);
                EXPECT_EQ(job.transferred, 0u);
                EXPECT_FALSE(job.startedAt);
                EXPECT_EQ(job.deleteSourceOnSuccess, move);
                EXPECT_FALSE(job.resolvedDestPath);
            }
            EXPECT_NE(plan.jobs[0].id, plan.jobs[1].id);
        }
    }
    // Into the folder the files are in, on the same machine: no job.
    const TransferPlan same = planTransfers(entries, here, there, "/home/u/./", false);
    // The destination is spelled "/home/u/./" and the two providers are separate objects, so
    // neither comparing the raw paths nor comparing the provider pointers would find that
    // "/home/u/./b.txt" is the source itself.
    EXPECT_TRUE(same.jobs.empty());
    // Only the files are named, in the order given; the folders are dropped without mention here
    // as well.
    EXPECT_EQ(same.sameFileNames, (std::vector<std::string>{"b.txt", "a.txt", "c"}));
}

TEST_F(PaneTransfersTest, CopyQueuesTheFilesOnlyAndOneFolderInBothPanesQueuesNothing) {
    fs::create_directory(L / "Docs");
    writeFile(L / "a.txt", "a");
    open(std::make_shared<LocalFileProvider>("/", false), L, std::make_shared<LocalFileProvider>("/", false), L);
    tab->activate(SFTPTab::Side::right);
    // Taken with the right side active, so that a transfer started from the left column would be
    // noticed if it moved the side or the focus.
    const auto bump = tab->focusBump();

    // Only folders: nothing at all.
    left->setSelection({pathIn(L, "Docs")});
    leftColumn().transferSelection(false);
    settle();
    EXPECT_TRUE(tab->engine()->jobs().empty());
    EXPECT_FALSE(tab->engine()->isRunning());
    EXPECT_EQ(tab->activeSide(), SFTPTab::Side::right);
    EXPECT_EQ(tab->focusBump(), bump);
    EXPECT_TRUE(lines().empty());

    // The same folder on both sides: the file is its own destination.
    left->setSelection({pathIn(L, "Docs"), pathIn(L, "a.txt")});
    leftColumn().transferSelection(false);
    settle();
    EXPECT_TRUE(tab->engine()->jobs().empty());
    // Exactly one line: the file is reported, and the folder selected with it is passed over in
    // silence.
    EXPECT_EQ(lines(), (std::vector<Line>{{"\u2717 a.txt: the source and the destination are the same file", error}}));
    EXPECT_EQ(readAll(L / "a.txt"), "a");
}

TEST_F(PaneTransfersTest, UploadsAndDownloadsAskAboutExistingFilesAndMovesTakeTheirSources) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        // Both sides get the same three names with different text, so the contents afterwards tell
        // which answer was applied to which file.
        writeFile(L / name, std::string("new ") + name);
        writeFile(T / name, std::string("old ") + name);
    }
    writeFile(L / "m.txt", "move me up");
    writeFile(T / "d.txt", "down");
    fs::create_directory(L / "Docs");
    open(std::make_shared<LocalFileProvider>("/", false), L, server, T);

    // Upload with Ctrl+D from the pane that has the keyboard.
    left->setSelection({pathIn(L, "Docs"), pathIn(L, "a.txt"), pathIn(L, "b.txt"), pathIn(L, "c.txt")});
    leftColumn().activatePane();
    settle();
    // The shortcut is meant to reach the pane through the keyboard focus, so the focus has to be
    // inside the left view before the keys are pressed.
    ASSERT_TRUE(leftColumn().paneView().isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_D, Qt::ControlModifier);
    // Docs was selected too but has no job. The order a, b, c matters, because the answers below
    // are given in that order.
    EXPECT_EQ(jobDestinations(), (std::vector<std::string>{pathIn(T, "a.txt"), pathIn(T, "b.txt"), pathIn(T, "c.txt")}));
    // One answer per conflict: S skips a.txt, so the old text stays; K keeps both, so b.txt stays
    // old and the new text lands in "b (1).txt"; Return overwrites c.txt.
    for (const Qt::Key answer : {Qt::Key_S, Qt::Key_K, Qt::Key_Return}) {
        ConflictPromptView* prompt = waitForPrompt();
        ASSERT_NE(prompt, nullptr);
        // The column must give up its active state while the prompt is up, or the answer keys
        // could act on the pane as well.
        EXPECT_FALSE(leftColumn().isActive());
        QTest::keyClick(prompt, answer);
        settle();
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(T / "a.txt"), "old a.txt");
    EXPECT_EQ(readAll(T / "b.txt"), "old b.txt");
    EXPECT_EQ(readAll(T / "b (1).txt"), "new b.txt");
    EXPECT_EQ(readAll(T / "c.txt"), "new c.txt");

    // A move up: arrives, and the source goes.
    tab->engine()->clearFinished();
    left->selectOnly(pathIn(L, "m.txt"));
    leftColumn().activatePane();
    tab->postAction(PaneAction::move);
    // The source may go only once the copy has arrived, so its absence is awaited first and the
    // destination is read after the queue is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(L / "m.txt"); }, 20000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(T / "m.txt"), "move me up");

    // Down: a copy over an existing file (overwrite), and a move.
    tab->engine()->clearFinished();
    // Waits until the right pane's listing has caught up with the upload, so that the selections
    // below are made on the refreshed entries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryNamed(*right, "m.txt") != nullptr; }, 20000));
    right->setSelection({pathIn(T, "c.txt")});
    rightColumn().activatePane();
    tab->postAction(PaneAction::copy);
    ConflictPromptView* prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    QTest::mouseClick(prompt->overwriteButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(L / "c.txt"), "new c.txt");
    right->setSelection({pathIn(T, "d.txt")});
    tab->postAction(PaneAction::move);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(T / "d.txt"); }, 20000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(L / "d.txt"), "down");
    // Both downloads started from the right side, and neither the prompt nor the refreshes may
    // have taken it away.
    EXPECT_EQ(tab->activeSide(), SFTPTab::Side::right);
}

TEST_F(PaneTransfersTest, FilesThatAreNoRegularFilesFailAtOnceAndTheQueueGoesOn) {
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero, reached
    // through the link, never ends. Copying either as a plain file would hold up the queue for
    // good, so both must be refused before any data is read.
    ASSERT_EQ(::mkfifo((L / "fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", L / "zero");
    // Stands after both bad entries in the queue, so its arrival shows that the failures did not
    // stop the jobs behind them.
    writeFile(L / "zz-last.txt", "after");
    open(std::make_shared<LocalFileProvider>("/", false), L, server, T);
    left->setSelection({pathIn(L, "fifo"), pathIn(L, "zero"), pathIn(L, "zz-last.txt")});
    leftColumn().activatePane();
    tab->postAction(PaneAction::copy);
    ASSERT_TRUE(idle());
    std::vector<Line> got;
    for (const auto& line : lines()) {
        // Leaves out the info lines, so that only the results count: two errors and one success,
        // in queue order.
        if (line.level != info) got.push_back(line);
    }
    const std::vector<Line> expected = {{"\u2717 fifo: Not a regular file", error},
                                        {"\u2717 zero: Not a regular file", error},
                                        {"\u2713 zz-last.txt", success}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(readAll(T / "zz-last.txt"), "after");
}

TEST_F(PaneTransfersTest, DropsOnThePaneQueueFromTheOtherPaneAndShiftMoves) {
    writeFile(L / "a.txt", "a");
    writeFile(L / "b.txt", "b");
    open(std::make_shared<LocalFileProvider>("/", false), L, server, T);
    tab->activate(SFTPTab::Side::left);
    QWidget* viewport = rightColumn().paneView().list()->viewport();

    dropText(viewport, emptySpace(rightColumn()), QString::fromStdString(pathIn(L, "a.txt")));
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(T / "a.txt"), "a");
    EXPECT_TRUE(fs::exists(L / "a.txt"));

    // The only difference from the first drop is the Shift modifier, which has to turn the same
    // kind of text into a move.
    dropText(viewport, emptySpace(rightColumn()), QString::fromStdString(pathIn(L, "b.txt")), Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(L / "b.txt"); }, 20000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(T / "b.txt"), "b");
    ASSERT_EQ(tab->engine()->jobs().size(), 2u);
    // Finished jobs stay in the list, in the order of the drops, so index 0 is the plain drop and
    // index 1 the one with Shift.
    EXPECT_FALSE(tab->engine()->jobs()[0].deleteSourceOnSuccess);
    EXPECT_TRUE(tab->engine()->jobs()[1].deleteSourceOnSuccess);

    // Text from elsewhere, or a row of this pane itself: nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryNamed(*right, "a.txt") != nullptr; }, 20000));
    // The wait above makes a.txt a listed row of the right pane, so the second of these drops
    // really names a row of the pane it lands on.
    dropText(viewport, emptySpace(rightColumn()), QStringLiteral("hello there"));
    dropText(viewport, emptySpace(rightColumn()), QString::fromStdString(pathIn(T, "a.txt")));
    EXPECT_EQ(tab->engine()->jobs().size(), 2u);
    EXPECT_EQ(tab->activeSide(), SFTPTab::Side::left) << "a drop on the pane changes no side";
    EXPECT_FALSE(rightColumn().isDialogOpen());
}

// The server keeps names as bytes, UTF-8 or not. Beside the file whose name
// is Latin-1 sits one named as the text shown for it (U+FFFD), which a
// request made from that text would reach instead.
TEST_F(PaneTransfersTest, NamesThatAreNotUtf8CrossThePanesUnderTheirOwnBytes) {
    // The byte E9 would open a longer UTF-8 sequence, but "-" cannot continue it; in `broken`, C3
    // is followed by 28, which is "(" and no continuation either. The test needs a file system
    // that accepts such names.
    const std::string latin1 = "caf\xE9-latin1.txt";
    const std::string shown = "caf\xEF\xBF\xBD-latin1.txt";
    const std::string broken = "up-\xC3\x28.txt";
    writeFile(T / latin1, "from the server");
    writeFile(T / shown, "neighbour");
    writeFile(L / broken, "from here");
    open(std::make_shared<LocalFileProvider>("/", false), L, server, T);

    // Down, from the pane's selection: the local file has the server's bytes.
    right->setSelection({pathIn(T, latin1)});
    rightColumn().activatePane();
    tab->postAction(PaneAction::copy);
    ASSERT_TRUE(idle());
    // The text tells the two server files apart: "neighbour" here would mean that the request was
    // made from the displayed name.
    EXPECT_EQ(readAll(L / latin1), "from the server");
    EXPECT_FALSE(fs::exists(L / shown));

    // Up, dragged from its row onto the other pane.
    SFTPPaneView& leftView = leftColumn().paneView();
    // Uses the view's own drag data because `dropText` takes a QString, and turning these bytes
    // into one would replace the invalid part with U+FFFD. The data must stay owned here until the
    // drop has been handled.
    const std::unique_ptr<QMimeData> dragged = leftView.dragData(leftView.rows().rowOf(pathIn(L, broken)));
    ASSERT_NE(dragged, nullptr);
    dropData(rightColumn().paneView().list()->viewport(), emptySpace(rightColumn()), *dragged);
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(T / broken), "from here");
    EXPECT_EQ(readAll(T / shown), "neighbour");
}

TEST_F(PaneTransfersTest, ADropOnAFolderRowAsksAndTheOriginSideKeepsTheKeyboard) {
    writeFile(L / "a.txt", "a");
    writeFile(L / "b.txt", "b");
    fs::create_directory(L / "Docs");
    fs::create_directory(X / "Inbox");
    writeFile(X / "x.txt", "x");
    open(std::make_shared<LocalFileProvider>("/", false), L, std::make_shared<LocalFileProvider>("/", false), X);
    // A copy of the entry, so it does not depend on the pane's list, which changes as the
    // transfers below arrive.
    const FileEntry inbox = *entryNamed(*right, "Inbox");

    // Three rows of the other pane, one a folder: asked about all three.
    tab->activate(SFTPTab::Side::right);
    // The right side is made active first, so that the later switch to the left can only come from
    // answering the question.
    rightColumn().requestDropOnFolder(inbox, {pathIn(L, "a.txt"), pathIn(L, "Docs"), pathIn(L, "b.txt")}, {});
    settle();
    KeyNavConfirm* question = rightColumn().question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("Copy into folder?"));
    EXPECT_EQ(question->message(),
              QStringLiteral("Copy 3 items into \u201CInbox\u201D?\n") + QString::fromStdString(pathIn(X, "Inbox")));
    // Choice 1 is the one that goes ahead and is selected from the start, so Return alone
    // confirms.
    EXPECT_EQ(question->selection(), 1);
    // Keys go to the widget that has the focus, so pressing Return before the question has it
    // could miss the question.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == question->keyTarget(); }));
    press(Qt::Key_Return);
    // The question counted three items, but the folder among them gets no job, so two remain.
    EXPECT_EQ(jobDestinations(), (std::vector<std::string>{pathIn(X / "Inbox", "a.txt"), pathIn(X / "Inbox", "b.txt")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->activeSide() == SFTPTab::Side::left && leftColumn().isActive(); }))
        << "the side dragged from gets the keyboard";
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(X / "Inbox" / "b.txt"), "b");

    // A real drop of a row with Shift: the move question; cancelled, the origin still gets the keyboard.
    tab->engine()->clearFinished();
    tab->activate(SFTPTab::Side::right);
    dropText(rightColumn().paneView().list()->viewport(), rowPoint(rightColumn(), pathIn(X, "Inbox")),
             QString::fromStdString(pathIn(L, "a.txt")), Qt::ShiftModifier);
    question = rightColumn().question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("Move into folder?"));
    EXPECT_TRUE(question->message()->startsWith(QStringLiteral("Move 1 item into \u201CInbox\u201D?\n")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == question->keyTarget(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->activeSide() == SFTPTab::Side::left && leftColumn().isActive(); }));
    // The finished jobs were cleared before this drop, so an empty list means that Escape queued
    // nothing.
    EXPECT_TRUE(tab->engine()->jobs().empty());

    // A row of this pane onto its own folder: always a move, on one provider.
    dropText(rightColumn().paneView().list()->viewport(), rowPoint(rightColumn(), pathIn(X, "Inbox")),
             QString::fromStdString(pathIn(X, "x.txt")));
    // No Shift was held this time, yet the question is about moving, since the row and the folder
    // belong to the same pane.
    question = rightColumn().question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("Move into folder?"));
    QTest::mouseClick(question->button(1), Qt::LeftButton);
    settle();
    ASSERT_EQ(tab->engine()->jobs().size(), 1u);
    EXPECT_EQ(tab->engine()->jobs()[0].source, tab->engine()->jobs()[0].dest);
    EXPECT_TRUE(tab->engine()->jobs()[0].deleteSourceOnSuccess);
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(X / "Inbox" / "x.txt"), "x");
    EXPECT_FALSE(fs::exists(X / "x.txt"));
    // The drag began in the right pane itself, so this time the origin that gets the keyboard back
    // is the right side.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->activeSide() == SFTPTab::Side::right && rightColumn().isActive(); }));
}

TEST_F(PaneTransfersTest, AnActionPostedWhileADialogIsOpenWaitsUntouched) {
    writeFile(L / "a.txt", "a");
    fs::create_directory(X / "Inbox");
    open(std::make_shared<LocalFileProvider>("/", false), L, std::make_shared<LocalFileProvider>("/", false), X);
    left->selectOnly(pathIn(L, "a.txt"));
    const FileEntry inbox = *entryNamed(*right, "Inbox");

    // One way to take the active state from the left column, with the step that ends it. Every
    // case runs through the same checks, so a new kind of dialog needs only another row.
    struct Case {
        const char* dialog;
        std::function<void()> openIt;
        std::function<void()> closeIt;
    };
    // Declared outside the loop because the coroutine of the last case writes to it when the
    // prompt is answered, after `openIt` has returned.
    std::optional<ConflictPolicy> answered;
    const std::vector<Case> cases = {
        {"sheet", [&] { leftColumn().showNameSheet(false); }, [&] { leftColumn().sheet()->reject(); }},
        {"delete question", [&] { leftColumn().performAction(PaneAction::delete_); }, [&] { press(Qt::Key_Escape); }},
        {"drop question", [&] { leftColumn().requestDropOnFolder(inbox, {pathIn(L, "a.txt")}, {}); },
         [&] { press(Qt::Key_Escape); }},
        {"conflict prompt",
         [&] {
             // This job goes straight to `resolveConflict` and never enters the engine, so the
             // check for an empty job list holds in this case too.
             auto job = TransferJob::make(left->provider(), pathIn(L, "a.txt"), right->provider(), pathIn(X, "a.txt"),
                                          1, ConflictPolicy::ask);
             spawnOnGui(tab.get(), askAbout(tab.get(), std::move(job), &answered));
         },
         [&] { tab->answerConflict(ConflictPolicy::skip, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        tab->activate(SFTPTab::Side::left);
        c.openIt();
        settle();
        // Without this the case would prove nothing: an active column would be free to take the
        // action.
        ASSERT_FALSE(leftColumn().isActive());
        tab->postAction(PaneAction::copy);
        settle();
        ASSERT_TRUE(tab->actionRequest()) << "not cleared";
        EXPECT_TRUE(tab->engine()->jobs().empty()) << "not performed";
        // The two questions are closed with Escape and so need the focus first. The sheet and the
        // conflict prompt are closed by direct calls and can skip the wait.
        if (leftColumn().question()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == leftColumn().question()->keyTarget(); }));
        }
        c.closeIt();
        settle();
        // Takes the request back before the next round, which expects to find only its own request
        // and still no job.
        tab->clearActionRequest();
        ASSERT_TRUE(QTest::qWaitFor([&] { return leftColumn().isActive(); }));
    }
    EXPECT_EQ(answered, ConflictPolicy::skip);
}

TEST_F(PaneTransfersTest, FilesOpenInTheEditorInListOrderAndTheWayBackSelectsTheFile) {
    writeFile(L / "a.txt", "a");
    writeFile(L / "b.txt", "b");
    fs::create_directory(L / "Docs");
    open(std::make_shared<LocalFileProvider>("/", false), L, server, T);
    tab->activate(SFTPTab::Side::left);

    left->setSelection({pathIn(L, "b.txt"), pathIn(L, "Docs"), pathIn(L, "a.txt")});
    tab->postAction(PaneAction::edit);
    // There is no `settle()` before this check, so the editor calls have to be made by the time
    // `postAction` returns.
    ASSERT_EQ(editorCalls.size(), 2u);
    // The selection was given as b.txt, Docs, a.txt; the files open as a.txt, then b.txt, and the
    // folder is left out.
    EXPECT_EQ(editorCalls[0].path, pathIn(L, "a.txt"));
    EXPECT_EQ(editorCalls[1].path, pathIn(L, "b.txt"));
    for (const auto& call : editorCalls) {
        EXPECT_FALSE(call.readOnly);
        EXPECT_EQ(call.provider, left->provider());
    }

    left->placeCursorAt(pathIn(L, "b.txt"));
    tab->postAction(PaneAction::view);
    ASSERT_EQ(editorCalls.size(), 3u);
    EXPECT_EQ(editorCalls[2].path, pathIn(L, "b.txt"));
    EXPECT_TRUE(editorCalls[2].readOnly);

    // Back from the editor of a.txt, with the other side active meanwhile and
    // a file saved there.
    writeFile(L / "saved.txt", "s");
    tab->activate(SFTPTab::Side::right);
    // Runs the callback that was handed over with a.txt. The cursor has moved to b.txt since and
    // the right side is active, so the checks below can pass only if the callback brings back its
    // own file and side.
    editorCalls[0].back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryNamed(*left, "saved.txt") != nullptr; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->activeSide() == SFTPTab::Side::left; }));
    EXPECT_EQ(left->selection(), std::set<std::string>{pathIn(L, "a.txt")});
    EXPECT_EQ(left->cursorPath(), pathIn(L, "a.txt"));

    // A pane at its chooser opens nothing.
    left->reset();
    tab->postAction(PaneAction::view);
    // Still the three calls from before: two for edit and one for view.
    EXPECT_EQ(editorCalls.size(), 3u);
}

}  // namespace
}  // namespace orrindel::test
