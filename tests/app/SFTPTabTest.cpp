// A file-browser tab: its console, its file-exists question with the real
// transfer queue over local folders, its queue hooks, and its close against
// OpenSSH's sshd.
#include "WorkspaceTestSupport.hpp"

#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-tab/TransferQueueSection.hpp>

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>

#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Level = SFTPConsole::Level;
using Side = SFTPTab::Side;

// Reads the bytes unchanged in binary mode. A file that cannot be opened gives an empty string, so
// a missing copy shows up as a failed comparison and not as an exception.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// content is on disk before the next line runs.
void write(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

// The three spies tell how the model reports its changes: a view keeps its selection and scroll
// position across inserted and removed rows, but loses them on a reset.
TEST(SFTPConsoleTest, KeepsTheNewest1000LinesAsRowsInsertedAndRemovedNeverReset) {
    SFTPConsole console;
    QSignalSpy inserted(&console, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&console, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&console, &QAbstractItemModel::modelReset);

    // Exactly 1000 lines fill the console without passing the cap, so nothing may have been
    // removed yet. The three appends after this each push out one line.
    for (int i = 1; i <= 1000; ++i) console.append(QString::number(i), Level::info);
    EXPECT_EQ(removed.count(), 0);
    console.append(QStringLiteral("same"), Level::success);
    console.append(QStringLiteral("same"), Level::error);
    console.append(QString(), Level::info);

    ASSERT_EQ(console.rowCount(), 1000);
    // 1003 lines were appended and 1000 stay, so "1", "2" and "3" are gone. "4" to "1000" fill
    // rows 0 to 996, the two "same" lines rows 997 and 998, and the empty line row 999.
    EXPECT_EQ(console.lines().front().text, "4") << "the three oldest went, in order";
    EXPECT_EQ(console.lines()[997].text, "same");
    EXPECT_EQ(console.lines()[997].level, Level::success);
    EXPECT_EQ(console.lines()[998].text, "same");
    EXPECT_EQ(console.lines()[998].level, Level::error);
    // Equal texts must still be two lines with their own ids, so a repeated message is not taken
    // for the earlier one.
    EXPECT_NE(console.lines()[997].id, console.lines()[998].id);
    EXPECT_TRUE(console.lines().back().text.isEmpty());
    EXPECT_EQ(console.data(console.index(999)).toString(), "");
    EXPECT_EQ(console.data(console.index(0)).toString(), "4");
    EXPECT_EQ(inserted.count(), 1003);
    // Arguments 1 and 2 of the row signals are the first and last row. Row 1000 exists only for a
    // moment, until the front row is removed to bring the count back to 1000.
    EXPECT_EQ(inserted.last().at(1).toInt(), 1000) << "each line is inserted at the end before the cap";
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(removed.last().at(1).toInt(), 0);
    EXPECT_EQ(removed.last().at(2).toInt(), 0) << "one line from the front per append";

    console.clear();
    EXPECT_EQ(console.rowCount(), 0);
    // All 1000 rows leave in one removal, so the count goes from 3 to 4 and not up by one for each
    // line.
    EXPECT_EQ(removed.count(), 4);
    console.clear();
    EXPECT_EQ(removed.count(), 4) << "clearing an empty console changes nothing";
    EXPECT_EQ(reset.count(), 0);
}

// A tab over two local folders: "from" holds a, b, c, d; "to" holds older
// files of the same names.
class SFTPTabTest : public WorkspaceFixture {
protected:
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here before a tab is built on a half-made fixture.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        if (HasFatalFailure()) return;
        freshTab();
    }

    // New folders and a new tab over them.
    void freshTab() {
        // The old tab goes before its folders do, and the question count starts at zero again, so
        // a test can call this in a loop and check each round by itself.
        tab.reset();
        questions = 0;
        fs::remove_all(from);
        fs::remove_all(to);
        fs::create_directory(from);
        fs::create_directory(to);
        for (const char* name : {"a", "b", "c", "d"}) {
            // Source and target differ only in their first word, so the content of a target tells
            // at once whether it was overwritten.
            write(from / name, std::string("new ") + name);
            write(to / name, std::string("old ") + name);
        }
        tab = std::make_shared<SFTPTab>(std::make_shared<PaneModel>(QStringLiteral("left"), preferences),
                                        std::make_shared<PaneModel>(QStringLiteral("right"), preferences));
        tab->left()->setProvider(source);
        tab->right()->setProvider(dest);
        // The signal also comes when a question is closed, with no request set. Counting only the
        // changes that leave a request gives the number of questions asked.
        QObject::connect(tab.get(), &SFTPTab::conflictRequestChanged, [this] {
            if (tab->conflictRequest()) ++questions;
        });
    }

    void TearDown() override {
        // The tab is released while the base fixture's objects still exist, since its panes were
        // built with them.
        tab.reset();
        WorkspaceFixture::TearDown();
    }

    // Queues a copy onto an existing file of the same name, which with the ask policy leads to a
    // question. The size 5 is the length of "new a". The id is returned because the tests look a
    // job up again by it.
    std::string enqueue(const std::string& name) {
        auto job = TransferJob::make(source, (from / name).string(), dest, (to / name).string(), 5,
                                     ConflictPolicy::ask);
        tab->engine()->enqueue(job);
        return job.id;
    }

    // Starts the queue and returns at once. The copying goes on while a test spins the event loop,
    // so a test can act between two questions.
    void run() { spawnOnGui(tab->engine()->run()); }

    // Waits for a question other than `previous`.
    std::optional<SFTPTab::ConflictRequest> nextQuestion(const std::optional<QUuid>& previous = std::nullopt) {
        // The ids are compared because two questions may be about files of the same name. With no
        // previous id the comparison is true for any question, so the first one to come is taken.
        const bool asked = spinUntil([&] { return tab->conflictRequest() && tab->conflictRequest()->id != previous; });
        EXPECT_TRUE(asked) << "no question came";
        return tab->conflictRequest();
    }

    bool queueStops() { return spinUntil([&] { return !tab->engine()->isRunning(); }); }

    // Looks the state up afresh on each call, so it can be used inside a wait. An unknown id fails
    // the test but lets it go on, and the returned state is only a filler.
    TransferState stateOf(const std::string& id) {
        for (const auto& job : tab->engine()->jobs()) {
            if (job.id == id) return job.state;
        }
        ADD_FAILURE() << "no job " << id;
        return TransferState::failed;
    }

    std::vector<QString> consoleTexts() const {
        std::vector<QString> texts;
        for (const auto& line : tab->console()->lines()) texts.push_back(line.text);
        return texts;
    }

    // The order of these members matters: the paths are built from the folder and the providers
    // from the paths. The folder is made canonical before "from" and "to" are added, because those
    // two do not exist yet at that point and canonical needs an existing path.
    fixtures::TempDir folders{"orrindel-sftp-tab-"};
    const fs::path from = fs::canonical(folders.path()) / "from";
    const fs::path to = fs::canonical(folders.path()) / "to";
    std::shared_ptr<LocalFileProvider> source = std::make_shared<LocalFileProvider>(from.string(), false);
    std::shared_ptr<LocalFileProvider> dest = std::make_shared<LocalFileProvider>(to.string(), false);
    std::shared_ptr<SFTPTab> tab;
    int questions = 0;
};

// The side of a question is the one active when it is asked. Changing the active side before the
// first answer therefore gives the second question another origin, while the first was already
// checked with the right side.
TEST_F(SFTPTabTest, EachQuestionIsPublishedWithItsOriginAndEachAnswerResumesItsJobOnce) {
    tab->setActiveSide(Side::right);
    const std::string a = enqueue("a");
    const std::string b = enqueue("b");
    run();

    const auto first = nextQuestion();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileName, "a");
    EXPECT_EQ(tab->conflictOriginSide(), Side::right);
    tab->setActiveSide(Side::left);
    tab->answerConflict(ConflictPolicy::overwrite, false);
    EXPECT_FALSE(tab->conflictRequest()) << "the answer closes the question at once";

    // Passing the first id makes sure that the question now read is a new one and not the one just
    // answered.
    const auto second = nextQuestion(first->id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fileName, "b");
    EXPECT_EQ(tab->conflictOriginSide(), Side::left);
    tab->answerConflict(ConflictPolicy::skip, false);
    tab->answerConflict(ConflictPolicy::overwrite, false);  // a second answer finds nothing waiting
    ASSERT_TRUE(queueStops());

    // The late overwrite answer neither raised another question nor changed the outcome: b is
    // still skipped and keeps its old text.
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(stateOf(a), TransferState::completed);
    EXPECT_EQ(stateOf(b), TransferState::skipped);
    EXPECT_EQ(contentOf(to / "a"), "new a");
    EXPECT_EQ(contentOf(to / "b"), "old b");
    const auto texts = consoleTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("Skipped b (exists)")), 1);
    EXPECT_FALSE(tab->batchPolicy());

    // Nothing pending: only the request is cleared, and apply-to-all keeps
    // the answer for the next run.
    tab->answerConflict(ConflictPolicy::keepBoth, true);
    EXPECT_FALSE(tab->conflictRequest());
    EXPECT_EQ(tab->batchPolicy(), ConflictPolicy::keepBoth);
}

// Three jobs meet one answer: a is the one being asked about, b was queued before the answer and c
// after it. All must end skipped with a single question.
TEST_F(SFTPTabTest, AnApplyToAllAnswerCoversTheRestOfTheRunAndTheNextRunAsksAgain) {
    const std::string a = enqueue("a");
    run();
    ASSERT_TRUE(nextQuestion());
    const std::string b = enqueue("b");  // joins the running queue
    tab->answerConflict(ConflictPolicy::skip, true);
    const std::string c = enqueue("c");
    // The wait for c to leave the queue comes first, since the queue having stopped would not by
    // itself show that this run had taken c in.
    ASSERT_TRUE(spinUntil([&] { return stateOf(c) != TransferState::queued; }));
    ASSERT_TRUE(queueStops());
    EXPECT_EQ(questions, 1);
    for (const auto& id : {a, b, c}) EXPECT_EQ(stateOf(id), TransferState::skipped);
    EXPECT_FALSE(tab->batchPolicy()) << "the answer ends with the run";

    const std::string d = enqueue("d");
    run();
    const auto again = nextQuestion();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fileName, "d");
    // Keeping both completes the job without touching the existing file, so d must still hold its
    // old text although its copy is done.
    tab->answerConflict(ConflictPolicy::keepBoth, false);
    ASSERT_TRUE(queueStops());
    EXPECT_EQ(stateOf(d), TransferState::completed);
    EXPECT_EQ(contentOf(to / "d"), "old d");
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(contentOf(to / name), std::string("old ") + name);
}

// Both ways of closing must end the same. The main window's way also has to drop the tab from its
// list.
TEST_F(SFTPTabTest, ClosingWhileAQuestionIsPendingAnswersSkipAndCancelsTheRest) {
    for (const bool throughTheWindow : {false, true}) {
        SCOPED_TRACE(throughTheWindow ? "closed by the main window" : "closed directly");
        freshTab();
        const std::vector<std::string> ids{enqueue("a"), enqueue("b"), enqueue("c")};
        run();
        ASSERT_TRUE(nextQuestion());
        if (throughTheWindow) {
            model->setSftpTabs({tab});
            model->closeSFTPTab(tab);
            EXPECT_TRUE(model->sftpTabs().empty());
        } else {
            tab->close();
        }
        EXPECT_TRUE(tab->isClosed());
        EXPECT_FALSE(tab->conflictRequest());
        ASSERT_TRUE(queueStops());
        // The first job is both answered with skip and covered by the cancelling, so its final
        // state is left open. What counts is that it did not copy. The other two never started and
        // must be cancelled.
        EXPECT_NE(stateOf(ids[0]), TransferState::completed);
        EXPECT_EQ(stateOf(ids[1]), TransferState::cancelled);
        EXPECT_EQ(stateOf(ids[2]), TransferState::cancelled);
        for (const char* name : {"a", "b", "c", "d"}) EXPECT_EQ(contentOf(to / name), std::string("old ") + name);
        // The four old files are all that may be there. A partial file or a second copy under
        // another name would make it five.
        EXPECT_EQ(std::distance(fs::directory_iterator(to), fs::directory_iterator()), 4) << "no file beside them";
        tab->close();  // a second close finds nothing left
        EXPECT_EQ(questions, 1);
    }
}

// The log hook is called directly, without a run. A mark counts only at the very start, so the
// third text stays plain information, and the empty text, which has no first character to look at,
// still gives a line.
TEST_F(SFTPTabTest, TheQueuesLinesGetTheirLevelFromTheirFirstMark) {
    const struct {
        const char* text;
        Level level;
    } cases[] = {
        {"\u2713 Copied a", Level::success},
        {"\u2717 Failed a: no space", Level::error},
        {"Copied \u2713 later", Level::info},
        {"", Level::info},
    };
    for (const auto& [text, level] : cases) tab->engine()->onLog(text);
    ASSERT_EQ(tab->console()->lines().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(tab->console()->lines()[i].text, QString::fromUtf8(cases[i].text));
        EXPECT_EQ(tab->console()->lines()[i].level, cases[i].level) << cases[i].text;
    }
}

// Each provider records the folders it was asked to list, so the recorded paths show which pane
// reloaded. The last case also shows that setting a provider and a path lists nothing by itself.
TEST_F(SFTPTabTest, TheQueueReloadsExactlyThePanesShowingTheChangedProvider) {
    enum class Changed { left, right, both, neither };
    const struct {
        const char* name;
        Changed changed;
        std::vector<std::string> leftListed, rightListed;
    } cases[] = {
        {"left only", Changed::left, {"/L"}, {}},
        {"right only", Changed::right, {}, {"/R"}},
        {"one provider in both panes, left first", Changed::both, {"/L", "/R"}, {"/L", "/R"}},
        {"a provider neither pane shows", Changed::neither, {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto leftFiles = std::make_shared<testing::FakeProvider>();
        // In the shared case both names stand for one provider with one record, which is why the
        // table expects the same two paths, left first, for both sides.
        const auto rightFiles = row.changed == Changed::both ? leftFiles : std::make_shared<testing::FakeProvider>();
        const auto elsewhere = std::make_shared<testing::FakeProvider>();
        for (const auto& files : {leftFiles, rightFiles}) {
            files->setListing("/L", {});
            files->setListing("/R", {});
        }
        tab->left()->setProvider(leftFiles);
        tab->left()->setPath("/L");
        tab->right()->setProvider(rightFiles);
        tab->right()->setPath("/R");
        tab->engine()->onPaneShouldRefresh(row.changed == Changed::right     ? rightFiles
                                           : row.changed == Changed::neither ? elsewhere
                                                                             : leftFiles);
        // A reload may start only in a later turn of the event loop. Without this settling, the
        // wait below could see two idle panes before any loading began, and the second settling
        // would catch a listing that came too late.
        settle();
        ASSERT_TRUE(spinUntil([&] { return !tab->left()->isLoading() && !tab->right()->isLoading(); }));
        settle();
        EXPECT_EQ(leftFiles->listed(), row.leftListed);
        EXPECT_EQ(rightFiles->listed(), row.rightListed);
        EXPECT_TRUE(elsewhere->listed().empty());
    }
}

// 201 reloads are asked for, one that is held and 200 during it, and only two listings may come of
// them.
TEST_F(SFTPTabTest, ReloadsAskedForWhileOneRunsBecomeOneMore) {
    const auto out = std::make_shared<testing::FakeProvider>();
    out->setListing("/out", {});
    tab->right()->setProvider(out);
    tab->right()->setPath("/out");
    const auto held = gate();
    out->holdListing("/out", held);
    tab->engine()->onPaneShouldRefresh(out);
    // The first listing has to be at the gate before more are asked for. Otherwise the later
    // requests could join it and not be requests made during a running reload.
    ASSERT_TRUE(spinUntil([&] { return held->arrivals() == 1; }));
    std::vector<FileEntry> all;
    for (int i = 0; i < 200; ++i) {
        // A copied file each time, and a reload asked for each.
        FileEntry file;
        file.name = "f" + std::to_string(i);
        file.path = "/out/" + file.name;
        all.push_back(file);
        out->setListing("/out", all);
        tab->engine()->onPaneShouldRefresh(out);
    }
    settle();
    held->open();
    // All 200 files are in the listing only after the last change, so the pane can reach this
    // count only if the requests made during the held listing were not lost.
    ASSERT_TRUE(spinUntil([&] { return tab->right()->entries().size() == all.size(); }));
    settle();
    EXPECT_EQ(out->listed().size(), 2u) << "the held listing and one after it";
    EXPECT_EQ(tab->right()->entries().size(), all.size());
}

TEST_F(SFTPTabTest, AQueuesReloadsOfAPaneAreSpacedAndTheLastShowsEveryCopiedFile) {
    tab->right()->setPath(to.string());
    int reloads = 0;
    bool wasLoading = false;
    // One reload may raise this signal several times. Counting only the change from idle to
    // loading makes each reload count once.
    QObject::connect(tab->right().get(), &PaneModel::listingChanged, [&] {
        if (tab->right()->isLoading() && !wasLoading) ++reloads;
        wasLoading = tab->right()->isLoading();
    });
    // Starts with the four files already in the folder, so 64 names are expected at the end. The
    // 60 new names do not exist there, so no copy stops for a question.
    std::set<std::string> copied{"a", "b", "c", "d"};
    for (int i = 0; i < 60; ++i) {
        const std::string name = "n" + std::to_string(i);
        write(from / name, "fresh");
        tab->engine()->enqueue(TransferJob::make(source, (from / name).string(), dest, (to / name).string(), 5,
                                                 ConflictPolicy::ask));
        copied.insert(name);
    }
    QElapsedTimer clock;
    clock.start();
    run();
    // The end of the run is not enough: a reload put off by the spacing may still be waiting, and
    // the pane would then lack the last files.
    ASSERT_TRUE(spinUntil([&] {
        return !tab->engine()->hasPendingJobs() && !tab->engine()->isRunning() && !tab->hasPendingReloads();
    }));
    const auto elapsed = std::chrono::milliseconds(clock.elapsed());
    settle();
    std::set<std::string> shown;
    for (const auto& entry : tab->right()->entries()) shown.insert(entry.name);
    EXPECT_EQ(shown, copied) << "the last reload comes after the last copy";
    EXPECT_FALSE(tab->right()->isLoading());
    EXPECT_GE(reloads, 1);
    // The limit grows with the time taken, so a slow machine does not fail it. A run lasting
    // exactly three gaps may have 3 + 2 = 5 reloads, far below one for each of the 60 copies.
    EXPECT_LE(reloads, 2 + elapsed / SFTPTab::queueReloadGap) << "one reload per gap at most, and the last";
}

TEST_F(SFTPTabTest, TheQueueRowsFollowTheJobsByIdWithoutAReset) {
    TransferQueueRows rows(tab->engine());
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    // Compares the rows with the engine's jobs position by position, by id, state and shown text,
    // so a row left over, missing or out of order makes it false.
    const auto matches = [&] {
        const auto& jobs = tab->engine()->jobs();
        if (rows.rowCount() != static_cast<int>(jobs.size())) return false;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const TransferJob& row = rows.job(static_cast<int>(i));
            if (row.id != jobs[i].id || row.state != jobs[i].state ||
                rows.data(rows.index(static_cast<int>(i))) != transferJobStatusText(jobs[i]))
                return false;
        }
        return true;
    };
    QObject::connect(tab.get(), &SFTPTab::jobsChanged, &rows, &TransferQueueRows::scheduleUpdate);
    for (const char* name : {"a", "b"}) enqueue(name);
    // With no question waiting, this only stores the answer for the next run, so both copies
    // overwrite without anyone having to answer.
    tab->answerConflict(ConflictPolicy::overwrite, true);
    settle();
    EXPECT_TRUE(matches()) << "two new jobs";
    run();
    ASSERT_TRUE(spinUntil([&] {
        return !tab->engine()->isRunning() && stateOf(tab->engine()->jobs().back().id) == TransferState::completed;
    }));
    // The last changes of a run may wait for the rows' next turn.
    EXPECT_TRUE(spinUntil(matches)) << "after the run";
    // Finished rows leave, and new jobs come in the same turn.
    tab->engine()->clearFinished();
    // The clearing and this new job reach the rows in one update, which has to take away two rows
    // and add one without a reset.
    const std::string c = enqueue("c");
    settle();
    EXPECT_TRUE(matches()) << "cleared and one added";
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.job(0).id, c);
    // Removed from the middle: "d" finishes between two queued jobs.
    tab->engine()->cancel(c);
    enqueue("d");
    settle();
    // The cancelled c counts as finished and stands before d, so the first row has to go while the
    // one behind it moves up and keeps its job.
    tab->engine()->clearFinished();
    settle();
    EXPECT_TRUE(matches()) << "a cancelled job cleared before a queued one";
    EXPECT_EQ(reset.count(), 0);
}

// The engine and the pane are held by the test and outlive the tab, so the hooks the tab set on
// the engine can still be called after it is gone.
TEST_F(SFTPTabTest, HooksOfADestroyedTabDoNothingAndAnswerSkip) {
    const auto engine = tab->engine();
    const auto left = tab->left();
    tab.reset();
    engine->onLog("\u2713 late");
    engine->onPaneShouldRefresh(source);
    settle();
    EXPECT_TRUE(left->entries().empty()) << "no reload";
    write(to / "a", "old a");
    engine->enqueue(TransferJob::make(source, (from / "a").string(), dest, (to / "a").string(), 5,
                                      ConflictPolicy::ask));
    spawnOnGui(engine->run());
    // The engine is also not running before the started run gets its turn, so the job must have
    // left the queue as well before the result is read.
    ASSERT_TRUE(spinUntil([&] { return !engine->jobs().empty() && engine->jobs().front().state != TransferState::queued &&
                                       !engine->isRunning(); }));
    EXPECT_EQ(engine->jobs().front().state, TransferState::skipped);
    EXPECT_EQ(contentOf(to / "a"), "old a");
}

TEST_F(SFTPTabTest, SwitchingSidesBumpsTheFocusAndGivesTheActivePaneACursor) {
    // Takes the name from behind the last slash, so "/x/one" gives "one".
    auto entryAt = [](const std::string& path) {
        FileEntry file;
        file.name = path.substr(path.rfind('/') + 1);
        file.path = path;
        return file;
    };
    tab->left()->setEntries({entryAt("/x/one"), entryAt("/x/two")});
    tab->right()->setEntries({entryAt("/y/three")});
    // This cursor points at no row of the listing. It is still kept when the side is switched,
    // because only a pane without any cursor is given one.
    tab->right()->setCursorPath("/y/gone");

    tab->ensureActivePaneCursor();
    EXPECT_EQ(tab->left()->cursorPath(), "/x/one") << "no cursor: the first row";
    tab->left()->setCursorPath("/x/two");
    tab->switchActiveSide();
    EXPECT_EQ(tab->activeSide(), Side::right);
    EXPECT_EQ(tab->right()->cursorPath(), "/y/gone") << "a cursor is never moved";
    tab->switchActiveSide();
    EXPECT_EQ(tab->activeSide(), Side::left);
    // Two switches bring back the same side, so the side alone would show no change. The count
    // still tells that the focus was asked for twice.
    EXPECT_EQ(tab->focusBump(), 2);
    EXPECT_EQ(tab->left()->cursorPath(), "/x/two");

    tab->left()->setEntries({});
    tab->left()->setCursorPath(std::nullopt);
    tab->ensureActivePaneCursor();
    EXPECT_FALSE(tab->left()->cursorPath()) << "an empty listing has no row for it";

    QSignalSpy posted(tab.get(), &SFTPTab::actionRequestChanged);
    tab->postAction(PaneAction::copy);
    const auto first = tab->actionRequest();
    tab->postAction(PaneAction::copy);
    ASSERT_TRUE(first && tab->actionRequest());
    EXPECT_NE(*first, *tab->actionRequest()) << "the same action twice is two requests";
    tab->clearActionRequest();
    EXPECT_FALSE(tab->actionRequest());
    // Three changes: one for each post, although the action was the same, and one for the
    // clearing.
    EXPECT_EQ(posted.count(), 3);
}

// Sessions to sshd, each with its state stream followed.
class SFTPTabSessionsTest : public SFTPTabTest {
protected:
    // A server that does not start throws. The exception is turned into a fatal failure here, so
    // the test body is skipped with a readable reason.
    void SetUp() override {
        SFTPTabTest::SetUp();
        if (HasFatalFailure()) return;
        try {
            sshd = std::make_unique<fixtures::SshdFixture>();
        } catch (const std::exception& error) {
            FAIL() << "sshd did not start: " << error.what();
        }
        key = sshd->generateClientKey();
        sshd->authorizeKey(key);
    }

    // Returns a session that is already logged in. Waiting for the future blocks this thread,
    // which works because the connecting runs on the shared group's own executor. The states are
    // logged under the label, so several sessions can be told apart in one log.
    std::shared_ptr<SSHSession> connected(const std::string& label) {
        auto session = SSHSession::create(ConnectionSpec{"127.0.0.1", sshd->port(), fixtures::defaultLoginUser(),
                                                         testing::keyCredential(key.privateKey), 80, 24},
                                          testing::trustingVerifier(), SSHEngine::sharedGroup(), nullptr, {});
        asio::co_spawn(SSHEngine::sharedGroup().executor(), session->connect(), asio::use_future).get();
        states.follow(label, session->states());
        return session;
    }

    // Looks at the connections to the server's port and not at the sessions' own word, so a
    // session that says it is closed but leaves its socket open is found.
    bool allClosed() {
        return spinUntil([&] { return testing::establishedConnectionsTo(sshd->port()) == 0; });
    }

    std::unique_ptr<fixtures::SshdFixture> sshd;
    fixtures::KeyPair key;
    testing::StateLog states;
};

TEST_F(SFTPTabSessionsTest, CloseDisconnectsTheTabsSessionsInOrderAndAnyThatArriveLater) {
    const auto first = connected("first");
    const auto second = connected("second");
    const auto client = asio::co_spawn(SSHEngine::sharedGroup().executor(), second->openSFTP(), asio::use_future).get();
    const auto server = std::make_shared<RemoteSFTPProvider>(client, "web", "me@web");
    tab->addSession(first);
    tab->addSession(second);
    tab->right()->setProvider(server);
    tab->right()->setPath("/");
    EXPECT_EQ(tab->label(), "web");

    tab->close();
    EXPECT_TRUE(tab->sessions().empty());
    ASSERT_TRUE(states.waitForEnd("first", 10s));
    ASSERT_TRUE(states.waitForEnd("second", 10s));
    EXPECT_EQ(states.statesOf("first").back(), "closed");
    EXPECT_EQ(states.statesOf("second").back(), "closed");
    const auto log = states.entries();
    // The position of an entry in the common log, or the log's length when it is missing. A
    // missing "first: closed" therefore fails the comparison as well.
    const auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    EXPECT_LT(at("first: closed"), at("second: closed"));

    // The server's connection has ended under the provider, and the pane says so.
    spawnOnGui(tab->right().get(), tab->right()->refresh());
    ASSERT_TRUE(spinUntil([&] { return tab->right()->error().has_value(); }));
    EXPECT_EQ(*tab->right()->error(), "Not connected to the server.");

    // A session can finish connecting after its tab was closed. The tab must then disconnect it
    // and not keep it, or the connection would stay open with no owner.
    const auto late = connected("late");
    tab->addSession(late);
    EXPECT_TRUE(tab->sessions().empty());
    EXPECT_TRUE(states.waitForEnd("late", 10s));
    tab->close();
    EXPECT_TRUE(allClosed());
}

TEST_F(SFTPTabSessionsTest, ATabDroppedWithoutCloseStillDisconnects) {
    // The test keeps no pointer to the session, so ending the connection is left to the tab's
    // destruction.
    tab->addSession(connected("dropped"));
    tab.reset();
    EXPECT_TRUE(states.waitForEnd("dropped", 10s));
    EXPECT_EQ(states.statesOf("dropped").back(), "closed");
    EXPECT_TRUE(allClosed());
}

}  // namespace
}  // namespace orrindel::test
