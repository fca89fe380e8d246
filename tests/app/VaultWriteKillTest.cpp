// Every write that changes the vault, killed (SIGKILL) at many moments of its
// run in a process of its own (tools/vault-writer): the vault then opens, and
// holds either the whole state from before the write or the whole state after
// it, never a mixture.
#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/StreamWatcher.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Kill moments per write, spread from the moment it is told to start to a
// while past the time a whole run took.
constexpr int kKillPoints = 10;

// The parameter names one kind of write and goes to the writer program as its command. Each run
// works on its own copy of one prepared vault, so a killed run cannot spoil the next.
class VaultWriteKillTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        prepared_ = new fixtures::TempDir("orrindel-vault-write-");
        const auto made = fixtures::runProcess({ORRINDEL_VAULT_WRITER, "prepare", (*prepared_ / "vault").string()});
        ASSERT_EQ(made.exitCode, 0) << fixtures::describe(made);
    }
    static void TearDownTestSuite() {
        delete prepared_;
        prepared_ = nullptr;
    }

    // A fresh copy of the prepared vault.
    fs::path freshVault(const std::string& name) {
        const fs::path copy = runs_ / name;
        // Each name may be used once per test: without an overwrite option fs::copy throws when it
        // meets a file that is already there.
        fs::copy(*prepared_ / "vault", copy, fs::copy_options::recursive);
        return copy;
    }

    // Opens the vault in a new process, as a user would after a crash, and returns what that
    // prints. States are compared as whole texts.
    static std::string stateOf(const fs::path& vault) {
        const auto state = fixtures::runProcess({ORRINDEL_VAULT_WRITER, "state", vault.string()});
        EXPECT_EQ(state.exitCode, 0) << fixtures::describe(state);
        return state.out;
    }

    // A writer readied on `vault`, told to start.
    struct Writer {
        // The write end of the child's standard input. It stays open while the writer runs,
        // because closing it would give the child an end of file.
        fixtures::UniqueFd input;
        std::optional<fixtures::ChildProcess> process;
        std::unique_ptr<fixtures::StreamWatcher> output;
    };
    // Start-up ends with the line "ready" and the write begins with the one byte sent after it.
    // The kill delays therefore count from the write and not from the launch of the process.
    static Writer startWrite(const fs::path& vault) {
        int pipeEnds[2];
        // Close-on-exec keeps the write end out of the child. With a copy of its own, the child
        // would never see the end of its input.
        EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        fixtures::UniqueFd readEnd(pipeEnds[0]);
        Writer writer;
        writer.input = fixtures::UniqueFd(pipeEnds[1]);
        fixtures::SpawnOptions options;
        options.stdinFd = readEnd.get();
        options.captureStdout = true;
        writer.process.emplace(std::vector<std::string>{ORRINDEL_VAULT_WRITER, GetParam(), vault.string()}, options);
        writer.output = std::make_unique<fixtures::StreamWatcher>(std::move(writer.process->stdoutPipe()));
        if (!writer.output->waitForLine([](std::string_view line) { return line == "ready"; }, 60s)) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded and the writer goes back without its start byte.
            ADD_FAILURE() << "the writer did not get ready";
            return writer;
        }
        const char go = 'g';
        EXPECT_EQ(::write(writer.input.get(), &go, 1), 1);
        return writer;
    }

    fixtures::TempDir runs_{"orrindel-vault-write-runs-"};
    static inline fixtures::TempDir* prepared_ = nullptr;
};

TEST_P(VaultWriteKillTest, AKilledWriteLeavesTheWholeOldOrTheWholeNewVault) {
    const std::string before = stateOf(*prepared_ / "vault");
    // Guards the baseline: an empty or failed output would otherwise serve as the old state.
    ASSERT_TRUE(before.starts_with("password old\n")) << before;

    // One whole run: the state after the write, and how long it took.
    const fs::path whole = freshVault("whole");
    std::chrono::microseconds took{};
    {
        Writer writer = startWrite(whole);
        const auto done = writer.output->waitForLine([](std::string_view line) { return line.starts_with("done "); }, 60s);
        ASSERT_TRUE(done) << "the write did not finish";
        // The number after "done " is in microseconds: "done 4000" gives 4000 µs.
        took = std::chrono::microseconds(std::stoll(done->substr(5)));
        // Closed before the wait, so a writer that still reads its input meets the end of it and
        // can exit.
        writer.input.reset();
        EXPECT_EQ(writer.process->wait(), 0);
    }
    const std::string after = stateOf(whole);
    // With equal texts the old and the new state could not be told apart, and the kills would
    // prove nothing.
    ASSERT_NE(after, before) << "the write changed nothing";

    // For a write of 4000 µs the span is 9000 µs, and the ten kills fall at 0, 1000, 2000 and so
    // on up to 9000. The added millisecond keeps the moments apart when a write is very short.
    const auto span = took * 2 + 1ms;
    int old = 0;
    int changed = 0;
    for (int point = 0; point < kKillPoints; ++point) {
        const auto delay = span * point / (kKillPoints - 1);
        SCOPED_TRACE("killed " + std::to_string(delay.count()) + " µs after the start");
        const fs::path vault = freshVault("killed-" + std::to_string(point));
        {
            Writer writer = startWrite(vault);
            std::this_thread::sleep_for(delay);
            writer.process->signal(SIGKILL);
            // Reaps the process, so it is surely gone before another one opens the same vault.
            writer.process->wait();
        }
        const std::string state = stateOf(vault);
        if (state == before) {
            ++old;
        } else if (state == after) {
            // This match needs a state text that comes out the same for two runs of one write; a
            // random id or a time in it would count as a mixture.
            ++changed;
        } else {
            ADD_FAILURE() << "a state that is neither the old nor the new one:\n"
                          << state << "\nold:\n" << before << "\nnew:\n" << after;
        }
        fs::remove_all(vault);
    }
    // The split is printed and not asserted, because it depends on the speed of the machine.
    std::cout << GetParam() << ": a whole write took " << took.count() << " µs; of " << kKillPoints
              << " kills, " << old << " left the old state and " << changed << " the new one\n";
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, VaultWriteKillTest,
                         ::testing::Values("host-save", "key-import", "key-generation", "duplicate-host",
                                           "delete-group", "move-group", "rename-host", "delete-host",
                                           "password-change", "replace-import", "merge-apply", "daily-backup"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may not hold a dash, so "host-save" becomes "hostsave".
                             // The names must still differ once their dashes are gone.
                             std::string name;
                             for (const char* c = info.param; *c; ++c) {
                                 if (*c != '-') name += *c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace orrindel::test
