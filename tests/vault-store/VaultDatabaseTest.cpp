#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/VaultSchema.hpp>

#include <tests/fixtures/DumpableMemory.hpp>
#include <tests/fixtures/FindProgram.hpp>
#include <tests/fixtures/RunProcess.hpp>

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

namespace orrindel {
namespace {

using test::await;
using test::awaitable;

constexpr const char* secretLabel = "label-3b9e1f-never-in-clear";

std::string hexOf(const SecureBytes& key) {
    std::string hex;
    for (const auto byte : key.bytes()) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sqlcipher shell, keyed with the raw key as its own users would write it.
fixtures::ProcessResult sqlcipherShell(const std::filesystem::path& path, const SecureBytes& key,
                                       const std::string& commands) {
    const std::string input = "PRAGMA key = \"x'" + hexOf(key) + "'\";\n" + commands;
    return fixtures::runProcess({fixtures::requireProgram("sqlcipher").string(), "-bail", path.string()}, input);
}

class VaultDatabaseTest : public test::VaultTest {
protected:
    void storeHostWithSecretLabel(VaultDatabase& database) {
        await(database.repository<VaultRecord>().insert(test::vaultRecord("v"), awaitable));
        auto host = test::hostRecord("h", "v");
        host.label = secretLabel;
        await(database.repository<HostRecord>().insert(host, awaitable));
    }

    static constexpr const char* schemaQuery = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name;";
};

TEST_F(VaultDatabaseTest, TheSqlcipherShellReadsTheFileWithTheSameRawKey) {
    storeHostWithSecretLabel(db());
    // What our own connection sees, in the shell's list format.
    const auto ours = queue().read([](Connection& c) {
        std::string text;
        c.forEachRow(schemaQuery, {}, [&](const Row& row) {
            for (int i = 0; i < 4; ++i) text += (i > 0 ? "|" : "") + row.text(i);
            text += "\n";
        });
        return text;
    });
    close();

    const auto shell =
        sqlcipherShell(databasePath(), test::testKey(), std::string(schemaQuery) + "\nSELECT label FROM host;\n");
    ASSERT_EQ(shell.exitCode, 0) << fixtures::describe(shell);
    EXPECT_EQ(shell.out, ours + secretLabel + "\n");
    EXPECT_NE(ours.find("CREATE TABLE host_group"), std::string::npos);
}

TEST_F(VaultDatabaseTest, AnotherKeyFailsAsNotADatabaseAndLeavesTheFileUnchanged) {
    storeHostWithSecretLabel(db());
    close();
    const auto before = fileBytes(databasePath());

    try {
        VaultDatabase other(databasePath(), test::testKey(100), clock_.clock());
        FAIL() << "opened with the wrong key";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), 26);  // SQLITE_NOTADB
    }
    const auto shell = sqlcipherShell(databasePath(), test::testKey(100), "SELECT count(*) FROM sqlite_master;\n");
    EXPECT_NE(shell.exitCode, 0);
    EXPECT_NE(shell.err.find("file is encrypted or is not a database"), std::string::npos) << fixtures::describe(shell);

    EXPECT_EQ(fileBytes(databasePath()), before);
    EXPECT_FALSE(std::filesystem::exists(databasePath().string() + "-journal"));
    // The right key still opens it, with nothing left to migrate.
    const auto hosts = await(db().repository<HostRecord>().fetchAll(awaitable));
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].label, secretLabel);
}

TEST_F(VaultDatabaseTest, StoredTextNeverAppearsInTheFile) {
    storeHostWithSecretLabel(db());
    close();
    EXPECT_EQ(fileBytes(databasePath()).find(secretLabel), std::string::npos);

    // Control: the same rows in an unkeyed file are found by the same search.
    const auto plainPath = dir_ / "plain.db";
    {
        auto plain = DatabaseQueue::open(plainPath);
        vaultMigrator().migrate(*plain);
        auto host = test::hostRecord("h", "v");
        host.label = secretLabel;
        plain->write([&](Connection& c) {
            insertRecord(c, test::vaultRecord("v"));
            insertRecord(c, host);
        });
    }
    EXPECT_NE(fileBytes(plainPath).find(secretLabel), std::string::npos);
}

// Random letters in guarded memory, which a search of the memory a core
// holds leaves out: the needle does not count itself.
SecureBytes guardedLetters(std::size_t count) {
    Bytes letters(count);
    randombytes_buf(letters.data(), letters.size());
    for (auto& letter : letters) letter = static_cast<std::uint8_t>('a' + letter % 26);
    SecureBytes guarded(letters);
    sodium_memzero(letters.data(), letters.size());
    return guarded;
}

// Once the connection's cache of pages is emptied, as a lock does, a stored
// passphrase is nowhere in the memory a core would hold: not in a cached
// page, not in the record its INSERT built, not in the value read back.
TEST_F(VaultDatabaseTest, AStoredSecretLeavesNoCopyOnceTheCacheIsEmptied) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer holds freed blocks back and its shadow memory is no memory a core holds";
#endif
    const SecureBytes passphrase = guardedLetters(40);
    const std::string_view secret(reinterpret_cast<const char*>(passphrase.ptr()), passphrase.count());
    {
        KeyRecord key = test::keyRecord("k");
        key.passphrase = SecretText(secret);
        key.passphrasePolicy = PassphrasePolicy::stored;
        await(db().repository<KeyRecord>().insert(std::move(key), awaitable));
        const auto stored = await(db().repository<KeyRecord>().fetch("k", awaitable));
        ASSERT_TRUE(stored && stored->passphrase && *stored->passphrase == secret);
    }
    db().dbQueue()->releaseCachedPages();
    // Queued after the release: it has run once this returns.
    db().dbQueue()->read([](Connection&) { return 0; });
    EXPECT_EQ(fixtures::copiesInDumpableMemory(secret), 0u);
}

TEST_F(VaultDatabaseTest, TimestampTextIsUtcWithMilliseconds) {
    EXPECT_EQ(db().timestampText(), "2025-01-02T09:05:03.007Z");
}

}  // namespace
}  // namespace orrindel

namespace orrindel {
namespace {

// Two handles on one file, as after a lock and unlock while forwards keep
// theirs: a write on one waits out the other's write instead of failing.
TEST_F(VaultDatabaseTest, AWriteWaitsOutAnotherHandlesWriteOnTheSameFile) {
    VaultDatabase& first = db();
    VaultDatabase second(databasePath(), test::testKey(), clock_.clock());
    std::promise<void> holding;
    auto held = holding.get_future();
    std::thread writer([&] {
        first.dbQueue()->write([&](Connection& connection) {
            insertRecord(connection, test::knownHostRecord("first", "a.example", "ssh-ed25519"));
            holding.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    });
    held.wait();
    EXPECT_NO_THROW(await(second.knownHosts().insert(test::knownHostRecord("second", "b.example", "ssh-ed25519"),
                                                     test::awaitable)));
    writer.join();
    const auto stored = await(second.knownHosts().fetchAll(test::awaitable));
    EXPECT_EQ(stored.size(), 2u);
}

}  // namespace
}  // namespace orrindel
