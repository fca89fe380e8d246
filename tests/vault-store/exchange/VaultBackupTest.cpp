/*
 * Covers the backup calls a user's export and import go through: exporting to a file, previewing a
 * merge, applying that preview, and importing in one step by replace or merge. A preview carries
 * the decoded payload, the plan and the time, and applying it must write that plan or refuse if
 * the store has changed since. The fixture's file needs a repair during the merge, so the plan is
 * not a mere list of copies. Failed reads, whether from a wrong passphrase, a missing file or one
 * that is too large, must leave the store's dump unchanged.
 */
#include "ExchangeTestSupport.hpp"

#include <vault-format/VaultFormatCodec.hpp>
#include <vault-store/exchange/ExchangeFile.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <VaultCore/AtomicFile.hpp>
#include <VaultCore/FileBytes.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {
namespace {

using test::await;
using test::ExchangeTest;

constexpr std::string_view passphrase = "correct horse";
// A fixed time, used both as the export time in the envelope and as the time of the merge, so that
// results do not depend on the clock.
const std::string now = "2025-01-02T09:05:03Z";

// A file whose host has lost its vault, so the merge creates the "Imported"
// vault and the preview names its id.
VaultPayload fileContent() {
    auto payload = testing::samplePayload();
    // No vault in the payload has this id. The merge has to move the host into a vault it creates
    // itself.
    payload.hosts[2].vaultId = "V-GONE";
    return payload;
}

class VaultBackupTest : public ExchangeTest {
protected:
    // Sealed directly: no store could hold the file's dangling vault reference.
    void SetUp() override {
        const auto envelope =
            VaultFormatCodec::seal(fileContent(), passphrase, test::smallMemKiB, now, std::nullopt, std::nullopt);
        writePrivateFileAtomically(file_, VaultFormatCodec::encodeEnvelope(envelope));
    }

    // A store that shares a few rows with the file, older, and trusts another
    // key for the file's host key.
    VaultDatabase localStore() {
        auto db = openStore("local");
        VaultPayload local;
        local.installId = "LOCAL";
        // Has the id V-1, with an older time, so the merge meets a row on both sides instead of
        // only new ones.
        local.vaults = {{"V-1", "mine", VaultColor::coral, 0, "2024-01-01T00:00:00.000Z", "2024-01-01T00:00:00.000Z"}};
        local.knownHosts = {{"KH-L", "other.example", 22, "ssh-ed25519", "SHA256:x", "AAAAx", "2024-01-01T00:00:00Z"}};
        test::seedStore(db, local);
        return db;
    }

    std::filesystem::path file_ = dir_ / "file.orrindel";
};

TEST_F(VaultBackupTest, ExportWritesAPrivateFileThatOpensToTheSnapshot) {
    const auto db = localStore();
    const auto exported = dir_ / "out.orrindel";
    // The export must replace a file that is already there, and the result must be private
    // whatever mode the old file had.
    test::writeFileText(exported, "an older export");
    await(VaultBackup::exportToFile(db, exported, test::secret("pw"), now, "laptop", "2.1", test::smallMemKiB));

    EXPECT_EQ(test::modeOf(exported), 0600u);
    const auto envelope = VaultBackup::readEnvelope(exported);
    EXPECT_EQ(envelope.exportedAt, now);
    EXPECT_EQ(envelope.device, "laptop");
    EXPECT_EQ(envelope.appVersion, "2.1");
    EXPECT_EQ(envelope.kdf.memKiB, test::smallMemKiB);
    EXPECT_EQ(VaultFormatCodec::open(envelope, "pw"), test::snapshotOf(db));
    // Temporary files of the atomic write have names that start with a dot, so such a name would
    // mean the write did not tidy up after itself.
    for (const auto& name : test::entriesOf(dir_.path())) EXPECT_NE(name.front(), '.') << "left behind: " << name;
}

TEST_F(VaultBackupTest, PreviewWritesNothingAndApplyWritesThePreviewedPlan) {
    const auto db = localStore();
    // A dump of the whole store, taken before the preview, so a write to any row it covers would
    // be noticed.
    const auto before = test::dumpOf(db);

    const auto preview = await(VaultBackup::previewMerge(file_, test::secret(passphrase), db, now));
    EXPECT_EQ(test::dumpOf(db), before);
    // The preview gives the file's content as it was decoded, with the host still in "V-GONE"; the
    // repair appears in the plan only.
    EXPECT_EQ(preview.imported, fileContent());
    ASSERT_TRUE(preview.plan.importedVault);
    EXPECT_EQ(preview.now, now);

    await(VaultBackup::applyMerge(preview, db));
    const auto after = test::snapshotOf(db);
    const auto imported = std::find_if(after.vaults.begin(), after.vaults.end(),
                                       [](const PayloadVault& vault) { return vault.name == "Imported"; });
    ASSERT_NE(imported, after.vaults.end());
    // The new vault's id is chosen when the plan is made. If applying chose another, the user
    // would get a vault the preview never showed.
    EXPECT_EQ(*imported, *preview.plan.importedVault);  // the id the preview showed
    EXPECT_EQ(after.hosts.size(), 3u);
    EXPECT_EQ(after.installId, "LOCAL");
}

TEST_F(VaultBackupTest, ImportByMergeAnswersThePlanItApplied) {
    // Two empty stores, so that planning starts from the same state in both and the plans can be
    // compared.
    const auto previewed = openStore("previewed");
    const auto merged = openStore("merged");
    const auto preview = await(VaultBackup::previewMerge(file_, test::secret(passphrase), previewed, now));

    const auto plan =
        await(VaultBackup::importFile(file_, test::secret(passphrase), VaultBackup::ImportMode::merge, merged, now));
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->importedVault);
    // Each planning run makes up its own id for the "Imported" vault, so the previewed plan is
    // rewritten to the id of the applied one. The id occurs in five places: the vault itself, the
    // last resolved vault, the last insert, the hosts moved into it and the repairs that record
    // the move. Taking the last entries relies on the created vault being appended after the
    // others.
    auto expected = preview.plan;  // the same plan but for the fresh "Imported" vault id
    const auto& id = plan->importedVault->id;
    expected.importedVault->id = id;
    expected.resolvedVaults.back().id = id;
    expected.inserts.back().id = id;
    for (auto& host : expected.resolvedHosts) {
        // Compares with the untouched preview, since the id in "expected" has already been
        // overwritten above.
        if (host.vaultId == preview.plan.importedVault->id) host.vaultId = id;
    }
    for (auto& repair : expected.referentialRepairs) {
        if (repair.resolution.kind() == ReferentialRepair::Resolution::Kind::reassignedToImportedVault) {
            repair.resolution = ReferentialRepair::Resolution::reassignedToImportedVault(id);
        }
    }
    EXPECT_EQ(*plan, expected);
    EXPECT_EQ(test::snapshotOf(merged).hosts.size(), 3u);
}

TEST_F(VaultBackupTest, AWrongPassphraseOrAMissingFileLeavesTheStoreAlone) {
    const auto db = localStore();
    const auto before = test::dumpOf(db);
    // Caught by hand because the error's value matters, not just its type: a wrong passphrase and
    // a damaged file give the same answer.
    try {
        await(VaultBackup::previewMerge(file_, test::secret("wrong"), db, now));
        FAIL() << "a wrong passphrase opened the file";
    } catch (const VaultFormatCodec::CodecError& error) {
        EXPECT_EQ(error, VaultFormatCodec::CodecError::wrongPassphraseOrCorrupt());
    }
    // Both modes must fail before their first write; for replace, clearing the store before
    // opening the file would lose everything in it.
    for (const auto mode : {VaultBackup::ImportMode::replace, VaultBackup::ImportMode::merge}) {
        EXPECT_THROW(await(VaultBackup::importFile(file_, test::secret("wrong"), mode, db, now)), VaultFormatCodec::CodecError);
        EXPECT_THROW(await(VaultBackup::importFile(dir_ / "missing", test::secret("pw"), mode, db, now)), std::system_error);
    }
    EXPECT_EQ(test::dumpOf(db), before);
}

// Turns the outcome of a read into a number to compare: the code of the system_error, or 0 if
// nothing was thrown. Exceptions of other types pass through and fail the test.
int errnoOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

// The cap is inclusive: with a cap of 4, the four bytes of "1234" are read and the five of "12345"
// give EFBIG.
TEST(CappedFileReadTest, ReadsOnlyARegularFileThatFitsTheCap) {
    fixtures::TempDir dir;
    const auto fits = dir / "fits";
    test::writeFileText(fits, "1234");
    const auto over = dir / "over";
    test::writeFileText(over, "12345");
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readFileBytes(fits, 4), Bytes({'1', '2', '3', '4'}));
    // A FIFO without a writer would block an ordinary open; a device never
    // ends.
    const std::pair<std::filesystem::path, int> refused[] = {
        {over, EFBIG}, {fifo, EINVAL}, {"/dev/zero", EINVAL}, {dir.path(), EISDIR}, {dir / "missing", ENOENT}};
    for (const auto& [path, error] : refused) {
        SCOPED_TRACE(path);
        // The exact code matters: it shows that each path was refused for its own reason, for
        // instance a folder as EISDIR and not as too large.
        EXPECT_EQ(errnoOf([&] { readFileBytes(path, 4); }), error);
    }
}

TEST_F(VaultBackupTest, AFileOverTheCapIsRefusedByItsSizeInEveryWayOfReadingIt) {
    const auto db = localStore();
    const auto before = test::dumpOf(db);
    // Sparse: the size says 300 MiB, the disk holds nothing.
    const auto huge = dir_ / "huge.orrindel";
    test::writeFileText(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), 300 * 1024 * 1024), 0);
    // Guards the test itself. Should the cap ever be raised to 300 MiB or more, this fails first
    // and says why the checks below no longer mean anything.
    ASSERT_GT(std::filesystem::file_size(huge), ExchangeFile::maxFileBytes);

    // EFBIG, not a codec error, shows that the size was the reason for refusal; the file's zero
    // bytes would not decode as an envelope either.
    EXPECT_EQ(errnoOf([&] { VaultBackup::readEnvelope(huge); }), EFBIG);
    EXPECT_EQ(errnoOf([&] { await(VaultBackup::previewMerge(huge, test::secret(passphrase), db, now)); }), EFBIG);
    for (const auto mode : {VaultBackup::ImportMode::replace, VaultBackup::ImportMode::merge}) {
        EXPECT_EQ(errnoOf([&] { await(VaultBackup::importFile(huge, test::secret(passphrase), mode, db, now)); }),
                  EFBIG);
    }
    EXPECT_EQ(test::dumpOf(db), before);
}

// "é" typed precomposed and as "e" followed by a combining accent.
const std::string precomposed = "caf\xC3\xA9 au lait";
const std::string decomposed = "cafe\xCC\x81 au lait";

TEST_F(VaultBackupTest, APassphraseOpensWhateverItsUnicodeForm) {
    // Exported with one form, opened with the other; and a file sealed under
    // the bytes as typed (as before passphrases were normalised) opens with
    // those bytes, in every way of opening a file.
    const auto exported = dir_ / "export.orrindel";
    await(VaultBackup::exportToFile(localStore(), exported, test::secret(decomposed), now, std::nullopt, std::nullopt,
                                    test::smallMemKiB));
    const auto legacy = dir_ / "legacy.orrindel";
    // Sealed through the codec because exportToFile would not use the bytes as typed. Opening
    // therefore cannot rely on the normalised form alone: the exported file needs that form, this
    // one needs the raw bytes.
    writePrivateFileAtomically(legacy, VaultFormatCodec::encodeEnvelope(VaultFormatCodec::seal(
                                           testing::samplePayload(), decomposed, test::smallMemKiB, now, std::nullopt,
                                           std::nullopt)));
    // Holds references, which is fine here because the paths and passphrases outlive the loop.
    struct Case {
        const char* what;
        const std::filesystem::path& file;
        const std::string& passphrase;
    };
    for (const auto& c : {Case{"exported", exported, precomposed}, Case{"legacy", legacy, decomposed}}) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(await(VaultBackup::previewMerge(c.file, test::secret(c.passphrase), openStore(std::string("p-") + c.what),
                                                        now)));
        for (const auto mode : {VaultBackup::ImportMode::replace, VaultBackup::ImportMode::merge}) {
            // A store of its own for each file and mode, such as "exported-m" or "legacy-r", so
            // that rows from an earlier import cannot make the check below pass.
            const auto db = openStore(std::string(c.what) + (mode == VaultBackup::ImportMode::merge ? "-m" : "-r"));
            EXPECT_NO_THROW(await(VaultBackup::importFile(c.file, test::secret(c.passphrase), mode, db, now)));
            EXPECT_FALSE(test::snapshotOf(db).vaults.empty());
        }
    }
}

TEST_F(VaultBackupTest, ApplyRefusesAPreviewTheStoreHasOutgrown) {
    // The three ways in which a store can move on: a row changed, a row added, a row removed. The
    // edit and the deletion hit V-1, which the file also has; the new host key is a row the
    // preview could not have known.
    const std::vector<std::pair<std::string, std::function<void(Connection&)>>> changes{
        {"a row edited after the preview",
         [](Connection& c) { c.execute("UPDATE vault SET updated_at = '2030-01-01T00:00:00.000Z' WHERE id = 'V-1'"); }},
        {"a host key trusted after the preview",
         [](Connection& c) {
             c.execute(
                 "INSERT INTO known_host (id, hostname, port, key_type, fingerprint, public_key, first_seen) "
                 "VALUES ('KH-NEW', 'web.example.org', 22, 'ssh-ed25519', 'SHA256:n', 'AAAAnew', "
                 "'2025-01-01T00:00:00Z')");
         }},
        {"a row deleted after the preview", [](Connection& c) { c.execute("DELETE FROM vault WHERE id = 'V-1'"); }},
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& [name, change] = changes[i];
        SCOPED_TRACE(name);
        // The index gives each case its own store, "changed0" to "changed2", so that one change
        // does not carry over into the next case.
        const auto db = openStore("changed" + std::to_string(i));
        test::seedStore(db, VaultPayload{.vaults = {{"V-1", "mine", VaultColor::coral, 0, "2024-01-01T00:00:00.000Z",
                                                     "2024-01-01T00:00:00.000Z"}}});
        const auto preview = await(VaultBackup::previewMerge(file_, test::secret(passphrase), db, now));
        db.dbQueue()->write(change);
        // Taken after the change, not before the preview: the refusal must keep what was written
        // in between and add nothing.
        const auto before = test::dumpOf(db);
        try {
            await(VaultBackup::applyMerge(preview, db));
            // ADD_FAILURE records the failure and goes on, so the dump is still compared and the
            // remaining cases still run.
            ADD_FAILURE() << "a stale preview was applied";
        } catch (const VaultBackup::StalePreviewError& error) {
            EXPECT_STREQ(error.what(), "the vault changed since the preview — preview the file again");
        }
        EXPECT_EQ(test::dumpOf(db), before);
    }
}

}  // namespace
}  // namespace orrindel
