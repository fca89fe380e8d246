/*
 * Exercises the daily automatic backup: a run seals the store into a file named after the UTC day,
 * then prunes the folder to seven backups. The order matters and is tested from several sides. A
 * day that already has its file ends the run before the store is read, and pruning comes only
 * after a successful write, so a failed run costs no old backup. Each test gets a seeded store and
 * a folder that does not exist yet, and runs with a fixed date instead of the clock.
 */
#include "ExchangeTestSupport.hpp"

#include <vault-format/VaultFormatCodec.hpp>
#include <vault-store/DatabaseError.hpp>
#include <vault-store/exchange/VaultAutoBackup.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <VaultCore/Timestamps.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

namespace orrindel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::await;
using test::ExchangeTest;

constexpr std::string_view password = "master password";

// 2025-03-07T10:00:00Z
const system_clock::time_point runDate = sys_days{year{2025} / March / 7} + hours{10};

class VaultAutoBackupTest : public ExchangeTest {
protected:
    // Fills the store only. The backup folder is left unmade, so a run has to create it unless the
    // test has called place() first.
    void SetUp() override { test::seedStore(db_, testing::samplePayload()); }

    // Gives the path of the file written, or nullopt when the day already has one. Failures come
    // out as exceptions.
    std::optional<fs::path> run(system_clock::time_point date = runDate) {
        return await(VaultAutoBackup::runIfNeeded(db_, std::make_shared<const SecureBytes>(bytesOf(password)), folder_, date,
                                                  test::smallMemKiB));
    }

    // The files hold plain text, not sealed data: a run that only looks at names is content with
    // that, and a file that was overwritten can be told by its content.
    void place(const std::vector<std::string>& names) {
        fs::create_directories(folder_);
        for (const auto& name : names) test::writeFileText(folder_ / name, "old backup");
    }

    VaultDatabase db_ = openStore("vault");
    fs::path folder_ = dir_ / "support" / "backups";
};

TEST_F(VaultAutoBackupTest, NamesTheFileByTheUtcDay) {
    // The day starts at exactly midnight UTC: 00:00:00.000 on 7 March is the 7th, one millisecond
    // less is still the 6th.
    const std::vector<std::pair<system_clock::time_point, std::string>> cases{
        {sys_days{year{2025} / March / 7}, "auto-2025-03-07.orrindel"},
        {sys_days{year{2025} / March / 7} - milliseconds{1}, "auto-2025-03-06.orrindel"},
        // 23:30 on 31 December in a zone two hours behind UTC is already the new year there.
        {sys_days{year{2024} / December / 31} + hours{23} + minutes{30} + hours{2}, "auto-2025-01-01.orrindel"},
    };
    for (const auto& [date, name] : cases) EXPECT_EQ(VaultAutoBackup::fileName(date), name);
}

TEST_F(VaultAutoBackupTest, WritesTheDaysPrivateBackupSealedWithThePassword) {
    const auto written = run();

    ASSERT_TRUE(written);
    EXPECT_EQ(*written, folder_ / "auto-2025-03-07.orrindel");
    // Neither folder existed, so the run made both, and the parent must be as private as the
    // backup folder itself.
    EXPECT_EQ(test::modeOf(dir_ / "support"), 0700u);
    EXPECT_EQ(test::modeOf(folder_), 0700u);
    EXPECT_EQ(test::modeOf(*written), 0600u);
    // The exact listing also shows that no temporary file stayed behind.
    EXPECT_EQ(test::entriesOf(folder_), (std::vector<std::string>{"auto-2025-03-07.orrindel"}));

    const auto envelope = VaultFormatCodec::decodeEnvelope(test::bytesOfFile(*written));
    EXPECT_EQ(envelope.exportedAt, "2025-03-07T10:00:00Z");
    // One byte is held back from gethostname and stays zero, so the name is terminated even if it
    // fills the rest of the buffer.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(envelope.device, std::string(host));
    EXPECT_EQ(envelope.appVersion, std::nullopt);
    EXPECT_EQ(envelope.kdf.memKiB, test::smallMemKiB);
    // The store has not changed since the run, so a snapshot taken now is what the file must open
    // to.
    EXPECT_EQ(VaultFormatCodec::open(envelope, password), test::snapshotOf(db_));
}

TEST_F(VaultAutoBackupTest, ABackupSealedWithOneFormOfThePasswordOpensWithTheOther) {
    // "é" typed as "e" and a combining accent at unlock; precomposed later.
    const std::string decomposed = "cafe\xCC\x81 au lait";
    // The same text as above in other bytes: C3 A9 here, 65 CC 81 there. Compared byte by byte,
    // the two would be different passwords.
    const std::string precomposed = "caf\xC3\xA9 au lait";
    const auto written = await(VaultAutoBackup::runIfNeeded(
        db_, std::make_shared<const SecureBytes>(bytesOf(decomposed)), folder_, runDate, test::smallMemKiB));
    ASSERT_TRUE(written);
    const auto preview =
        await(VaultBackup::previewMerge(*written, test::secret(precomposed), openStore("other"), "2025-03-08T00:00:00Z"));
    EXPECT_EQ(preview.imported, test::snapshotOf(db_));
}

TEST_F(VaultAutoBackupTest, SkipsADayThatHasItsFileWithoutReadingTheStore) {
    // Eight names, one more than pruning keeps. If a skipped day still pruned, the file of 28
    // February would be gone.
    place({"auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel", "auto-2025-03-03.orrindel",
           "auto-2025-03-04.orrindel", "auto-2025-03-05.orrindel", "auto-2025-03-06.orrindel",
           "auto-2025-03-07.orrindel", "auto-2025-02-28.orrindel"});
    const auto before = test::entriesOf(folder_);
    // A store that can no longer be read: any read would throw.
    db_.dbQueue()->write([](Connection& c) { c.execute("DROP TABLE forwarding_rule"); });

    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(test::entriesOf(folder_), before);  // nothing written, nothing pruned
    EXPECT_EQ(test::contentsOf(folder_ / "auto-2025-03-07.orrindel"), "old backup");

    // Shows that the dropped table does make a read fail; without this line, the nullopt above
    // would not prove that the store was left unread.
    EXPECT_THROW(run(runDate + days{1}), DatabaseError);  // the next day does read it
}

TEST_F(VaultAutoBackupTest, KeepsTheNewestSevenAndTheFileJustWritten) {
    struct Case {
        std::string name;
        std::vector<std::string> present;
        // The expected listing is worked out from this: today's file plus all that was present,
        // less these names.
        std::vector<std::string> removed;
    };
    // Today's file counts towards the seven. Seven present make eight with it, so one goes; ten
    // make eleven, so four go. Among the stray names, "auto-notes.orrindel" matches by prefix and
    // ending and sorts after the digits, so with six dated files and today's there are eight and
    // the oldest dated one goes. In the last case today's file sorts before all the "auto-x" names
    // and would be first to go by order alone; it is spared, and "auto-x1" goes in its place.
    const std::vector<Case> cases{
        {"fewer than seven", {"auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel"}, {}},
        {"seven before the run",
         {"auto-2025-02-28.orrindel", "auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel",
          "auto-2025-03-03.orrindel", "auto-2025-03-04.orrindel", "auto-2025-03-05.orrindel",
          "auto-2025-03-06.orrindel"},
         {"auto-2025-02-28.orrindel"}},
        {"ten before the run",
         {"auto-2025-02-25.orrindel", "auto-2025-02-26.orrindel", "auto-2025-02-27.orrindel",
          "auto-2025-02-28.orrindel", "auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel",
          "auto-2025-03-03.orrindel", "auto-2025-03-04.orrindel", "auto-2025-03-05.orrindel",
          "auto-2025-03-06.orrindel"},
         {"auto-2025-02-25.orrindel", "auto-2025-02-26.orrindel", "auto-2025-02-27.orrindel",
          "auto-2025-02-28.orrindel"}},
        {"stray names: one counts, the others are not backups",
         {"auto-notes.orrindel", "Auto-2020-01-01.orrindel", "backup.orrindel", "auto-2020-01-01.orrindel.tmp",
          "auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel", "auto-2025-03-03.orrindel",
          "auto-2025-03-04.orrindel", "auto-2025-03-05.orrindel", "auto-2025-03-06.orrindel"},
         {"auto-2025-03-01.orrindel"}},
        {"undated names that sort after today's file",
         {"auto-x1.orrindel", "auto-x2.orrindel", "auto-x3.orrindel", "auto-x4.orrindel", "auto-x5.orrindel",
          "auto-x6.orrindel", "auto-x7.orrindel"},
         {"auto-x1.orrindel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case. Its file for today would otherwise make this run skip the day.
        fs::remove_all(folder_);
        place(c.present);

        ASSERT_TRUE(run());

        std::vector<std::string> expected{"auto-2025-03-07.orrindel"};
        for (const auto& name : c.present) {
            if (std::find(c.removed.begin(), c.removed.end(), name) == c.removed.end()) expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test::entriesOf(folder_), expected);
    }
}

TEST_F(VaultAutoBackupTest, AnEntryThatCannotBeRemovedDoesNotStopThePruning) {
    // With the folder made below and today's file there are nine matching names, so two are due
    // for removal. The folder comes first and fails; the file of 15 February must still go, which
    // leaves eight entries instead of seven.
    place({"auto-2025-02-15.orrindel", "auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel",
           "auto-2025-03-03.orrindel", "auto-2025-03-04.orrindel", "auto-2025-03-05.orrindel",
           "auto-2025-03-06.orrindel"});
    // A folder that is not empty resists removal, even for root; it sorts first.
    fs::create_directories(folder_ / "auto-2025-02-01.orrindel" / "inside");

    ASSERT_TRUE(run());

    EXPECT_EQ(
        test::entriesOf(folder_),
        (std::vector<std::string>{"auto-2025-02-01.orrindel", "auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel",
                                  "auto-2025-03-03.orrindel", "auto-2025-03-04.orrindel", "auto-2025-03-05.orrindel",
                                  "auto-2025-03-06.orrindel", "auto-2025-03-07.orrindel"}));
}

TEST_F(VaultAutoBackupTest, AFolderThatCannotBeMadeFailsBeforeAnyWork) {
    // Only the parent is made, so that a plain file can take the very path where the backup folder
    // should be.
    fs::create_directories(folder_.parent_path());
    test::writeFileText(folder_, "a file where the folder belongs");
    EXPECT_THROW(run(), std::system_error);
    EXPECT_EQ(test::contentsOf(folder_), "a file where the folder belongs");
}

// The file-size limit makes the kernel refuse the write once the first bytes
// are on disk: an interrupted write of the real writer, as a full disk would.
TEST_F(VaultAutoBackupTest, AnInterruptedWriteLeavesNoPartialFileAndPrunesNothing) {
    // Eight old files: a run that succeeded would remove two of them, so an untouched listing
    // shows that the failed write ended the run before pruning. The names are in sorted order
    // because the list is compared with the folder's listing as it stands.
    const std::vector<std::string> old{
        "auto-2025-02-25.orrindel", "auto-2025-02-26.orrindel", "auto-2025-02-27.orrindel", "auto-2025-02-28.orrindel",
        "auto-2025-03-01.orrindel", "auto-2025-03-02.orrindel", "auto-2025-03-03.orrindel", "auto-2025-03-04.orrindel"};
    place(old);

    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    // Only the soft limit is lowered. The hard limit stays, so the old soft limit can be set again
    // without special rights.
    limit.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The error is kept and checked later, because the limit and the signal handler belong to the
    // whole process and must be put back before any check can write output or leave the test.
    std::error_code failure;
    try {
        run();
    } catch (const std::system_error& error) {
        failure = error.code();
    }
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failure, std::errc::file_too_large);
    EXPECT_EQ(test::entriesOf(folder_), old);

    // A partial file under the day's name would have made this run skip the day and return
    // nullopt.
    EXPECT_TRUE(run());  // the same day is written once the disk has room
}

TEST_F(VaultAutoBackupTest, TheTemporaryFilesOfUnfinishedBackupsAreRemoved) {
    // One finished backup and three hidden names ending alike. Only the one that begins with
    // ".auto-" belongs to an automatic backup; the temporary file of another export and that of an
    // unrelated file must stay.
    place({"auto-2025-03-06.orrindel", ".auto-2025-03-07.orrindel.Xy12Zw", ".Orrindel-2025-03-07.orrindel.Xy12Zw",
           ".notes.txt.Xy12Zw"});
    VaultAutoBackup::removeUnfinishedWrites(folder_);
    EXPECT_EQ(test::entriesOf(folder_), (std::vector<std::string>{".Orrindel-2025-03-07.orrindel.Xy12Zw",
                                                                  ".notes.txt.Xy12Zw", "auto-2025-03-06.orrindel"}));
}

}  // namespace
}  // namespace orrindel
