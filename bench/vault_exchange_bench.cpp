// Export and import of a large vault through an exchange file: the snapshot,
// one Argon2id derivation at the default 64 MiB, sealing, the atomic write,
// and the replace and merge imports in one write transaction each. Each
// figure is set against the two-second budget an export or import may take.

#include "ExchangeBenchSupport.hpp"

#include <vault-store/VaultDatabase.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <vault-format/VaultFormat.hpp>

#include <VaultCore/Crypto.hpp>
#include <VaultCore/Kdf.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace orrindel;
using namespace orrindel::bench;

// Divisor of the ratio lines: an export of 500 ms prints ratio=0.25, and a ratio above 1 means the
// step went over the budget.
constexpr double budgetMs = 2'000;

const std::string passphrase = "correct horse battery staple";
const std::string now = "2025-01-02T09:05:03Z";

// Deletes a database left at `path` before opening it, so the store doesn't begin with rows from
// an earlier file. remove() accepts a path that does not exist.
VaultDatabase freshStore(const std::filesystem::path& path, const SecureBytes& key) {
    std::filesystem::remove(path);
    return VaultDatabase(path, key);
}

void report(const char* name, double ms) { std::printf("%-38s %10.1f ms\n", name, ms); }

void ratioLine(const char* name, double ms) {
    std::printf("ratio %s ours=%.1f reference=%.1f unit=ms ratio=%.2f better=lower\n", name, ms, budgetMs,
                ms / budgetMs);
}

}  // namespace

int main() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable string, and
    // `folder` may be built from it only afterwards.
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "vault-exchange-bench-XXXXXX").string();
    if (mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder(folderTemplate);
    const SecureBytes key = Crypto::randomKey(32);
    const auto file = folder / "export.orrindel";
    constexpr auto memKiB = VaultFormat::defaultMemKiB;

    const auto source = freshStore(folder / "source.db", key);
    fillLargeVault(source);
    const auto secret = std::make_shared<const SecureBytes>(
        ByteView(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()));

    // Timed on its own with the same memory cost the export gets, so the derivation's share of the
    // export can be read off. The cost is converted from KiB to bytes: 65536 KiB becomes 67108864.
    // A failed derivation aborts rather than report a meaningless figure.
    const Bytes salt = Crypto::random(Kdf::saltLength);
    const double derivation = millisecondsOf([&] {
        const Bytes password(passphrase.begin(), passphrase.end());
        if (!Kdf::derive(password, salt, Kdf::iterations, memKiB * 1024, Kdf::keyLength)) std::abort();
    });
    const double exportMs = millisecondsOf(
        [&] { await(VaultBackup::exportToFile(source, file, secret, now, std::nullopt, std::nullopt, memKiB)); });
    const auto fileSize = std::filesystem::file_size(file);

    // The order of the two imports matters: the first finds the store empty, the second finds what
    // the first wrote.
    const auto replaced = freshStore(folder / "replaced.db", key);
    const double replaceEmpty = millisecondsOf(
        [&] { await(VaultBackup::importFile(file, secret, VaultBackup::ImportMode::replace, replaced, now)); });
    const double replaceFull = millisecondsOf(
        [&] { await(VaultBackup::importFile(file, secret, VaultBackup::ImportMode::replace, replaced, now)); });

    // The preview computed here is what applyMerge writes, so each apply must follow its own
    // preview, against the same store.
    const auto merged = freshStore(folder / "merged.db", key);
    VaultBackup::MergePreview preview;
    const double previewEmpty =
        millisecondsOf([&] { preview = await(VaultBackup::previewMerge(file, secret, merged, now)); });
    const double applyEmpty = millisecondsOf([&] { await(VaultBackup::applyMerge(preview, merged)); });
    // The file was exported from `source`, so merging it back meets entries that are already
    // there.
    const double previewSame =
        millisecondsOf([&] { preview = await(VaultBackup::previewMerge(file, secret, source, now)); });
    const double applySame = millisecondsOf([&] { await(VaultBackup::applyMerge(preview, source)); });
    // The figures and the file size are held in locals by now, so the folder can go before they
    // are printed.
    std::filesystem::remove_all(folder);

    std::printf("vault exchange: %d vaults, %d groups, %d keys, %d logins, %d hosts, %d rules; Argon2id %lld KiB\n",
                vaultCount, groupCount, keyCount, identityCount, hostCount, ruleCount, static_cast<long long>(memKiB));
    std::printf("%-38s %10.1f MB\n", "exchange file size", static_cast<double>(fileSize) / 1e6);
    report("Argon2id derivation alone", derivation);
    report("export (snapshot, seal, write)", exportMs);
    report("replace into an empty store", replaceEmpty);
    report("replace a store of the same size", replaceFull);
    report("merge preview, empty store", previewEmpty);
    report("merge apply, empty store (inserts)", applyEmpty);
    report("merge preview, same store", previewSame);
    report("merge apply, same store (all skipped)", applySame);
    ratioLine("exchange-export", exportMs);
    ratioLine("exchange-replace", replaceFull);
    // A merge import needs both steps, so their times are added: 900 ms and 300 ms give 1200 ms, a
    // ratio of 0.60.
    ratioLine("exchange-merge", previewEmpty + applyEmpty);
    return 0;
}
