// Export and import of a large vault through an exchange file: the snapshot,
// one Argon2id derivation at the default 64 MiB, sealing, the atomic write,
// and the replace and merge imports in one write transaction each. Each
// figure is set against the two-second budget an export or import may take.

#include <vault-store/RowOperations.hpp>
#include <vault-store/TombstoneRepository.hpp>
#include <vault-store/VaultDatabase.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <vault-format/VaultFormat.hpp>

#include <VaultCore/Crypto.hpp>
#include <VaultCore/Kdf.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

constexpr int vaultCount = 10;
constexpr int groupCount = 1'000;
constexpr int keyCount = 2'000;
constexpr int identityCount = 2'000;
constexpr int hostCount = 10'000;
constexpr int ruleCount = 20'000;
constexpr double budgetMs = 2'000;

const std::string stamp = "2025-01-02T09:05:03.007Z";
const std::string passphrase = "correct horse battery staple";
const std::string now = "2025-01-02T09:05:03Z";

template <class T>
T await(asio::awaitable<T> operation) {
    asio::io_context io;
    auto result = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.run();
    return result.get();
}

template <class Work>
double millisecondsOf(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string numbered(const char* prefix, int index) { return prefix + std::to_string(index); }

void fill(const VaultDatabase& db) {
    db.dbQueue()->write([](Connection& c) {
        for (int i = 0; i < vaultCount; ++i) {
            insertRecord(c, VaultRecord{numbered("vault-", i), "Vault", VaultColor::blue, i, stamp, stamp});
        }
        for (int i = 0; i < groupCount; ++i) {
            std::optional<std::string> parent;
            if (i % 10 != 0) parent = numbered("group-", i - i % 10);
            insertRecord(c, HostGroupRecord{numbered("group-", i), numbered("vault-", i / 10 % vaultCount), parent,
                                            "Group", i, stamp, stamp});
        }
        for (int i = 0; i < keyCount; ++i) {
            insertRecord(c, KeyRecord{numbered("key-", i), "deploy key", KeyType::ed25519,
                                      "-----BEGIN OPENSSH PRIVATE KEY-----\n" + std::string(350, 'k') +
                                          "\n-----END OPENSSH PRIVATE KEY-----\n",
                                      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI" + std::string(40, 'p'), std::nullopt,
                                      PassphrasePolicy::none, std::nullopt, stamp, stamp});
        }
        for (int i = 0; i < identityCount; ++i) {
            insertRecord(c, IdentityRecord{numbered("identity-", i), "login", "deploy", AuthMethod::key,
                                           numbered("key-", i), std::nullopt, stamp, stamp});
        }
        for (int i = 0; i < hostCount; ++i) {
            const int group = i % groupCount;
            insertRecord(c, HostRecord{numbered("host-", i),
                                       numbered("vault-", group / 10 % vaultCount),
                                       numbered("Server ", i),
                                       ConnType::ssh,
                                       numbered("host-", i) + ".example.org",
                                       22,
                                       numbered("identity-", i % identityCount),
                                       i % 50 == 0 ? std::nullopt : std::optional(numbered("host-", i - i % 50)),
                                       numbered("group-", group),
                                       "",
                                       {"prod", "web"},
                                       i,
                                       stamp,
                                       stamp});
        }
        for (int i = 0; i < ruleCount; ++i) {
            insertRecord(c, ForwardingRuleRecord{numbered("rule-", i), numbered("host-", i % hostCount),
                                                 ForwardingType::local, "127.0.0.1", 10'000 + i % 50'000,
                                                 std::string("db.internal"), 5432, i % 2 == 0, stamp, stamp});
        }
    });
}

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
    fill(source);
    const auto secret = std::make_shared<const SecureBytes>(
        ByteView(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()));

    const Bytes salt = Crypto::random(Kdf::saltLength);
    const double derivation = millisecondsOf([&] {
        const Bytes password(passphrase.begin(), passphrase.end());
        if (!Kdf::derive(password, salt, Kdf::iterations, memKiB * 1024, Kdf::keyLength)) std::abort();
    });
    const double exportMs = millisecondsOf(
        [&] { await(VaultBackup::exportToFile(source, file, secret, now, std::nullopt, std::nullopt, memKiB)); });
    const auto fileSize = std::filesystem::file_size(file);

    const auto replaced = freshStore(folder / "replaced.db", key);
    const double replaceEmpty = millisecondsOf(
        [&] { await(VaultBackup::importFile(file, secret, VaultBackup::ImportMode::replace, replaced, now)); });
    const double replaceFull = millisecondsOf(
        [&] { await(VaultBackup::importFile(file, secret, VaultBackup::ImportMode::replace, replaced, now)); });

    const auto merged = freshStore(folder / "merged.db", key);
    VaultBackup::MergePreview preview;
    const double previewEmpty =
        millisecondsOf([&] { preview = await(VaultBackup::previewMerge(file, secret, merged, now)); });
    const double applyEmpty = millisecondsOf([&] { await(VaultBackup::applyMerge(preview, merged)); });
    const double previewSame =
        millisecondsOf([&] { preview = await(VaultBackup::previewMerge(file, secret, source, now)); });
    const double applySame = millisecondsOf([&] { await(VaultBackup::applyMerge(preview, source)); });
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
    ratioLine("exchange-merge", previewEmpty + applyEmpty);
    return 0;
}
