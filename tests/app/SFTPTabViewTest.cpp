/*
 * Drives a tab view with real keys and clicks, then checks the widgets, the tab behind them and
 * the files on disk. The base fixture owns the tab and builds views on demand, so a view can be
 * dropped and another opened over the same jobs and console lines. The conflict fixture adds two
 * folders with clashing file names. Its tests queue jobs, wait for the prompt, answer it, wait
 * until the engine is idle and only then read the files, since transfers advance while the test
 * waits. The status text and row menu checks call plain functions and need no view.
 */
#include "PaneViewTestSupport.hpp"

#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/ConflictPromptView.hpp>
#include <app/sftp-tab/ConsoleSection.hpp>
#include <app/sftp-tab/PaneColumn.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/sftp-tab/TransferQueueSection.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <file-transfer/TransferEngine.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;

// The pair of stream iterators copies every character, whitespace included. A file that cannot be
// opened gives an empty string, so a missing file shows up as a content mismatch and not as an
// error of its own.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SFTPTabViewTest : public PaneViewFixture {
protected:
    // Each call builds a fresh view over the same tab member. Tests hold the view in a local
    // pointer, so it is destroyed before the tab it refers to.
    std::unique_ptr<SFTPTabView> makeView() {
        return std::make_unique<SFTPTabView>(tab, std::vector<HostRecord>{}, SFTPTabCallbacks{}, nullptr, theme);
    }

    // Returns void because ASSERT_TRUE can only leave a void function. A failure here ends this
    // helper but not the calling test. The fixed size keeps heights comparable between steps of a
    // test.
    static void showView(SFTPTabView& view) {
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
    }

    // The base fixture is constructed first, so its pane already exists when the tab takes it;
    // only the second pane is made here.
    SFTPTab tab{pane, makePane(QStringLiteral("right"))};
};

TEST_F(SFTPTabViewTest, TheBottomPanelStartsOnTransfersExpandedAndEachViewStartsAfresh) {
    auto view = makeView();
    showView(*view);
    EXPECT_EQ(view->bottomTab(), SFTPTabView::BottomTab::transfers);
    EXPECT_EQ(view->pagePicker()->segmentText(0), QStringLiteral("Transfers"));
    EXPECT_EQ(view->bottomPage(), view->queueSection());
    EXPECT_FALSE(view->clearButton()->isVisible());
    EXPECT_EQ(view->collapseButton()->toolTip(), QStringLiteral("Collapse panel"));
    EXPECT_TRUE(view->queueSection()->emptyLabel()->isVisible());
    EXPECT_FALSE(view->queueSection()->cancelAllButton()->isVisible());

    // The picker needs the focus first, so that the arrow key moves it from Transfers to the
    // console as a user would.
    view->pagePicker()->setFocus();
    QTest::keyClick(view->pagePicker(), Qt::Key_Right);
    EXPECT_EQ(view->bottomTab(), SFTPTabView::BottomTab::console);
    EXPECT_TRUE(view->clearButton()->isVisible());
    EXPECT_TRUE(view->consoleSection()->emptyLabel()->isVisible());

    // Clear empties the console and leaves the jobs.
    tab.console()->append(QStringLiteral("one"), SFTPConsole::Level::info);
    // The job can do without providers because this test never runs the engine; it only has to
    // stay in the list while the console is emptied.
    tab.engine()->enqueue(TransferJob::make(nullptr, "/a/x", nullptr, "/b/x", 0, ConflictPolicy::ask));
    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.console()->lines().empty());
    EXPECT_EQ(tab.engine()->jobs().size(), 1u);

    // Measured while the panel is still expanded, as the base for the comparison after collapsing.
    // The pane must then gain the section's height plus one pixel.
    const int paneHeight = view->column(SFTPTab::Side::left)->height();
    QTest::mouseClick(view->collapseButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->bottomCollapsed());
    // Collapsing leaves no current page at all, and it hides the clear button although the console
    // was the page last chosen.
    EXPECT_EQ(view->bottomPage(), nullptr);
    EXPECT_FALSE(view->consoleSection()->isVisible());
    EXPECT_FALSE(view->clearButton()->isVisible());
    EXPECT_EQ(view->collapseButton()->toolTip(), QStringLiteral("Expand panel"));
    EXPECT_EQ(view->column(SFTPTab::Side::left)->height(), paneHeight + SFTPTabView::sectionHeight + 1);

    // The same tab shown again: a new view, on Transfers, expanded.
    view.reset();
    auto again = makeView();
    showView(*again);
    EXPECT_EQ(again->bottomTab(), SFTPTabView::BottomTab::transfers);
    EXPECT_FALSE(again->bottomCollapsed());
    EXPECT_FALSE(again->clearButton()->isVisible());
    // The job queued under the first view belongs to the tab's engine, so the new view lists it as
    // one row, while the page choice and the collapsed state start over.
    EXPECT_EQ(again->queueSection()->rows().rowCount(), 1);
}

TEST(TransferJobStatusText, WritesStateRateAndBytes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        TransferState state;
        std::uint64_t transferred;
        std::uint64_t size;
        double rate;
        const char* text;
    };
    // A size of 0 means the total is left out: 1500 bytes at rate 1000 gives "1 KB/s · 2 KB".
    // Amounts are rounded, and byte counts or rates beyond the signed 64-bit range stop at 9.22
    // EB, so the unsigned maximum does not turn negative. A rate that is zero, negative, NaN or
    // infinite is dropped, whereas 1e300 is finite and is capped. A paused job omits its rate even
    // when one is set, as with 5000 here.
    const std::vector<Case> cases = {
        {TransferState::queued, 0, 10, 0, "queued"},
        {TransferState::completed, 10, 10, 5, "done"},
        {TransferState::skipped, 0, 10, 0, "skipped"},
        {TransferState::failed, 3, 10, 0, "failed"},
        {TransferState::cancelled, 3, 10, 0, "cancelled"},
        {TransferState::running, 0, 0, 0, "0 bytes"},
        {TransferState::running, 1500, 0, 1000, "1 KB/s · 2 KB"},
        {TransferState::running, 500, 2000000, 0, "500 bytes / 2 MB"},
        {TransferState::running, 500, 2000000, 1234.9, "1 KB/s · 500 bytes / 2 MB"},
        {TransferState::running, 3000, 2000, 0, "3 KB / 2 KB"},
        {TransferState::running, top, top, 0, "9.22 EB / 9.22 EB"},
        {TransferState::running, 1, 2, nan, "1 byte / 2 bytes"},
        {TransferState::running, 1, 2, -5, "1 byte / 2 bytes"},
        {TransferState::running, 1, 2, inf, "1 byte / 2 bytes"},
        {TransferState::running, 1, 2, 1e300, "9.22 EB/s · 1 byte / 2 bytes"},
        {TransferState::paused, 1000, 0, 5000, "paused · 1 KB"},
        {TransferState::paused, 0, 2000, 5000, "paused · 0 bytes / 2 KB"},
    };
    // Only the size goes through make; state, progress and rate are set directly, which allows
    // combinations such as 3000 of 2000 bytes without running a transfer.
    for (const auto& c : cases) {
        TransferJob job = TransferJob::make(nullptr, "/a/x", nullptr, "/b/x", c.size, ConflictPolicy::ask);
        job.state = c.state;
        job.transferred = c.transferred;
        job.bytesPerSecond = c.rate;
        EXPECT_EQ(transferJobStatusText(job), QString::fromUtf8(c.text)) << c.text;
    }
    using C = TransferRowCommand;
    EXPECT_EQ(transferRowMenu(TransferState::queued), (std::vector<C>{C::cancel}));
    EXPECT_EQ(transferRowMenu(TransferState::running), (std::vector<C>{C::pause, C::cancel}));
    EXPECT_EQ(transferRowMenu(TransferState::paused), (std::vector<C>{C::resume, C::cancel}));
    // A job that has ended offers no commands, however it ended.
    for (const auto state : {TransferState::completed, TransferState::skipped, TransferState::failed,
                             TransferState::cancelled}) {
        EXPECT_TRUE(transferRowMenu(state).empty());
    }
}

TEST_F(SFTPTabViewTest, TheConsoleColoursLevelsAndFollowsTheNewestLineOncePerBurst) {
    const Palette& palette = theme.palette();
    EXPECT_EQ(consoleLevelColor(SFTPConsole::Level::info, palette), palette.textSecondary);
    EXPECT_EQ(consoleLevelColor(SFTPConsole::Level::success, palette), palette.connected);
    EXPECT_EQ(consoleLevelColor(SFTPConsole::Level::error, palette), palette.dangerText);

    // Shown over old lines: no scroll by itself.
    for (int i = 0; i < 40; ++i) tab.console()->append(QStringLiteral("old %1").arg(i), SFTPConsole::Level::info);
    auto view = makeView();
    view->setBottomTab(SFTPTabView::BottomTab::console);
    // The spy is attached before the view is shown, so a scroll caused by showing it would be
    // counted too.
    QSignalSpy followed(view->consoleSection(), &ConsoleSection::followed);
    showView(*view);
    // Twice the follow delay gives a pending scroll time to fire, which makes the count of 0
    // meaningful.
    QTest::qWait(ConsoleSection::followDelayMs * 2);
    EXPECT_EQ(followed.count(), 0);
    EXPECT_EQ(view->consoleSection()->list()->verticalScrollBar()->value(), 0);

    // The three lines are appended without returning to the event loop, so they form one burst and
    // must give a single signal.
    for (const char* text : {"one", "two", "three"}) tab.console()->append(QString::fromUtf8(text), SFTPConsole::Level::info);
    ASSERT_TRUE(followed.wait(2000));
    // The second wait would catch a late extra signal; without it the count of 1 could be read too
    // early.
    QTest::qWait(ConsoleSection::followDelayMs * 2);
    ASSERT_EQ(followed.count(), 1);
    EXPECT_EQ(followed.at(0).at(0).value<QUuid>(), tab.console()->lines().back().id);
    QScrollBar* bar = view->consoleSection()->list()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    // Still following once the console is full.
    while (tab.console()->lines().size() < SFTPConsole::maxLines)
        tab.console()->append(QStringLiteral("fill"), SFTPConsole::Level::info);
    ASSERT_TRUE(followed.wait(2000));
    // Dropping the signal from the fill makes entry 0 belong to the line appended next. Comparing
    // ids shows that the newest line was followed, which a row number could not tell once old rows
    // make way.
    followed.clear();
    tab.console()->append(QStringLiteral("past the limit"), SFTPConsole::Level::error);
    ASSERT_TRUE(followed.wait(2000));
    EXPECT_EQ(followed.at(0).at(0).value<QUuid>(), tab.console()->lines().back().id);
}

// Two local folders whose destinations exist: a.txt, b.txt, c.txt.
class ConflictTest : public SFTPTabViewTest {
protected:
    // Source files hold "new" plus their name and destination files "old" plus the same name, so
    // the content of a destination file tells which side won.
    ConflictTest() {
        fs::create_directories(root / "src");
        fs::create_directories(root / "dst");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            std::ofstream(root / "src" / name) << "new " << name;
            std::ofstream(root / "dst" / name) << "old " << name;
        }
        source = std::make_shared<LocalFileProvider>(R + "/src", false);
        dest = std::make_shared<LocalFileProvider>(R + "/dst", false);
    }

    // All jobs are queued before the engine starts, so one answer can cover the ones still
    // waiting. The call returns before the transfers are done; callers wait for the prompt or for
    // idle. Each name must exist in the source folder, because file_size throws otherwise.
    void queue(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const std::string file = name;
            tab.engine()->enqueue(TransferJob::make(source, R + "/src/" + file, dest, R + "/dst/" + file,
                                                    fs::file_size(root / "src" / file), ConflictPolicy::ask));
        }
        spawnOnGui(tab.engine()->run());
    }

    // Returns null if no prompt appeared in time, so callers check the pointer before using it.
    // EXPECT is used since ASSERT cannot leave a function that returns a value.
    ConflictPromptView* waitForPrompt(SFTPTabView& view) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.conflictPrompt() && view.conflictPrompt()->isVisible(); }));
        return view.conflictPrompt();
    }

    // Both conditions are needed: no job may be left and the run itself must have ended, so that
    // the next queue call starts a new run and does not overlap the old one.
    bool idle() { return QTest::qWaitFor([&] { return !tab.engine()->hasPendingJobs() && !tab.engine()->isRunning(); }); }

    std::shared_ptr<LocalFileProvider> source;
    std::shared_ptr<LocalFileProvider> dest;
};

TEST_F(ConflictTest, KeysAnswerThePromptAndEscapeDoesNothing) {
    auto view = makeView();
    showView(*view);
    struct Case {
        const char* file;
        Qt::Key key;
        const char* after;
    };
    // S skips and leaves the old file. K keeps both, so the old content stays under the original
    // name and the new file gets another one. Return overwrites.
    const std::vector<Case> cases = {
        {"a.txt", Qt::Key_S, "old a.txt"},
        {"b.txt", Qt::Key_K, "old b.txt"},
        {"c.txt", Qt::Key_Return, "new c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        queue({c.file});
        ConflictPromptView* prompt = waitForPrompt(*view);
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(prompt->findChild<QLabel*>()->text().contains(QString::fromUtf8(c.file)));
        // Neither pane is the keyboard target while the question is open.
        EXPECT_FALSE(view->column(SFTPTab::Side::left)->isActive());
        EXPECT_FALSE(view->column(SFTPTab::Side::right)->isActive());
        // Keys go to whatever widget holds the focus, which also proves that the prompt took the
        // keyboard by itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_TRUE(tab.conflictRequest());
        EXPECT_TRUE(prompt->isVisible());
        QTest::keyClick(QApplication::focusWidget(), c.key);
        ASSERT_TRUE(idle());
        EXPECT_EQ(readAll(root / "dst" / c.file), c.after);
    }
    // Three original files plus the one extra copy made by K for b.txt give 4.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "dst"), fs::directory_iterator()), 4);
}

TEST_F(ConflictTest, TheWindowBelowMadeActiveHandsTheKeysBackToThePrompt) {
    auto view = makeView();
    showView(*view);
    queue({"a.txt"});
    ConflictPromptView* prompt = waitForPrompt(*view);
    ASSERT_NE(prompt, nullptr);
    // The prompt must be active once before the window below is activated; otherwise its first
    // activation could satisfy the later wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt));
    // What a click on a pane or a transfer row does on some window systems.
    view->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt->isActiveWindow(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), prompt);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(root / "dst" / "a.txt"), "old a.txt");
}

TEST_F(ConflictTest, ApplyToAllAnswersTheRestAndFocusReturnsToTheSideAsked) {
    auto view = makeView();
    showView(*view);
    // This is the side that must come back after the answer, so it is set before the question
    // opens.
    tab.activate(SFTPTab::Side::right);
    queue({"a.txt", "b.txt", "c.txt"});
    ConflictPromptView* prompt = waitForPrompt(*view);
    ASSERT_NE(prompt, nullptr);
    // The side changes while the question is open; the answer gives it back.
    tab.setActiveSide(SFTPTab::Side::left);
    // The box is ticked before the button is pressed because the click sends the answer; that one
    // click then settles all three files.
    prompt->applyAllBox()->setChecked(true);
    QTest::mouseClick(prompt->keepBothButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    settle();
    EXPECT_EQ(tab.activeSide(), SFTPTab::Side::right);
    EXPECT_TRUE(view->column(SFTPTab::Side::right)->isActive());
    // Three old files plus three copies under other names give 6, and the original names must
    // still hold the old content.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "dst"), fs::directory_iterator()), 6);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(readAll(root / "dst" / name), std::string("old ") + name);
}

TEST_F(ConflictTest, AQuestionOfATabNotShownWaitsUntilTheTabIsShown) {
    queue({"a.txt"});
    // There is no view yet, so the wait looks at the tab's own request and not at a prompt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.conflictRequest().has_value(); }));
    settle();
    // The unanswered question holds the transfer back, so the destination is untouched. The view
    // made next has to pick up a request that was raised before it existed.
    EXPECT_EQ(readAll(root / "dst" / "a.txt"), "old a.txt");
    auto view = makeView();
    showView(*view);
    ConflictPromptView* prompt = waitForPrompt(*view);
    ASSERT_NE(prompt, nullptr);
    QTest::mouseClick(prompt->overwriteButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(readAll(root / "dst" / "a.txt"), "new a.txt");
}

}  // namespace
}  // namespace orrindel::test
