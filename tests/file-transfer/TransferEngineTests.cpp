/*
 * Drives the transfer engine through whole queue runs, mostly between in-memory providers and at
 * the end between two local folders, and compares log lines, job states, refreshes and the files
 * left behind. Tests that act in the middle of a copy use a gate: start the queue, wait until the
 * reader, the writer or the conflict answer is held there, pause or cancel, open the gate, then
 * settle before checking. Table tests build a fresh rig for each case, so that lines and refreshes
 * do not carry over. Expected byte counts rest on the in-memory provider handing out four bytes a
 * chunk.
 */
#include <file-transfer/TransferEngine.hpp>

#include <file-transfer/LocalFileProvider.hpp>

#include "EngineRig.hpp"
#include "TransferFakes.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <utility>

namespace orrindel {
namespace {

using testing::EngineRig;
using testing::Lines;
using testing::FakeProvider;
using testing::Gate;

// A conflict answer given once `gate` opens: the user thinking it over.
asio::awaitable<ConflictPolicy> answerAfter(std::shared_ptr<Gate> gate, ConflictPolicy answer)
{
    // A test waits until the engine has reached this point, acts on the job while the question is
    // open, and then opens the gate to let the answer through.
    co_await gate->pass();
    co_return answer;
}

// The rig is a member and so outlives the locals of a test body. A hook that refers to such locals
// must not be called after the body ends, so the queue has to be idle by then.
struct TransferEngineTest : ::testing::Test {
    EngineRig rig;
    std::shared_ptr<FakeProvider> src = std::make_shared<FakeProvider>("local");
    std::shared_ptr<FakeProvider> dst = std::make_shared<FakeProvider>("local");
};

TEST_F(TransferEngineTest, CopiesAFileWithItsStartAndCompletionLines)
{
    src->setFile("/src/a.txt", "hello, world");
    dst->setFreeSpace(1000);
    const auto id = rig.add(src, "/src/a.txt", dst, "/dst/a.txt");
    int changes = 0;
    // Set after the job was added, so the count covers the run and not the enqueueing.
    rig.engine->onJobsChanged = [&] { ++changes; };

    rig.runQueue();

    EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /dst", "\u2713 a.txt"}));
    EXPECT_EQ(dst->file("/dst/a.txt"), "hello, world");
    const auto& job = rig.job(id);
    EXPECT_EQ(job.state, TransferState::completed);
    // "hello, world" has 12 bytes. The rate beside it must be back at zero, since a finished job
    // no longer moves.
    EXPECT_EQ(job.transferred, 12u);
    EXPECT_EQ(job.bytesPerSecond, 0);
    EXPECT_TRUE(job.startedAt.has_value());
    EXPECT_EQ(job.resolvedDestPath, "/dst/a.txt");
    // A plain copy changes the destination alone, so the source's provider is not refreshed.
    EXPECT_EQ(rig.refreshed, (std::vector<const FileProvider*>{dst.get()}));
    EXPECT_EQ(rig.runningChanges, (std::vector<bool>{true, false}));
    EXPECT_GT(changes, 0);
    // The question names the folder, not the file, which does not exist yet when space is checked.
    EXPECT_EQ(dst->freeSpaceAsked(), (Lines{"/dst"}));
    EXPECT_TRUE(src->file("/src/a.txt").has_value());
}

// The destination is what decides first: a remote one makes the copy an upload even when the
// source is remote too. "Downloading" is left for remote to local, and "Copying" for two local
// ends.
TEST_F(TransferEngineTest, StartLineNamesTheDirectionOfTheCopy)
{
    struct Case {
        bool sourceRemote;
        bool destRemote;
        const char* line;
    };
    const Case cases[] = {
        {false, true, "Uploading a.txt \u2192 /srv/in"},
        {true, false, "Downloading a.txt \u2192 /srv/in"},
        {false, false, "Copying a.txt \u2192 /srv/in"},
        {true, true, "Uploading a.txt \u2192 /srv/in"},
    };
    for (const auto& c : cases) {
        // Hides the fixture's rig, so that the first line is this case's own and not that of the
        // row before.
        EngineRig rig;
        auto from = std::make_shared<FakeProvider>(c.sourceRemote ? "server-a" : "local", c.sourceRemote);
        auto to = std::make_shared<FakeProvider>(c.destRemote ? "server-b" : "local", c.destRemote);
        from->setFile("/a.txt", "abc");
        rig.add(from, "/a.txt", to, "/srv/in/a.txt");
        rig.runQueue();
        ASSERT_FALSE(rig.lines.empty());
        EXPECT_EQ(rig.lines.front(), c.line);
    }
}

TEST_F(TransferEngineTest, AnEmptyFileIsCreatedWithoutAskingForSpace)
{
    src->setFile("/src/empty", "");
    const auto id = rig.add(src, "/src/empty", dst, "/dst/empty");
    rig.runQueue();

    EXPECT_EQ(rig.lines, (Lines{"Copying empty \u2192 /dst", "\u2713 empty"}));
    // The lookup gives an optional, so comparing with "" also proves that the file exists: a file
    // that was never created would be empty-handed, not equal to an empty text.
    EXPECT_EQ(dst->file("/dst/empty"), "");
    // Nothing is needed for zero bytes, so the destination is not asked for its space at all.
    EXPECT_TRUE(dst->freeSpaceAsked().empty());
    EXPECT_EQ(rig.job(id).state, TransferState::completed);
}

// The need is the source's 12 bytes. Exactly 12 free is enough and 11 is one too few, so the
// comparison must not demand any spare room.
TEST_F(TransferEngineTest, FreeSpaceBelowTheNeedFailsTheJobBeforeAnythingIsWritten)
{
    struct Case {
        std::optional<std::uint64_t> free;
        TransferState state;
    };
    const Case cases[] = {
        {12, TransferState::completed},
        {11, TransferState::failed},
        {std::nullopt, TransferState::completed},  // no figure never blocks
    };
    for (const auto& c : cases) {
        EngineRig rig;
        auto to = std::make_shared<FakeProvider>();
        src->setFile("/big.iso", "twelve bytes");
        to->setFreeSpace(c.free);
        const auto id = rig.add(src, "/big.iso", to, "/Volumes/Stick/big.iso");
        rig.runQueue();

        EXPECT_EQ(rig.job(id).state, c.state);
        if (c.state == TransferState::failed) {
            // This is the whole log: a job refused for lack of space gets no "Copying" line,
            // because the check comes before the start is announced.
            EXPECT_EQ(rig.lines, (Lines{"\u2717 big.iso: not enough space in /Volumes/Stick \u2014 need 12 bytes, "
                                        "11 bytes free"}));
            EXPECT_FALSE(to->file("/Volumes/Stick/big.iso"));
            // Nothing was written, so there is nothing new to show in the destination.
            EXPECT_TRUE(rig.refreshed.empty());
        } else {
            EXPECT_EQ(to->file("/Volumes/Stick/big.iso"), "twelve bytes");
        }
    }
}

// Of the 20 bytes free, the first job takes 12 and leaves 8, so the second job's 12 no longer fit
// although the folder was asked once. The third goes to another provider with its own 20 and is
// not touched by that sum, even though its folder has the same text.
TEST_F(TransferEngineTest, FreeSpaceIsAskedOncePerProviderAndFolderAndLoweredByEachCompletedJob)
{
    src->setFile("/a", "0123456789ab");
    src->setFile("/b", "0123456789ab");
    src->setFile("/c", "0123");
    auto other = std::make_shared<FakeProvider>();  // same folder text, another machine
    dst->setFreeSpace(20);
    other->setFreeSpace(20);
    const auto a = rig.add(src, "/a", dst, "/in/a");
    const auto b = rig.add(src, "/b", dst, "/in/b");
    const auto c = rig.add(src, "/c", other, "/in/c");
    rig.runQueue();

    EXPECT_EQ(rig.job(a).state, TransferState::completed);
    EXPECT_EQ(rig.job(b).state, TransferState::failed);
    EXPECT_EQ(rig.job(c).state, TransferState::completed);
    // Index 2 because the first job logged two lines, its start and its completion, and the second
    // logs nothing before its failure.
    EXPECT_EQ(rig.lines[2], "\u2717 b: not enough space in /in \u2014 need 12 bytes, 8 bytes free");
    EXPECT_EQ(dst->freeSpaceAsked(), (Lines{"/in"}));
    EXPECT_EQ(other->freeSpaceAsked(), (Lines{"/in"}));

    // The figures hold for one run of the queue only.
    rig.add(src, "/c", dst, "/in/c2");
    // The figure remembered from the first run must be dropped, so the same folder is asked a
    // second time.
    rig.runQueue();
    EXPECT_EQ(dst->freeSpaceAsked(), (Lines{"/in", "/in"}));
}

// An ask policy without a hook falls back to skipping, which leaves the old file alone. A hook
// that answers "ask" again is taken as overwrite, so the question is not repeated.
TEST_F(TransferEngineTest, AnExistingDestinationIsSettledByThePolicyOrTheHooksAnswer)
{
    struct Case {
        const char* label;
        ConflictPolicy policy;
        std::optional<ConflictPolicy> hookAnswer;  // absent: no hook
        TransferState state;
        const char* destContent;
        bool keptBoth;
    };
    const Case cases[] = {
        {"overwrite", ConflictPolicy::overwrite, std::nullopt, TransferState::completed, "new!", false},
        {"skip", ConflictPolicy::skip, std::nullopt, TransferState::skipped, "old", false},
        {"keep both", ConflictPolicy::keepBoth, std::nullopt, TransferState::completed, "old", true},
        {"ask without a hook", ConflictPolicy::ask, std::nullopt, TransferState::skipped, "old", false},
        {"ask, overwrite", ConflictPolicy::ask, ConflictPolicy::overwrite, TransferState::completed, "new!", false},
        {"ask, skip", ConflictPolicy::ask, ConflictPolicy::skip, TransferState::skipped, "old", false},
        {"ask, keep both", ConflictPolicy::ask, ConflictPolicy::keepBoth, TransferState::completed, "old", true},
        {"ask, ask", ConflictPolicy::ask, ConflictPolicy::ask, TransferState::completed, "new!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EngineRig rig;
        auto to = std::make_shared<FakeProvider>();
        src->setFile("/src/report.pdf", "new!");
        to->setFile("/home/u/report.pdf", "old");
        std::vector<TransferJob> asked;
        if (c.hookAnswer) {
            const ConflictPolicy answer = *c.hookAnswer;
            // This lambda is itself a coroutine and reads its captures through the closure object,
            // so the hook must stay in place until the answer has been given. The list is taken by
            // reference and lives as long as the case.
            rig.engine->resolveConflict = [&asked, answer](TransferJob job) -> asio::awaitable<ConflictPolicy> {
                asked.push_back(job);
                co_return answer;
            };
        }
        const auto id = rig.add(src, "/src/report.pdf", to, "/home/u/report.pdf", c.policy);
        rig.runQueue();

        const auto& job = rig.job(id);
        EXPECT_EQ(job.state, c.state);
        EXPECT_EQ(to->file("/home/u/report.pdf"), c.destContent);
        // The numbered file must be there exactly when both are kept. Checking its absence in the
        // other rows catches a copy that went to a second name unasked.
        EXPECT_EQ(to->file("/home/u/report (1).pdf").has_value(), c.keptBoth);
        if (c.keptBoth) {
            EXPECT_EQ(to->file("/home/u/report (1).pdf"), "new!");
            EXPECT_EQ(job.resolvedDestPath, "/home/u/report (1).pdf");
        }
        ASSERT_FALSE(rig.lines.empty());
        // The start line comes before the conflict is settled, so a job that ends up skipped has
        // logged it as well.
        EXPECT_EQ(rig.lines.front(), "Copying report.pdf \u2192 /home/u");
        if (c.state == TransferState::skipped) {
            EXPECT_EQ(rig.lines, (Lines{"Copying report.pdf \u2192 /home/u", "Skipped report.pdf (exists)"}));
            EXPECT_TRUE(rig.refreshed.empty());
            // A destination path is settled only for a job that goes on to write; a skipped one
            // has none.
            EXPECT_FALSE(job.resolvedDestPath);
        }
        EXPECT_EQ(asked.size(), c.hookAnswer ? 1u : 0u);
        if (!asked.empty()) {
            // The hook is handed the job as it was before the run took it up: still queued and
            // without a settled destination, although the engine's own list shows it as running
            // while the question is open.
            EXPECT_EQ(asked[0].state, TransferState::queued);
            EXPECT_FALSE(asked[0].resolvedDestPath);
        }
    }
}

TEST_F(TransferEngineTest, TheHookIsNotAskedWhenTheDestinationIsFree)
{
    src->setFile("/a", "x");
    bool asked = false;
    rig.engine->resolveConflict = [&asked](TransferJob) -> asio::awaitable<ConflictPolicy> {
        asked = true;
        // Answering skip makes a needless question show twice: in the flag and in the missing
        // copy.
        co_return ConflictPolicy::skip;
    };
    rig.add(src, "/a", dst, "/d/a");
    rig.runQueue();
    EXPECT_FALSE(asked);
    EXPECT_EQ(dst->file("/d/a"), "x");
}

// The number goes before the extension and counts up from 1. With the plain name, (1) and (2)
// taken, the first free one is (3).
TEST_F(TransferEngineTest, KeepBothNumbersOnUntilANameIsFree)
{
    src->setFile("/a.txt", "new");
    // Each file holds its own path as content, so if one were overwritten, the check below would
    // show which.
    for (const char* taken : {"/d/a.txt", "/d/a (1).txt", "/d/a (2).txt"})
        dst->setFile(taken, taken);
    const auto id = rig.add(src, "/a.txt", dst, "/d/a.txt", ConflictPolicy::keepBoth);
    rig.runQueue();

    EXPECT_EQ(rig.job(id).resolvedDestPath, "/d/a (3).txt");
    EXPECT_EQ(dst->file("/d/a (3).txt"), "new");
    for (const char* taken : {"/d/a.txt", "/d/a (1).txt", "/d/a (2).txt"})
        EXPECT_EQ(dst->file(taken), taken);
}

// Writing a file over itself would destroy what is being read, so it is refused both when the
// policy says overwrite and when the hook does. Keeping both is harmless, since the copy gets a
// new name, and skipping ends the job before the question matters.
TEST_F(TransferEngineTest, ACopyOntoItsOwnSourceIsRefusedButKeepBothBesideItWorks)
{
    struct Case {
        ConflictPolicy policy;
        std::optional<ConflictPolicy> hookAnswer;
        TransferState state;
    };
    const Case cases[] = {
        {ConflictPolicy::overwrite, std::nullopt, TransferState::failed},
        {ConflictPolicy::ask, ConflictPolicy::overwrite, TransferState::failed},
        {ConflictPolicy::keepBoth, std::nullopt, TransferState::completed},
        {ConflictPolicy::skip, std::nullopt, TransferState::skipped},
    };
    for (const auto& c : cases) {
        EngineRig rig;
        auto disk = std::make_shared<FakeProvider>();
        // The same file through another provider object of the same machine.
        auto sameDisk = std::make_shared<FakeProvider>();
        // The two fakes store their files apart, so the file is put into both to let them stand
        // for one disk.
        disk->setFile("/d/a.txt", "precious");
        sameDisk->setFile("/d/a.txt", "precious");
        if (c.hookAnswer) {
            const ConflictPolicy answer = *c.hookAnswer;
            rig.engine->resolveConflict = [answer](TransferJob) -> asio::awaitable<ConflictPolicy> {
                co_return answer;
            };
        }
        // The destination is spelt with "/./", so comparing the two paths as plain text would miss
        // that they name the same file.
        const auto id = rig.add(disk, "/d/a.txt", sameDisk, "/d/./a.txt", c.policy);
        rig.runQueue();

        EXPECT_EQ(rig.job(id).state, c.state);
        EXPECT_EQ(sameDisk->file("/d/./a.txt"), "precious");
        if (c.state == TransferState::failed) {
            EXPECT_EQ(rig.lines.back(), "\u2717 a.txt: the source and the destination are the same file");
            EXPECT_TRUE(rig.refreshed.empty());
        }
        if (c.state == TransferState::completed) {
            EXPECT_EQ(sameDisk->file("/d/a (1).txt"), "precious");
        }
    }
}

// Reading and writing fail in turn with the same message, and both must end alike: the job fails,
// the file keeps its first chunk, and the next job still runs.
TEST_F(TransferEngineTest, AFailedReadOrWriteFailsTheJobKeepsThePartialFileAndTheQueueGoesOn)
{
    for (const bool failRead : {true, false}) {
        EngineRig rig;
        auto from = std::make_shared<FakeProvider>();
        auto to = std::make_shared<FakeProvider>();
        from->setFile("/a.txt", "aaaabbbbcccc");
        from->setFile("/b.txt", "b");
        if (failRead)
            from->failReadAfter(1, "The disk is on fire.");
        else
            to->failWriteAfter(1, "The disk is on fire.");
        const auto a = rig.add(from, "/a.txt", to, "/d/a.txt");
        const auto b = rig.add(from, "/b.txt", to, "/d/b.txt");
        rig.runQueue();

        EXPECT_EQ(rig.job(a).state, TransferState::failed);
        EXPECT_EQ(rig.job(b).state, TransferState::completed);
        EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /d", "\u2717 a.txt: The disk is on fire.",
                                    "Copying b.txt \u2192 /d", "\u2713 b.txt"}));
        // One chunk of four bytes arrived before the failure. It is kept and no deletion is tried,
        // unlike after a cancel.
        EXPECT_EQ(to->file("/d/a.txt"), "aaaa");
        EXPECT_TRUE(to->deleted().empty());
        // Two jobs reached this provider, one failed half-way and one completed, yet it is
        // refreshed once for both.
        EXPECT_EQ(rig.refreshed, (std::vector<const FileProvider*>{to.get()}));
    }
}

TEST_F(TransferEngineTest, AMoveDeletesItsSourceAfterTheCopy)
{
    src->setFile("/s/a.txt", "moving");
    const auto id = rig.add(src, "/s/a.txt", dst, "/d/a.txt", ConflictPolicy::ask, true);
    rig.runQueue();

    EXPECT_EQ(rig.job(id).state, TransferState::completed);
    EXPECT_EQ(dst->file("/d/a.txt"), "moving");
    EXPECT_FALSE(src->file("/s/a.txt"));
    EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /d", "\u2713 a.txt"}));
    // A move changes both sides, so the source is refreshed too, after the destination.
    EXPECT_EQ(rig.refreshed, (std::vector<const FileProvider*>{dst.get(), src.get()}));
}

// The copy itself succeeded, so the state stays completed, and the failed deletion is told in a
// second line after the tick. The data then exists on both sides and nothing is lost.
TEST_F(TransferEngineTest, AMoveWhoseSourceCannotBeDeletedStaysCompletedAndSaysSo)
{
    src->setFile("/s/a.txt", "moving");
    src->failDeletes("Permission denied");
    const auto id = rig.add(src, "/s/a.txt", dst, "/d/a.txt", ConflictPolicy::ask, true);
    rig.runQueue();

    EXPECT_EQ(rig.job(id).state, TransferState::completed);
    EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /d", "\u2713 a.txt",
                                "\u2717 a.txt: copied, but the source could not be deleted \u2014 Permission denied"}));
    EXPECT_EQ(src->file("/s/a.txt"), "moving");
}

// Both chunks, 8 bytes, are written when the source grows to 12. The engine must compare the two
// before it deletes: removing the source here would lose the last four bytes for good.
TEST_F(TransferEngineTest, AMoveKeepsASourceThatGrewDuringTheCopy)
{
    src->setFile("/s/a.txt", "aaaabbbb");
    auto writerHeld = rig.gate();
    dst->holdWriterAfter(2, writerHeld);  // everything written, the writer not yet done
    const auto id = rig.add(src, "/s/a.txt", dst, "/d/a.txt", ConflictPolicy::ask, true);
    rig.start();
    rig.waitFor(writerHeld);
    src->append("/s/a.txt", "cccc");
    writerHeld->open();
    rig.settle();

    EXPECT_EQ(rig.job(id).state, TransferState::failed);
    EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /d",
                                "\u2717 a.txt: the copy doesn\u2019t match the source, so the source was kept"}));
    EXPECT_EQ(src->file("/s/a.txt"), "aaaabbbbcccc");
    EXPECT_TRUE(src->deleted().empty());
}

TEST_F(TransferEngineTest, AMoveKeepsASourceWhoseReadAPauseCutShort)
{
    // The job was made when the file held 4 bytes; it holds 12 now. A pause
    // after the first chunk leaves as many bytes as the job expected, which
    // completes the job, but the source was not read to its end.
    src->setFile("/s/a.txt", "aaaabbbbcccc");
    auto readerHeld = rig.gate();
    src->holdReaderAfter(1, readerHeld);
    // The job is made by hand to give it a size of 4, which the file has outgrown. After the
    // pause, 4 of 4 expected bytes are written, so the copy looks whole, and the check made for a
    // move is what keeps the source.
    const auto id = rig.add(TransferJob::make(src, "/s/a.txt", dst, "/d/a.txt", 4, ConflictPolicy::ask), true);
    rig.start();
    rig.waitFor(readerHeld);
    rig.engine->pause(id);
    readerHeld->open();
    rig.settle();

    EXPECT_EQ(rig.job(id).state, TransferState::failed);
    EXPECT_EQ(rig.lines.back(), "\u2717 a.txt: the copy doesn\u2019t match the source, so the source was kept");
    EXPECT_EQ(src->file("/s/a.txt"), "aaaabbbbcccc");
}

// The file has 24 bytes and the reader is held after two chunks, so the pause falls at 8. On
// resuming, the copy goes on from there and must not treat its own partial file as a conflict.
TEST_F(TransferEngineTest, PauseThenResumeContinuesFromTheDestinationsSizeWithoutAskingAgain)
{
    src->setFile("/s/a.txt", "aaaabbbbccccddddeeeeffff");
    auto readerHeld = rig.gate();
    src->holdReaderAfter(2, readerHeld);
    int asked = 0;
    // If resuming did ask, this answer would leave the job skipped, so the mistake would show in
    // the final state as well as in the count.
    rig.engine->resolveConflict = [&asked](TransferJob) -> asio::awaitable<ConflictPolicy> {
        ++asked;
        co_return ConflictPolicy::skip;
    };
    const auto id = rig.add(src, "/s/a.txt", dst, "/d/a.txt");
    // Gives a flag that tells whether this run has ended; the second call below has a flag of its
    // own, so the two can be told apart.
    const auto ended = rig.start();
    rig.waitFor(readerHeld);

    // Pausing or resuming a job in another state changes nothing.
    rig.engine->resume(id);
    EXPECT_EQ(rig.job(id).state, TransferState::running);
    // A second run while the runner works ends at once.
    const auto second = rig.start();
    // The second run must end while the first still waits at the gate. Were it to take up jobs
    // too, two copies could go on at once.
    rig.runUntil([&] { return *second; });
    EXPECT_FALSE(*ended);

    rig.engine->pause(id);
    // A pause is a request while the copy runs: the state changes only after the held reader goes
    // on and the copy stops.
    EXPECT_EQ(rig.job(id).state, TransferState::running);
    readerHeld->open();
    rig.settle();

    const auto& paused = rig.job(id);
    EXPECT_EQ(paused.state, TransferState::paused);
    EXPECT_EQ(paused.transferred, 8u);
    EXPECT_EQ(paused.bytesPerSecond, 0);
    EXPECT_EQ(dst->file("/d/a.txt"), "aaaabbbb");
    EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /d", "Paused a.txt at 8 bytes / 24 bytes"}));
    EXPECT_TRUE(rig.engine->hasPendingJobs());
    // A paused copy is unfinished, so the destination is not refreshed for it.
    EXPECT_TRUE(rig.refreshed.empty());

    rig.engine->resume(id);
    EXPECT_EQ(rig.job(id).state, TransferState::queued);
    // No new call to start is made after the resume; the test counts on the resumed job being run
    // again.
    rig.settle();

    EXPECT_EQ(rig.job(id).state, TransferState::completed);
    EXPECT_EQ(rig.job(id).transferred, 24u);
    EXPECT_EQ(dst->file("/d/a.txt"), "aaaabbbbccccddddeeeeffff");
    EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /d", "Paused a.txt at 8 bytes / 24 bytes",
                                "Resuming Copying a.txt \u2192 /d", "\u2713 a.txt"}));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(rig.engine->hasPendingJobs());
}

TEST_F(TransferEngineTest, ACopyThatReceivesNothingShowsItsRateFallToZero)
{
    // The engine's clock moves a fifth of a second each time it is read, so
    // every chunk publishes; the test moves it on by itself for the silence.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    // Reading the clock is what moves it. The time is shared between this hook and the test, so
    // the test can add a long silence without waiting for it.
    rig.engine->clock = [now] { return *now += std::chrono::milliseconds(200); };
    src->setFile("/s/a.txt", "aaaabbbbccccddddeeeeffff");
    auto readerHeld = rig.gate();
    src->holdReaderAfter(3, readerHeld);
    const auto id = rig.add(src, "/s/a.txt", dst, "/d/a.txt");
    rig.start();
    rig.waitFor(readerHeld);
    // Waits for all three chunks, 12 bytes, to be counted and for a rate to be shown; without
    // that, the zero looked for next could be the one from before the copy began.
    rig.runUntil([&] { return rig.job(id).transferred == 12 && rig.job(id).bytesPerSecond > 0; });

    *now += std::chrono::seconds(10);
    // The reader is held and no chunk can arrive, so the fall to zero has to come from the engine
    // looking at the time by itself and not from progress.
    rig.runUntil([&] { return rig.job(id).bytesPerSecond == 0; });
    EXPECT_EQ(rig.job(id).state, TransferState::running);
    EXPECT_EQ(rig.job(id).transferred, 12u);

    readerHeld->open();
    rig.settle();
    EXPECT_EQ(rig.job(id).state, TransferState::completed);
    EXPECT_EQ(rig.job(id).bytesPerSecond, 0);
    EXPECT_EQ(dst->file("/d/a.txt"), "aaaabbbbccccddddeeeeffff");
}

// The pause comes when both chunks are written and just the writer's end is outstanding. With 8 of
// 8 bytes there, nothing would be left to resume, so the job completes.
TEST_F(TransferEngineTest, APauseAfterTheLastChunkWasWrittenCompletesTheJob)
{
    src->setFile("/a", "aaaabbbb");
    auto writerHeld = rig.gate();
    dst->holdWriterAfter(2, writerHeld);
    const auto id = rig.add(src, "/a", dst, "/d/a");
    rig.start();
    rig.waitFor(writerHeld);
    rig.engine->pause(id);
    writerHeld->open();
    rig.settle();

    EXPECT_EQ(rig.job(id).state, TransferState::completed);
    EXPECT_EQ(rig.lines.back(), "\u2713 a");
}

TEST_F(TransferEngineTest, APauseBeforeTheCopyBeganLetsTheCopyRunWhole)
{
    src->setFile("/a", "aaaabbbb");
    dst->setFile("/d/a", "old");
    auto thinking = rig.gate();
    // A plain lambda that calls a coroutine: the gate is passed by value into that coroutine's own
    // frame, so nothing depends on the lambda while the answer is pending.
    rig.engine->resolveConflict = [thinking](TransferJob) { return answerAfter(thinking, ConflictPolicy::overwrite); };
    const auto id = rig.add(src, "/a", dst, "/d/a");
    rig.start();
    rig.waitFor(thinking);
    // Nothing has been copied while the question is open, so this pause has no partial file to
    // stop at. It must not linger and cut off the copy that follows the answer.
    rig.engine->pause(id);
    thinking->open();
    rig.settle();

    EXPECT_EQ(rig.job(id).state, TransferState::completed);
    EXPECT_EQ(dst->file("/d/a"), "aaaabbbb");
}

TEST_F(TransferEngineTest, CancellingAQueuedJobEndsItAtOnce)
{
    src->setFile("/a", "aaaabbbb");
    src->setFile("/b", "b");
    auto readerHeld = rig.gate();
    src->holdReaderAfter(1, readerHeld);
    const auto a = rig.add(src, "/a", dst, "/d/a");
    const auto b = rig.add(src, "/b", dst, "/d/b");
    rig.start();
    rig.waitFor(readerHeld);

    // A queued job has no work under way, so it is cancelled before the call returns, even while
    // another job is held at the gate.
    rig.engine->cancel(b);
    EXPECT_EQ(rig.job(b).state, TransferState::cancelled);
    EXPECT_EQ(rig.lines.back(), "Cancelled b");
    rig.engine->cancel(b);  // a finished job: nothing more
    rig.engine->cancel("no such job");
    // The two lines are the start of the first job and the cancel of the second. Cancelling a
    // finished job or an unknown id adds none.
    EXPECT_EQ(rig.lines.size(), 2u);

    readerHeld->open();
    rig.settle();
    EXPECT_EQ(rig.job(a).state, TransferState::completed);
    EXPECT_EQ(rig.job(b).state, TransferState::cancelled);
    // Only the first job's read was begun; the cancelled job is passed over when the runner gets
    // to it.
    EXPECT_EQ(src->readsStarted(), 1);
    EXPECT_FALSE(dst->file("/d/b"));
}

// A cancelled copy loses its partial file unless it was overwriting an
// existing one; a resumed job never counts as overwriting.
TEST_F(TransferEngineTest, CancellingARunningCopyRemovesOnlyAFileItCreated)
{
    // The middle row keeps the file because it was there before the copy. In the last row the
    // first run had replaced the old content already, so what is left is a partial file of the
    // job's own and goes.
    struct Case {
        const char* label;
        bool destExisted;
        bool pausedAndResumedFirst;
        bool fileRemoved;
    };
    const Case cases[] = {
        {"new file", false, false, true},
        {"overwrite", true, false, false},
        {"overwrite, resumed", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EngineRig rig;
        auto from = std::make_shared<FakeProvider>();
        auto to = std::make_shared<FakeProvider>();
        from->setFile("/a", "aaaabbbbccccdddd");
        if (c.destExisted)
            to->setFile("/d/a", "the old content");
        const auto id = rig.add(from, "/a", to, "/d/a", ConflictPolicy::overwrite);
        auto readerHeld = rig.gate();
        from->holdReaderAfter(1, readerHeld);
        rig.start();
        rig.waitFor(readerHeld);
        if (c.pausedAndResumedFirst) {
            rig.engine->pause(id);
            readerHeld->open();
            rig.settle();
            ASSERT_EQ(rig.job(id).state, TransferState::paused);
            // The first gate is open by now and would hold nothing, so the resumed read needs a
            // fresh one.
            readerHeld = rig.gate();
            from->holdReaderAfter(1, readerHeld);
            rig.engine->resume(id);
            rig.waitFor(readerHeld);
        }
        // Drops the start, pause and resume lines, so that each row can expect the same single
        // line.
        rig.lines.clear();
        rig.engine->cancel(id);
        // A running copy is only told to stop; it ends as cancelled after the reader is let go.
        EXPECT_EQ(rig.job(id).state, TransferState::running);
        readerHeld->open();
        rig.settle();

        EXPECT_EQ(rig.job(id).state, TransferState::cancelled);
        EXPECT_EQ(rig.lines, (Lines{"Cancelled a"}));
        EXPECT_EQ(!to->file("/d/a").has_value(), c.fileRemoved);
        // The removal is what calls for a refresh. The pause before it in the last row adds none,
        // so the count stays at one there.
        EXPECT_EQ(rig.refreshed.size(), c.fileRemoved ? 1u : 0u);
        if (!c.fileRemoved) {
            EXPECT_TRUE(to->deleted().empty());
        }
    }
}

TEST_F(TransferEngineTest, CancellingAPausedJobDeletesItsPartialFileAndRefreshesTheDestination)
{
    src->setFile("/a", "aaaabbbbcccc");
    auto readerHeld = rig.gate();
    src->holdReaderAfter(1, readerHeld);
    const auto id = rig.add(src, "/a", dst, "/d/a");
    rig.start();
    rig.waitFor(readerHeld);
    rig.engine->pause(id);
    readerHeld->open();
    rig.settle();
    ASSERT_EQ(dst->file("/d/a"), "aaaa");

    rig.engine->cancel(id);
    // No copy is running for a paused job, so the state and the line change within the call.
    EXPECT_EQ(rig.job(id).state, TransferState::cancelled);
    EXPECT_EQ(rig.lines.back(), "Cancelled a");
    // Deleting the partial file takes the event loop, so it is gone only after settling, later
    // than the state says cancelled.
    rig.settle();
    EXPECT_FALSE(dst->file("/d/a"));
    EXPECT_EQ(dst->deleted(), (Lines{"/d/a"}));
    EXPECT_EQ(rig.refreshed, (std::vector<const FileProvider*>{dst.get()}));
    EXPECT_FALSE(rig.engine->hasPendingJobs());
}

// The two waiting jobs end within the call, so their lines come first, followed by the one for
// all. The running job ends after its reader is released, which puts its own line last.
TEST_F(TransferEngineTest, CancelAllLogsItsLineBeforeTheRunningJobsOwn)
{
    for (const char* name : {"/a", "/b", "/c"})
        src->setFile(name, "aaaabbbb");
    auto readerHeld = rig.gate();
    src->holdReaderAfter(1, readerHeld);
    const auto a = rig.add(src, "/a", dst, "/d/a");
    rig.add(src, "/b", dst, "/d/b");
    rig.add(src, "/c", dst, "/d/c");
    rig.start();
    rig.waitFor(readerHeld);

    rig.engine->cancelAll();
    EXPECT_EQ(rig.lines, (Lines{"Copying a \u2192 /d", "Cancelled b", "Cancelled c", "Cancelled all transfers"}));
    readerHeld->open();
    rig.settle();
    EXPECT_EQ(rig.lines, (Lines{"Copying a \u2192 /d", "Cancelled b", "Cancelled c", "Cancelled all transfers",
                                "Cancelled a"}));
    EXPECT_EQ(rig.job(a).state, TransferState::cancelled);

    // Nothing pending: nothing changes and nothing is logged.
    rig.engine->cancelAll();
    // Still the five lines from before: a second call with only finished jobs must not claim to
    // have cancelled something. The rig below shows the same for an engine that had no jobs.
    EXPECT_EQ(rig.lines.size(), 5u);
    EngineRig empty;
    empty.engine->cancelAll();
    EXPECT_TRUE(empty.lines.empty());
}

// The jobs of a run share one runner: each starts only once the one before
// has ended, whatever its end (a copy, a skip), in list order, and a job's
// progress is all in before its end.
TEST_F(TransferEngineTest, JobsRunOneAtATimeInListOrder)
{
    for (const char* name : {"/a", "/b", "/c"})
        src->setFile(name, "aaaabbbbcccc");
    // Together with the skip policy this gives the run a job that ends without copying, between
    // two that copy.
    dst->setFile("/d/b", "old");
    const auto a = rig.add(src, "/a", dst, "/d/a");
    const auto b = rig.add(src, "/b", dst, "/d/b", ConflictPolicy::skip);
    const auto c = rig.add(src, "/c", dst, "/d/c");
    // Every state a job takes, in the order the changes show them.
    std::vector<std::pair<std::string, TransferState>> changes;
    std::map<std::string, TransferState> last;
    bool overlapped = false;
    bool changedAfterItsEnd = false;
    // The hook hears of progress too, so it compares each job with the state last seen and notes
    // real changes alone. It also counts the running jobs at each call, which would catch two at
    // once even if the order of the changes looked right.
    rig.engine->onJobsChanged = [&] {
        int running = 0;
        for (const auto& job : rig.engine->jobs()) {
            running += job.state == TransferState::running ? 1 : 0;
            // Inserts queued when a job is first seen and otherwise finds the state noted earlier,
            // so a job's first change is measured against queued.
            const auto [was, added] = last.try_emplace(job.id, TransferState::queued);
            if (was->second == job.state)
                continue;
            // Looks at the state being left: a job that leaves a finished state has been changed
            // after its end.
            changedAfterItsEnd = changedAfterItsEnd || isFinished(was->second);
            was->second = job.state;
            changes.emplace_back(job.id, job.state);
        }
        overlapped = overlapped || running > 1;
    };

    rig.runQueue();

    const std::vector<std::pair<std::string, TransferState>> expected{
        {a, TransferState::running}, {a, TransferState::completed}, {b, TransferState::running},
        {b, TransferState::skipped}, {c, TransferState::running}, {c, TransferState::completed}};
    EXPECT_EQ(changes, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(changedAfterItsEnd);
    // All three chunks are counted, though the job has ended: progress still on its way must be
    // taken in before the end is recorded.
    EXPECT_EQ(rig.job(a).transferred, 12u);
    EXPECT_EQ(rig.job(c).transferred, 12u);
    EXPECT_EQ(dst->file("/d/c"), "aaaabbbbcccc");
    // One start and one end for three jobs: the queue does not report itself as stopped between
    // them.
    EXPECT_EQ(rig.runningChanges, (std::vector<bool>{true, false}));
}

// Cancelling the running job ends that job only: the jobs after it in the
// same run still copy.
TEST_F(TransferEngineTest, ACancelReachesOnlyTheJobItWasMeantFor)
{
    struct Case {
        const char* label;
        // Else the job is cancelled while its conflict question is open.
        bool whileCopying;
    };
    const Case cases[] = {{"while it copies", true}, {"while its question is open", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EngineRig rig;
        auto from = std::make_shared<FakeProvider>();
        auto to = std::make_shared<FakeProvider>();
        for (const char* name : {"/a", "/b", "/c"})
            from->setFile(name, "aaaabbbb");
        // One gate serves both rows. It holds either the reader or the answer of the first job, so
        // the steps after it are the same.
        auto held = rig.gate();
        if (c.whileCopying) {
            from->holdReaderAfter(1, held);
        } else {
            to->setFile("/d/a", "old");
            // The later jobs find their destinations free, so this question is put for the first
            // job alone.
            rig.engine->resolveConflict = [held](TransferJob) {
                return answerAfter(held, ConflictPolicy::overwrite);
            };
        }
        const auto a = rig.add(from, "/a", to, "/d/a");
        const auto b = rig.add(from, "/b", to, "/d/b");
        const auto cId = rig.add(from, "/c", to, "/d/c");
        rig.start();
        rig.waitFor(held);

        // The cancel is still outstanding when the gate opens. It has to be used up by this job;
        // if it stayed set, the next one would be cancelled as well.
        rig.engine->cancel(a);
        held->open();
        rig.settle();

        EXPECT_EQ(rig.job(a).state, TransferState::cancelled);
        EXPECT_EQ(rig.job(b).state, TransferState::completed);
        EXPECT_EQ(rig.job(cId).state, TransferState::completed);
        // The partial file of a stopped copy is removed. A cancel during the question comes before
        // any writing, so the old file is still whole.
        EXPECT_EQ(to->file("/d/a"), c.whileCopying ? std::nullopt : std::optional<std::string>("old"));
        EXPECT_EQ(to->file("/d/b"), "aaaabbbb");
        EXPECT_EQ(to->file("/d/c"), "aaaabbbb");
        EXPECT_EQ(rig.lines.back(), "\u2713 c");
    }
}

TEST_F(TransferEngineTest, ACancelDuringTheConflictQuestionNeverTouchesTheDestination)
{
    struct Case {
        ConflictPolicy answer;
        TransferState state;
        const char* lastLine;
    };
    // With a cancel outstanding, an answer that would lead to writing ends as cancelled. Skip
    // would not have written anyway, so it keeps its own end and its own line.
    const Case cases[] = {
        {ConflictPolicy::overwrite, TransferState::cancelled, "Cancelled a.txt"},
        {ConflictPolicy::keepBoth, TransferState::cancelled, "Cancelled a.txt"},
        {ConflictPolicy::ask, TransferState::cancelled, "Cancelled a.txt"},
        {ConflictPolicy::skip, TransferState::skipped, "Skipped a.txt (exists)"},
    };
    for (const auto& c : cases) {
        EngineRig rig;
        auto to = std::make_shared<FakeProvider>();
        src->setFile("/a.txt", "replacement");
        to->setFile("/d/a.txt", "the user's only copy");
        auto thinking = rig.gate();
        const ConflictPolicy answer = c.answer;
        rig.engine->resolveConflict = [thinking, answer](TransferJob) { return answerAfter(thinking, answer); };
        const auto id = rig.add(src, "/a.txt", to, "/d/a.txt");
        rig.start();
        rig.waitFor(thinking);

        rig.engine->cancel(id);
        // The cancel does not break off the open question; the job ends when the answer comes in.
        EXPECT_EQ(rig.job(id).state, TransferState::running);
        thinking->open();
        rig.settle();

        EXPECT_EQ(rig.job(id).state, c.state);
        EXPECT_EQ(rig.lines, (Lines{"Copying a.txt \u2192 /d", c.lastLine}));
        EXPECT_EQ(to->file("/d/a.txt"), "the user's only copy");
        // The answer to keep both must not leave a numbered file behind either, not even an empty
        // one.
        EXPECT_FALSE(to->file("/d/a (1).txt"));
        EXPECT_TRUE(to->deleted().empty());
        EXPECT_TRUE(rig.refreshed.empty());
    }
}

TEST_F(TransferEngineTest, ClearFinishedKeepsThePendingJobsInOrder)
{
    // Finished and pending states alternate, so a wrong order or a dropped neighbour shows in the
    // ids that are left. The jobs are given their states by hand and the queue is not run.
    const TransferState states[] = {TransferState::completed, TransferState::queued,  TransferState::failed,
                                    TransferState::paused,    TransferState::skipped, TransferState::running,
                                    TransferState::cancelled};
    std::vector<std::string> pendingIds;
    for (const auto state : states) {
        auto job = TransferJob::make(src, "/a", dst, "/d/a", 1, ConflictPolicy::ask);
        job.state = state;
        // The expectation is built with isPending, so the test shows that clearing agrees with
        // that function, not which states it counts as pending.
        if (isPending(state))
            pendingIds.push_back(job.id);
        rig.engine->enqueue(job);
    }
    int changes = 0;
    rig.engine->onJobsChanged = [&] { ++changes; };

    rig.engine->clearFinished();

    std::vector<std::string> left;
    for (const auto& job : rig.engine->jobs())
        left.push_back(job.id);
    EXPECT_EQ(left, pendingIds);
    // Four jobs leave the list with one notice, not one for each. The hook was set after the
    // enqueueing, so that is not counted.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(rig.engine->hasPendingJobs());
}

TEST_F(TransferEngineTest, HasPendingJobsFollowsTheStates)
{
    EXPECT_FALSE(rig.engine->hasPendingJobs());
    for (const auto state : {TransferState::completed, TransferState::skipped, TransferState::failed,
                             TransferState::cancelled}) {
        auto job = TransferJob::make(src, "/a", dst, "/d/a", 1, ConflictPolicy::ask);
        job.state = state;
        rig.engine->enqueue(job);
    }
    // Four jobs are in the list and all are finished: the answer must come from the states and not
    // from the list being empty or not.
    EXPECT_FALSE(rig.engine->hasPendingJobs());
    auto paused = TransferJob::make(src, "/a", dst, "/d/a", 1, ConflictPolicy::ask);
    // A paused job still has work to do and counts as pending, although nothing runs.
    paused.state = TransferState::paused;
    rig.engine->enqueue(paused);
    EXPECT_TRUE(rig.engine->hasPendingJobs());
}

// Two local folders and a real multi-MiB file: the paused copy continues
// where the destination ends and the result equals the source.
TEST(TransferEngineLocal, PauseAndResumeBetweenTwoLocalFoldersGiveAnIdenticalFile)
{
    // mkdtemp writes the final name over the X's, so it needs a string it can change.
    std::string pattern = (std::filesystem::temp_directory_path() / "orrindel-te-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    // Resolves symbolic links in the temporary folder's path, so that the providers' roots and the
    // job's paths are built from the same real path.
    const std::string base = std::filesystem::canonical(pattern).string();
    std::filesystem::create_directories(base + "/from");
    std::filesystem::create_directories(base + "/to");
    // 5 MiB and 123 bytes, 5243003 in all; the odd tail makes the file end in a short chunk.
    std::string content(5 * 1024 * 1024 + 123, '\0');
    // The fixed seed gives the same bytes on each run, and random content would show a chunk that
    // was repeated or put in the wrong place.
    std::mt19937 random(7);
    for (auto& byte : content)
        byte = static_cast<char>(random());
    // The stream is a temporary and closes at the end of the statement, so the whole content is in
    // the file before the copy reads it.
    std::ofstream(base + "/from/big.bin", std::ios::binary) << content;

    EngineRig rig;
    auto gate = rig.gate();
    auto from = std::make_shared<testing::HeldReadProvider>(std::make_shared<LocalFileProvider>(base + "/from", true), 3,
                                                            gate);
    auto to = std::make_shared<LocalFileProvider>(base + "/to", true);
    const auto id = rig.add(TransferJob::make(from, base + "/from/big.bin", to, base + "/to/big.bin", content.size(),
                                              ConflictPolicy::ask));
    rig.start();
    rig.waitFor(gate);
    rig.engine->pause(id);
    gate->open();
    rig.settle();

    EXPECT_EQ(rig.job(id).state, TransferState::paused);
    EXPECT_EQ(rig.job(id).transferred, 3u * fileChunkSize);
    // The size on disk must agree with the count in the job, because a resume goes on from where
    // the destination ends. If the two differed, bytes would be missing or doubled.
    EXPECT_EQ(std::filesystem::file_size(base + "/to/big.bin"), 3u * fileChunkSize);
    // Sizes are shown in units of 1000: 5243003 bytes read as 5.2 MB, where units of 1024 would
    // give 5.0. The first figure is that of three chunks and changes with fileChunkSize.
    EXPECT_EQ(rig.lines.back(), "Paused big.bin at 786 KB / 5.2 MB");

    rig.engine->resume(id);
    rig.settle();

    EXPECT_EQ(rig.job(id).state, TransferState::completed);
    EXPECT_EQ(rig.lines.back(), "\u2713 big.bin");
    std::ifstream copied(base + "/to/big.bin", std::ios::binary);
    std::ostringstream copy;
    copy << copied.rdbuf();
    EXPECT_EQ(copy.str().size(), content.size());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of random bytes;
    // the sizes are checked on their own above.
    EXPECT_TRUE(copy.str() == content);
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace orrindel
