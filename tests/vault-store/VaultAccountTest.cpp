/*
 * Runs the account functions on a temporary folder holding a keyslot file and a database, and
 * checks the answers and the files left behind. The password opens the keyslot, which yields the
 * master key, and that key opens the database. A wrong password or key gives an empty or false
 * answer, while files that cannot be read or written raise exceptions. An Environment lets a test
 * replace the keyslot writer, the database opener or the clock to force a failure or a fixed time.
 * Handles from create are often dropped at once, so the database is closed before its files are
 * compared, removed or reopened.
 */
#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/VaultAccount.hpp>

#include <VaultCore/DecodingError.hpp>
#include <VaultCore/Keyslot.hpp>
#include <VaultCore/KeyslotFile.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace orrindel {
namespace {

namespace fs = std::filesystem;
using VaultAccount::detail::Environment;

// The smallest memory cost a keyslot may carry: derivations take microseconds.
constexpr std::int64_t smallMemKiB = 8;

// Binary mode keeps the bytes as they are, for exact before-and-after comparison. A file that
// cannot be opened gives an empty string.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces existing content. The stream is a temporary, so the text is flushed and the file closed
// when the statement ends.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions: a regular file with mode 0100600 gives
    // 0600.
    return info.st_mode & 07777;
}

std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with literal
    // lists. Subfolders are listed by name but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::pair<std::string, std::string>> metaRows(const VaultDatabase& db) {
    return db.dbQueue()->read([](Connection& c) {
        std::vector<std::pair<std::string, std::string>> rows;
        // The query asks for no order, which is enough for tests that expect one row or none.
        c.forEachRow("SELECT key, value FROM meta", {}, [&](const Row& row) { rows.emplace_back(row.text(0), row.text(1)); });
        return rows;
    });
}

std::vector<std::string> vaultNames(const VaultDatabase& db) {
    return db.dbQueue()->read([](Connection& c) {
        std::vector<std::string> names;
        c.forEachRow("SELECT name FROM vault", {}, [&](const Row& row) { names.push_back(row.text(0)); });
        return names;
    });
}

// The sample vault is named "Work" whatever its id, and that is the name the tests look for to
// recognise this database.
void addVault(const VaultDatabase& db, const std::string& id) {
    db.dbQueue()->write([&](Connection& c) { insertRecord(c, test::vaultRecord(id)); });
}

class VaultAccountTest : public ::testing::Test {
protected:
    // Two levels that do not exist yet.
    fs::path support() const { return dir_ / "share" / "Orrindel"; }
    fs::path keyslot() const { return VaultAccount::keyslotURL(support()); }
    fs::path database() const { return VaultAccount::databaseURL(support()); }

    // Goes through createWith in order to pass the small memory cost and a replaceable
    // environment. The caller owns the returned handle, and the database stays open as long as it
    // lives.
    VaultDatabase create(std::string_view password, const Environment& environment = {}) {
        return VaultAccount::detail::createWith(environment, password, support(), smallMemKiB, false);
    }

    // GoogleTest builds a new fixture for each test, so no store carries over from one test to
    // another.
    fixtures::TempDir dir_;
};

TEST_F(VaultAccountTest, CreateMakesAPrivateStoreWithOneInstallId) {
    {
        const VaultDatabase db = create("correct horse");
        const auto rows = metaRows(db);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].first, "install_id");
        // Upper-case hex digits in groups of 8, 4, 4, 4 and 12; lower-case letters do not match.
        EXPECT_TRUE(std::regex_match(rows[0].second, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << rows[0].second;
    }
    EXPECT_TRUE(VaultAccount::exists(support()));
    // Neither level existed before, so the parent has to be made private as well as the store
    // folder itself.
    EXPECT_EQ(modeOf(dir_ / "share"), 0700u);
    EXPECT_EQ(modeOf(support()), 0700u);
    EXPECT_EQ(modeOf(keyslot()), 0600u);
    EXPECT_EQ(modeOf(database()), 0600u);
    EXPECT_EQ(readKeyslotFile(keyslot()).kdf.memKiB, smallMemKiB);
    // The handle was closed with the block above, so no journal or temporary file may remain.
    EXPECT_EQ(entriesOf(support()), (std::vector<std::string>{"keyslot.json", "vault.db"}));
}

TEST_F(VaultAccountTest, ExistsLooksAtTheKeyslotOnly) {
    EXPECT_FALSE(VaultAccount::exists(support()));
    fs::create_directories(support());
    // A database without a keyslot does not count as a store.
    writeText(database(), "");
    EXPECT_FALSE(VaultAccount::exists(support()));
    fs::remove(database());
    // The content is not a usable keyslot, which shows that exists does not parse the file.
    writeText(keyslot(), "{}");
    EXPECT_TRUE(VaultAccount::exists(support()));
}

TEST_F(VaultAccountTest, UnlockUnwrapAndOpenReachTheSameDatabase) {
    // The handle is a temporary that closes when this statement ends, before the store is opened
    // again.
    addVault(create("right"), "v1");

    EXPECT_FALSE(VaultAccount::unlock("wrong", support()));
    EXPECT_FALSE(VaultAccount::unwrapMasterKey("wrong", support()));

    const auto unlocked = VaultAccount::unlock("right", support());
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(vaultNames(*unlocked), std::vector<std::string>{"Work"});

    // The same way in two steps: first the master key, then the database. Finding "Work" again
    // matters because unlocking can also create an empty database, and a mere success would not
    // tell the two apart.
    const auto masterKey = VaultAccount::unwrapMasterKey("right", support());
    ASSERT_TRUE(masterKey);
    EXPECT_EQ(masterKey->count(), 32u);
    const auto opened = VaultAccount::open(*masterKey, support());
    ASSERT_TRUE(opened);
    EXPECT_EQ(vaultNames(*opened), std::vector<std::string>{"Work"});
}

TEST_F(VaultAccountTest, OpenWithAnotherKeyAnswersNothingAndChangesNoFile) {
    { create("right"); }
    const std::string before = contentsOf(database());
    EXPECT_FALSE(VaultAccount::open(test::testKey(), support()));
    // A failed open must not write to the file, and the listing below shows that it leaves no
    // journal either.
    EXPECT_EQ(contentsOf(database()), before);
    EXPECT_EQ(entriesOf(support()), (std::vector<std::string>{"keyslot.json", "vault.db"}));
}

TEST_F(VaultAccountTest, UnlockWithoutADatabaseCreatesAnEmptyMigratedOne) {
    { create("right"); }
    fs::remove(database());

    const auto unlocked = VaultAccount::unlock("right", support());
    ASSERT_TRUE(unlocked);
    // The query works, so the tables exist, but there is no install_id: that row comes from create
    // and not from unlock.
    EXPECT_TRUE(metaRows(*unlocked).empty());
    EXPECT_TRUE(vaultNames(*unlocked).empty());
    EXPECT_EQ(modeOf(database()), 0600u);
}

TEST_F(VaultAccountTest, KeyslotThatCannotBeReadIsAnErrorNotAWrongPassword) {
    // With no keyslot file at all the failure is a system error; a file that exists but lacks the
    // needed fields gives DecodingError. Callers can thus tell both from a wrong password, which
    // is an empty answer.
    EXPECT_THROW(VaultAccount::unlock("any", support()), std::system_error);
    fs::create_directories(support());
    writeText(keyslot(), R"({"version": 1})");
    EXPECT_THROW(VaultAccount::unlock("any", support()), DecodingError);
    EXPECT_THROW(VaultAccount::unwrapMasterKey("any", support()), DecodingError);
    EXPECT_THROW(VaultAccount::changePassword("any", "new", support(), 0, true), DecodingError);
}

TEST_F(VaultAccountTest, ChangingThePasswordKeepsTheDatabaseReadable) {
    addVault(create("old"), "v1");
    const KeyslotFile before = readKeyslotFile(keyslot());

    // A wrong current password answers false and must leave the keyslot as it was.
    EXPECT_FALSE(VaultAccount::changePassword("not it", "new", support(), 0, true));
    EXPECT_EQ(readKeyslotFile(keyslot()), before);

    // Only the keyslot is sealed anew. The master key inside stays the same, which is why the
    // database still opens below without being rewritten.
    ASSERT_TRUE(VaultAccount::changePassword("old", "new", support(), 0, true));
    const KeyslotFile after = readKeyslotFile(keyslot());
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.kdf.memKiB, smallMemKiB);
    // A fresh salt and nonce are needed with each sealing, while the creation date and the memory
    // cost carry over.
    EXPECT_NE(after.kdf.salt, before.kdf.salt);
    EXPECT_NE(after.wrap.nonce, before.wrap.nonce);
    EXPECT_EQ(modeOf(keyslot()), 0600u);

    EXPECT_FALSE(VaultAccount::unlock("old", support()));
    const auto unlocked = VaultAccount::unlock("new", support());
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(vaultNames(*unlocked), std::vector<std::string>{"Work"});
}

// The same passwords with "é" and "è" typed precomposed and as a letter
// followed by a combining accent.
const std::string precomposed = "caf\xC3\xA9 cr\xC3\xA8me";
// In UTF-8 the precomposed é takes two bytes and the letter with its accent three, so the first
// word is 5 bytes long in one form and 6 in the other. Used as typed, the two would derive
// different keys.
const std::string decomposed = "cafe\xCC\x81 cre\xCC\x80me";
const std::string precomposedNew = "th\xC3\xA9 vert";
const std::string decomposedNew = "the\xCC\x81 vert";

TEST_F(VaultAccountTest, APasswordOpensWhateverItsUnicodeForm) {
    struct Case {
        const std::string& created;
        const std::string& typedLater;
    };
    // Both directions are needed: normalising to the precomposed form only at creation would pass
    // the first case and fail the second.
    for (const auto& [created, typedLater] : {Case{decomposed, precomposed}, Case{precomposed, decomposed}}) {
        // create refuses a folder that already has a keyslot, so the second round must start
        // clean.
        fs::remove_all(support());
        addVault(create(created), "v1");
        EXPECT_TRUE(VaultAccount::unwrapMasterKey(typedLater, support()));
        const auto unlocked = VaultAccount::unlock(typedLater, support());
        ASSERT_TRUE(unlocked);
        EXPECT_EQ(vaultNames(*unlocked), std::vector<std::string>{"Work"});

        // The new password is typed decomposed and must then open in both forms, while the first
        // password stops working.
        ASSERT_TRUE(VaultAccount::changePassword(typedLater, decomposedNew, support(), 0, true));
        EXPECT_TRUE(VaultAccount::unlock(precomposedNew, support()));
        EXPECT_TRUE(VaultAccount::unlock(decomposedNew, support()));
        EXPECT_FALSE(VaultAccount::unlock(created, support()));
    }
}

TEST_F(VaultAccountTest, AKeyslotSealedUnderTheBytesAsTypedStillOpensWithThem) {
    // As a store made before passwords were normalised: the same master key
    // sealed under the decomposed bytes themselves.
    addVault(create("interim"), "v1");
    // Keyslot::rewrap takes the bytes as given, so this slot does not fit the normalised password.
    // The unlock below succeeds only because the bytes as typed are tried too.
    const auto legacy = Keyslot::rewrap("interim", decomposed, readKeyslotFile(keyslot()), 0, true);
    ASSERT_TRUE(legacy);
    VaultAccount::writeKeyslot(*legacy, support());

    const auto unlocked = VaultAccount::unlock(decomposed, support());
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(vaultNames(*unlocked), std::vector<std::string>{"Work"});
    EXPECT_TRUE(VaultAccount::unwrapMasterKey(decomposed, support()));

    // A change seals under the new password's normal form.
    ASSERT_TRUE(VaultAccount::changePassword(decomposed, decomposedNew, support(), 0, true));
    // Calls Keyslot::unwrap directly, past the account functions that would accept either form, so
    // it proves which bytes the slot was sealed under.
    EXPECT_TRUE(Keyslot::unwrap(precomposedNew, readKeyslotFile(keyslot())));
}

TEST_F(VaultAccountTest, AKeyslotThatCannotBeWrittenIsAnErrorOfItsOwn) {
    { create("old"); }
    const std::string before = contentsOf(keyslot());
    Environment fullDisk;
    // Only the writer is replaced. Reading the keyslot and checking the password still work, so
    // the failure comes at the last step.
    fullDisk.writeKeyslotFile = [](const fs::path& path, const KeyslotFile&) {
        throw std::system_error(ENOSPC, std::generic_category(), "write " + path.string());
    };

    try {
        VaultAccount::detail::changePasswordWith(fullDisk, "old", "new", support(), 0, true);
        FAIL() << "the failed write was not reported";
    } catch (const KeyslotWriteError& error) {
        // The wrapping exception keeps the code of the cause, here ENOSPC, so a caller can still
        // say that the disk is full.
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    // A wrong current password is still an answer, not this error.
    EXPECT_FALSE(VaultAccount::detail::changePasswordWith(fullDisk, "wrong", "new", support(), 0, true));
    // A failed write must leave the old keyslot byte for byte in place, otherwise neither password
    // would open the store.
    EXPECT_EQ(contentsOf(keyslot()), before);
    EXPECT_TRUE(VaultAccount::unlock("old", support()));
}

TEST_F(VaultAccountTest, CreateUnderARegularFileFailsAndWritesNothing) {
    // The parent of the store folder is a regular file, so making the folder fails before anything
    // can be written.
    writeText(dir_ / "share", "not a folder");
    try {
        create("pw");
        FAIL() << "create succeeded under a regular file";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
    }
    EXPECT_EQ(entriesOf(dir_.path()), std::vector<std::string>{"share"});
    EXPECT_EQ(contentsOf(dir_ / "share"), "not a folder");
}

TEST_F(VaultAccountTest, CreateWhoseKeyslotWriteFailsLeavesNoStore) {
    Environment failingWriter;
    failingWriter.writeKeyslotFile = [](const fs::path&, const KeyslotFile&) {
        throw std::system_error(EIO, std::generic_category(), "write");
    };
    // The writer throws a plain system_error, and create passes it on as KeyslotWriteError.
    EXPECT_THROW(create("pw", failingWriter), KeyslotWriteError);
    EXPECT_FALSE(VaultAccount::exists(support()));
    // The folder itself may remain, but no database: without a keyslot there would be no way to
    // its master key.
    EXPECT_TRUE(entriesOf(support()).empty());
}

TEST_F(VaultAccountTest, CreateWhoseDatabaseFailsLeavesAKeyslotThatLaterUnlocks) {
    Environment failingOpener;
    failingOpener.openDatabase = [](const fs::path&, const SecureBytes&) -> VaultDatabase {
        throw DatabaseError(13, "database or disk is full");
    };
    EXPECT_THROW(create("pw", failingOpener), DatabaseError);
    // The keyslot is written before the database is opened, and it stays after this failure. That
    // leaves a state unlock can finish, whereas a database alone could not be opened with a
    // password.
    EXPECT_TRUE(VaultAccount::exists(support()));
    EXPECT_FALSE(fs::exists(database()));

    // The next start is locked; unlocking builds the database, without an install id.
    const auto unlocked = VaultAccount::unlock("pw", support());
    ASSERT_TRUE(unlocked);
    EXPECT_TRUE(metaRows(*unlocked).empty());
}

TEST_F(VaultAccountTest, CreateRefusesToReplaceAnExistingStore) {
    addVault(create("first"), "v1");
    const std::string keyslotBefore = contentsOf(keyslot());
    try {
        // The keyslot holds the sealed master key of the existing database, so replacing it would
        // make that data unreachable.
        create("second");
        FAIL() << "create replaced an existing keyslot";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(contentsOf(keyslot()), keyslotBefore);
    EXPECT_EQ(vaultNames(*VaultAccount::unlock("first", support())), std::vector<std::string>{"Work"});
}

TEST_F(VaultAccountTest, CreateMovesAnOrphanedDatabaseAsideWithItsJournals) {
    addVault(create("first"), "v1");
    const auto oldKey = VaultAccount::unwrapMasterKey("first", support());
    ASSERT_TRUE(oldKey);
    // A reset that removed the keyslot and stopped there, leaving journals too.
    fs::remove(keyslot());
    writeText(support() / "vault.db-journal", "stale journal");
    writeText(support() / "vault.db-shm", "stale shm");
    // A name a first orphan already took at that second.
    writeText(support() / "vault.orphaned-20250102T090503Z.db-wal", "earlier orphan");
    // Taken before create runs, to show later that the old database was renamed and not altered.
    const std::string orphanBytes = contentsOf(database());

    Environment fixedClock;
    // The time goes into the name of the orphan, so it has to be fixed for the list below to
    // match.
    fixedClock.now = [] { return test::referenceTime(); };
    {
        const VaultDatabase fresh = create("second", fixedClock);
        // An empty vault list and one meta row show a new database, not the old one reopened.
        EXPECT_TRUE(vaultNames(fresh).empty());
        EXPECT_EQ(metaRows(fresh).size(), 1u);
    }

    // The stem ending in 090503Z is taken by the earlier -wal file alone, although no .db of that
    // name exists, so the whole set moves to the stem with -2. Database and journals keep one stem
    // and so stay together. The -2 names sort first because '-' comes before '.'.
    EXPECT_EQ(entriesOf(support()),
              (std::vector<std::string>{"keyslot.json", "vault.db", "vault.orphaned-20250102T090503Z-2.db",
                                        "vault.orphaned-20250102T090503Z-2.db-journal",
                                        "vault.orphaned-20250102T090503Z-2.db-shm",
                                        "vault.orphaned-20250102T090503Z.db-wal"}));
    EXPECT_EQ(contentsOf(support() / "vault.orphaned-20250102T090503Z.db-wal"), "earlier orphan");
    EXPECT_EQ(contentsOf(support() / "vault.orphaned-20250102T090503Z-2.db-journal"), "stale journal");
    EXPECT_EQ(contentsOf(support() / "vault.orphaned-20250102T090503Z-2.db"), orphanBytes);
    EXPECT_TRUE(VaultAccount::unlock("second", support()));
}

TEST_F(VaultAccountTest, TheTemporaryFilesOfUnfinishedKeyslotWritesAreRemoved) {
    { create("pw"); }
    // Only the first two names start with ".keyslot.json." and may go. The temporary-looking names
    // of other files must survive.
    for (const char* name : {".keyslot.json.Xy12Zw", ".keyslot.json.a1B2c3", ".vault.db.Xy12Zw", ".notes.txt.Xy12Zw"}) {
        writeText(support() / name, "x");
    }
    VaultAccount::removeUnfinishedWrites(support());
    EXPECT_EQ(entriesOf(support()),
              (std::vector<std::string>{".notes.txt.Xy12Zw", ".vault.db.Xy12Zw", "keyslot.json", "vault.db"}));
    EXPECT_TRUE(VaultAccount::unlock("pw", support()));
}

TEST_F(VaultAccountTest, ResetRemovesTheStoreAndItsJournalsOnly) {
    { create("pw"); }
    // The three journal names belong to the store and must go; notes.txt stands for a file that
    // reset has no claim to.
    for (const char* name : {"vault.db-journal", "vault.db-wal", "vault.db-shm", "notes.txt"}) {
        writeText(support() / name, "x");
    }
    fs::create_directories(support() / "backups");
    writeText(support() / "backups" / "daily.orrindelbackup", "sealed");

    VaultAccount::reset(support());
    EXPECT_EQ(entriesOf(support()), (std::vector<std::string>{"backups", "notes.txt"}));
    EXPECT_EQ(entriesOf(support() / "backups"), std::vector<std::string>{"daily.orrindelbackup"});
    EXPECT_FALSE(VaultAccount::exists(support()));

    // Nothing left to remove: no error.
    EXPECT_NO_THROW(VaultAccount::reset(support()));
    EXPECT_NO_THROW(VaultAccount::reset(dir_ / "never-made"));
}

TEST_F(VaultAccountTest, ResetThrowsAtTheFirstFileItCannotRemove) {
    struct Case {
        const char* blocked;                  // made a folder with something in it
        std::vector<std::string> remaining;  // what is left afterwards
    };
    // The leftovers show the order: keyslot, database, then the journal. With vault.db blocked,
    // the keyslot is already gone but the -wal file is still there. Since the keyslot goes first,
    // a reset that stops halfway leaves a folder that no longer counts as a store, and a later
    // create can move the database aside.
    const std::vector<Case> cases{
        {"keyslot.json", {"keyslot.json", "vault.db", "vault.db-wal"}},
        {"vault.db", {"vault.db", "vault.db-wal"}},
        {"vault.db-wal", {"vault.db-wal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        fs::remove_all(support());
        fs::create_directories(support());
        for (const char* name : {"keyslot.json", "vault.db", "vault.db-wal"}) {
            if (std::string(name) == c.blocked) {
                // A folder with something in it cannot be removed as a plain file can, so this
                // blocks the removal without relying on permissions.
                fs::create_directories(support() / name / "inside");
            } else {
                writeText(support() / name, "x");
            }
        }
        EXPECT_THROW(VaultAccount::reset(support()), std::system_error);
        EXPECT_EQ(entriesOf(support()), c.remaining);
    }
}

}  // namespace
}  // namespace orrindel
