// vault-writer: one write that changes a vault, run in a process of its own so
// that a test can kill it at any moment, and the vault's state read back.
//
//   vault-writer prepare DIR   makes the vault every run starts from in DIR:
//                              a keyslot under the old password, a database
//                              with vaults, groups, logins, hosts, rules and a
//                              key, and "import.orrindel", another store's
//                              export under the import passphrase
//   vault-writer WRITE DIR     unlocks the vault in DIR and readies WRITE,
//                              prints "ready", waits for one byte on its
//                              standard input, runs WRITE, prints
//                              "done MICROSECONDS" (the write's own time) and
//                              waits for the end of its standard input
//   vault-writer state DIR     prints which password opens the vault and
//                              everything it holds, one sorted line per item,
//                              without ids that runs make afresh or times
//
// WRITE names one of the writes readyWrite() knows. Exit status 0 on
// success, 1 with the reason on standard error otherwise.

#include "../TestVaultCost.hpp"

#include <app/hosts-keys/HostSave.hpp>
#include <app/hosts-keys/KeyFormCheck.hpp>
#include <app/main-window/HostDuplicate.hpp>
#include <app/main-window/SidebarWrites.hpp>

#include <SSHEngine/keys/SSHKeyGenerator.hpp>
#include <vault-format/VaultFormatCodec.hpp>
#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/VaultAccount.hpp>
#include <vault-store/exchange/ExchangeFile.hpp>
#include <vault-store/exchange/VaultAutoBackup.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <VaultCore/SecureBytes.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
namespace fs = std::filesystem;

// prepare creates both the main vault and the scratch vault under the old password, and every
// write unlocks with it. Only password-change brings in the new one.
constexpr std::string_view kOldPassword = "old vault password";
constexpr std::string_view kNewPassword = "new vault password";
constexpr std::string_view kImportPassphrase = "import passphrase";
// Fixed, so runs store the same times. The daily-backup date in readyWrite() is the same day.
constexpr std::string_view kNow = "2030-01-02T03:04:05.000Z";

// The view carries its length, so no terminating zero becomes part of the secret. Shared ownership
// lets a store coroutine hold on to the bytes for as long as it needs them.
std::shared_ptr<const SecureBytes> secret(std::string_view text) {
    return std::make_shared<const SecureBytes>(
        ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Runs a store awaitable to its end on this thread.
template <class T>
T finish(asio::awaitable<T> work) {
    asio::io_context io;
    // The context is local, so run() returns only when the coroutine has ended and no work is
    // left. The future is then ready and get() does not wait. An exception thrown in the coroutine
    // comes out of get() and reaches the catch in main().
    auto result = asio::co_spawn(io, std::move(work), asio::use_future);
    io.run();
    return result.get();
}

// Takes the record by value because it overwrites both times before storing it. Callers can
// therefore leave createdAt and updatedAt empty.
template <class R>
void insert(const VaultDatabase& database, R record) {
    record.createdAt = std::string(kNow);
    record.updatedAt = std::string(kNow);
    database.dbQueue()->write([&record](Connection& db) { insertRecord(db, record); });
}

HostRecord host(std::string id, std::string vaultId, std::optional<std::string> groupId, std::string label) {
    HostRecord record;
    record.id = std::move(id);
    record.vaultId = std::move(vaultId);
    record.groupId = std::move(groupId);
    record.label = std::move(label);
    // Reads record.label, not label, which has just been moved from. A host labelled "web" gets
    // the address "web.example".
    record.address = record.label + ".example";
    record.port = 22;
    return record;
}

ForwardingRuleRecord rule(std::string id, std::string hostId, std::int64_t bindPort) {
    return ForwardingRuleRecord{std::move(id), std::move(hostId), ForwardingType::local, "127.0.0.1", bindPort,
                                "db",          80,                true,                  "",          ""};
}

// Makes new key material on each call, which is why the state query for keys prints only whether
// both halves are non-empty. The name goes to the generator before it is moved into the record.
KeyRecord generatedKey(std::string id, std::string name) {
    const auto key = SSHKeyGenerator::generate(SSHKeyGenerator::Kind::ed25519, name);
    KeyRecord record;
    record.id = std::move(id);
    record.name = std::move(name);
    record.type = KeyType::ed25519;
    record.privatePem = key.privatePEM;
    record.publicLine = key.publicLine;
    record.passphrasePolicy = PassphrasePolicy::none;
    return record;
}

// Work/Servers/Web/Edge with "web" (its own login and two rules) in Web and
// "db" at the top; Home with "nas"; one key used by web's login.
void fillStore(const VaultDatabase& database) {
    // Rows go in with parents first: vaults, then groups from the outermost inwards, the key
    // before the login that uses it, and hosts before their rules. Each reference then points at a
    // row already stored.
    insert(database, VaultRecord{"V1", "Work", VaultColor::purple, 0, "", ""});
    insert(database, VaultRecord{"V2", "Home", VaultColor::blue, 1, "", ""});
    insert(database, HostGroupRecord{"G1", "V1", std::nullopt, "Servers", 0, "", ""});
    insert(database, HostGroupRecord{"G2", "V1", "G1", "Web", 0, "", ""});
    insert(database, HostGroupRecord{"G3", "V1", "G2", "Edge", 0, "", ""});
    insert(database, generatedKey("K1", "deploy key"));
    insert(database, IdentityRecord{"I1", "deploy", "deploy", AuthMethod::key, "K1", std::nullopt, "", ""});
    HostRecord web = host("H1", "V1", "G2", "web");
    // Ties web to I1 and through it to K1, so the chain from host to login to key is there for
    // duplicate-host and delete-host to act on.
    web.identityId = "I1";
    insert(database, web);
    insert(database, host("H2", "V1", std::nullopt, "db"));
    insert(database, host("H3", "V2", std::nullopt, "nas"));
    insert(database, rule("R1", "H1", 8080));
    insert(database, rule("R2", "H1", 8081));
}

// Another store's export: a vault of its own and a host with a rule.
void writeImportFile(const fs::path& directory) {
    const fs::path scratch = directory / "scratch";
    {
        // The export needs a store of its own, built in a directory below the target. Its ids (V9,
        // H9, R9) do not clash with those of fillStore(), so imported rows can be told from the
        // prepared ones.
        VaultDatabase other = VaultAccount::create(kOldPassword, scratch, test::testVaultMemKiB, false);
        insert(other, VaultRecord{"V9", "Lab", VaultColor::green, 0, "", ""});
        insert(other, host("H9", "V9", std::nullopt, "lab-router"));
        insert(other, rule("R9", "H9", 9090));
        // The file is sealed under the import passphrase, not the scratch vault's password, so
        // both import writes have to pass kImportPassphrase.
        finish(VaultBackup::exportToFile(other, directory / "import.orrindel", secret(kImportPassphrase),
                                         std::string(kNow), std::nullopt, std::nullopt, test::testVaultMemKiB));
    }
    // Comes after the inner block, whose end destroys the database object, so the store is no
    // longer held when its directory is deleted.
    fs::remove_all(scratch);
}

// The write a run makes, readied up to its last step: it gets the open store.
using Write = std::function<void(VaultDatabase&, const fs::path&)>;

std::vector<HostRecord> storedHosts(const VaultDatabase& database) {
    return database.dbQueue()->read([](Connection& db) { return fetchAllRecords<HostRecord>(db); });
}

// Work done here, outside the returned function, happens before "ready" and is not timed. The
// returned functions capture what they need by value, because this call's locals are gone when
// they run. A failure while readying throws, so the process ends without printing "ready".
Write readyWrite(const std::string& name, VaultDatabase& database, const fs::path& directory) {
    if (name == "host-save") {
        // A new host with a new login and three rules.
        HostSavePlan plan;
        plan.loginWrite = HostSavePlan::LoginWrite::insert;
        plan.login = IdentityRecord{"I7", "cache login", "cache", AuthMethod::password, std::nullopt, "pw", "", ""};
        plan.host = host("H7", "V1", "G1", "cache");
        // Has to equal the id of plan.login above, since the host refers to the login inserted by
        // the same plan.
        plan.host.identityId = "I7";
        plan.newHost = true;
        // Gives R70, R71 and R72 on ports 7000, 7001 and 7002.
        for (int i = 0; i < 3; ++i) plan.rules.push_back(rule("R7" + std::to_string(i), "H7", 7000 + i));
        plan.now = std::string(kNow);
        return [plan](VaultDatabase& db, const fs::path&) {
            // Login, host and rules all go through a single write() call on the queue, not one
            // call per row.
            db.dbQueue()->write([&plan](Connection& connection) { applyHostSave(connection, plan); });
        };
    }
    if (name == "key-import" || name == "key-generation") {
        KeyRecord record = generatedKey("K7", "new key");
        if (name == "key-import") {
            // The generated key serves only as PEM text to feed the form check. The record that
            // the check returns then replaces it whole, and a rejected key ends the run with the
            // form's own message.
            KeyFormCheck check = checkKeyForm(KeyFormInput{std::nullopt, "imported key", record.privatePem, "", "", ""});
            if (!check.record) throw std::runtime_error(check.error.toStdString());
            record = std::move(*check.record);
        }
        return [record](VaultDatabase& db, const fs::path&) {
            finish(db.repository<KeyRecord>().insert(record, asio::use_awaitable));
        };
    }
    if (name == "duplicate-host") {
        const auto hosts = storedHosts(database);
        const auto identities = database.dbQueue()->read([](Connection& db) { return fetchAllRecords<IdentityRecord>(db); });
        const auto web = std::find_if(hosts.begin(), hosts.end(), [](const HostRecord& h) { return h.id == "H1"; });
        // The plan is worked out from rows read before "ready", which leaves only writing the
        // duplicate to the timed part.
        HostDuplicate duplicate = planHostDuplicate(*web, hosts, identities);
        return [duplicate](VaultDatabase& db, const fs::path&) { finish(writeHostDuplicate(db, duplicate)); };
    }
    if (name == "delete-group") {
        // Lists Edge before Web, the group that contains it. G1 is Servers, the parent of Web.
        return [](VaultDatabase& db, const fs::path&) { finish(removeGroupTree(db, {"G3", "G2"}, "G1")); };
    }
    if (name == "move-group") {
        // Moves Web from Work to the top level of Home. Edge lies under Web and the host web is in
        // it, and the state prints the vault of each, so a group and its contents ending up in
        // different vaults would show.
        return [](VaultDatabase& db, const fs::path&) { finish(moveGroupTo(db, "G2", "V2", std::nullopt)); };
    }
    if (name == "rename-host") {
        return [](VaultDatabase& db, const fs::path&) { finish(renameHost(db, "H1", "web renamed")); };
    }
    if (name == "delete-host") {
        // H1 has two rules. A rule left without its host would print as "rule of -", because the
        // state query keeps rules that match no host.
        return [](VaultDatabase& db, const fs::path&) { finish(removeHost(db, "H1")); };
    }
    if (name == "password-change") {
        return [](VaultDatabase&, const fs::path& dir) {
            // Works on the directory and not on the open database. A false result is turned into
            // an exception, so "done" is never printed for a password that was not changed.
            if (!VaultAccount::changePassword(kOldPassword, kNewPassword, dir, test::testVaultMemKiB, false)) {
                throw std::runtime_error("the old password did not open the keyslot");
            }
        };
    }
    if (name == "replace-import") {
        return [](VaultDatabase& db, const fs::path& dir) {
            // Opening the file is part of the timed write here, whereas merge-apply reads it
            // before "ready".
            finish(VaultBackup::importFile(dir / "import.orrindel", secret(kImportPassphrase),
                                           VaultBackup::ImportMode::replace, db, std::string(kNow)));
        };
    }
    if (name == "merge-apply") {
        // std::function copies its target, so the preview sits behind a shared pointer and the
        // copies share one object.
        auto preview = std::make_shared<VaultBackup::MergePreview>(finish(VaultBackup::previewMerge(
            directory / "import.orrindel", secret(kImportPassphrase), database, std::string(kNow))));
        return [preview](VaultDatabase& db, const fs::path&) { finish(VaultBackup::applyMerge(*preview, db)); };
    }
    if (name == "daily-backup") {
        return [](VaultDatabase& db, const fs::path& dir) {
            const auto date = std::chrono::sys_days(std::chrono::year(2030) / 1 / 2);
            // A false result means that no backup was made, which would leave nothing to test, so
            // it counts as an error.
            if (!finish(VaultAutoBackup::runIfNeeded(db, secret(kOldPassword), dir / "backups", date,
                                                     test::testVaultMemKiB))) {
                throw std::runtime_error("no backup was written");
            }
        };
    }
    throw std::runtime_error("unknown write " + name);
}

void run(const std::string& name, const fs::path& directory) {
    auto database = VaultAccount::unlock(kOldPassword, directory);
    if (!database) throw std::runtime_error("the old password does not open the vault");
    const Write write = readyWrite(name, *database, directory);
    // std::endl flushes, so a test reading through a pipe sees the line at once and not when a
    // buffer fills.
    std::cout << "ready" << std::endl;
    char go = 0;
    // If the input ends before a byte arrives, the run stops without writing and still exits with
    // status 0.
    if (::read(STDIN_FILENO, &go, 1) != 1) return;
    const auto start = std::chrono::steady_clock::now();
    write(*database, directory);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "done " << took.count() << std::endl;
    // Keeps the process and its open database alive after the write, so a test can also kill it at
    // this point. Further bytes are ignored; end of input or a read error ends the loop.
    while (::read(STDIN_FILENO, &go, 1) > 0) {
    }
}

// Every row as a line naming what it refers to by name, not by id.
constexpr const char* kStateQueries[] = {
    "SELECT 'vault ' || name || ' ' || color FROM vault",
    "SELECT 'group ' || g.name || ' in ' || v.name || ' under ' || coalesce(p.name, '-')"
    " FROM host_group g JOIN vault v ON v.id = g.vault_id LEFT JOIN host_group p ON p.id = g.parent_id",
    "SELECT 'key ' || name || ' ' || type || ' ' || (length(private_pem) > 0) || (length(public_line) > 0) FROM key",
    "SELECT 'login ' || i.label || ' ' || i.username || ' ' || coalesce(i.password, '-') || ' ' || i.auth_method"
    " || ' key ' || coalesce(k.name, '-') FROM identity i LEFT JOIN key k ON k.id = i.key_id",
    "SELECT 'host ' || h.label || ' ' || h.address || ':' || h.port || ' in ' || v.name || '/' || coalesce(g.name, '-')"
    " || ' login ' || coalesce(i.label, '-') FROM host h JOIN vault v ON v.id = h.vault_id"
    " LEFT JOIN host_group g ON g.id = h.group_id LEFT JOIN identity i ON i.id = h.identity_id",
    "SELECT 'rule of ' || coalesce(h.label, '-') || ' ' || r.type || ' ' || r.bind_addr || ':' || r.bind_port || ' to '"
    " || coalesce(r.dest_addr, '-') || ':' || coalesce(r.dest_port, '-') FROM forwarding_rule r"
    " LEFT JOIN host h ON h.id = r.host_id",
    "SELECT 'known host ' || hostname || ':' || port || ' ' || key_type FROM known_host",
    "SELECT 'tombstone ' || entity || ' ' || id FROM tombstone",
};

void printState(const fs::path& directory) {
    std::optional<VaultDatabase> database;
    std::string opensWith = "none";
    // Tries the old password first, then the new. If neither opens the vault, database stays
    // empty, the first line reads "password none" and no rows are listed.
    if ((database = VaultAccount::unlock(kOldPassword, directory))) {
        opensWith = "old";
    } else if ((database = VaultAccount::unlock(kNewPassword, directory))) {
        opensWith = "new";
    }
    std::vector<std::string> lines{"password " + opensWith};
    if (database) {
        database->dbQueue()->read([&lines](Connection& db) {
            for (const char* query : kStateQueries) {
                db.forEachRow(query, {}, [&lines](const Row& row) { lines.push_back(row.text(0)); });
            }
        });
    }
    // The day's backup, opened with the password that opens the vault.
    const fs::path backups = directory / "backups";
    if (fs::exists(backups)) {
        for (const auto& entry : fs::directory_iterator(backups)) {
            const std::string file = entry.path().filename().string();
            if (!file.starts_with("auto-")) continue;
            // Opening the backup checks that it can be read, not just that it exists. An exception
            // here ends the command before any line is printed, since printing comes last.
            const auto payload = VaultFormatCodec::open(ExchangeFile::readEnvelope(entry.path()),
                                                        opensWith == "new" ? kNewPassword : kOldPassword);
            lines.push_back("backup " + file + " with " + std::to_string(payload.hosts.size()) + " hosts");
        }
    }
    // Sorting makes the output independent of row and directory order. It starts at the second
    // line to keep the password line on top; that line is always present, so begin() + 1 is valid.
    std::sort(lines.begin() + 1, lines.end());
    for (const auto& line : lines) std::cout << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vault-writer prepare|state|WRITE DIR\n";
        return 1;
    }
    const std::string command = argv[1];
    const fs::path directory = argv[2];
    try {
        if (command == "prepare") {
            const VaultDatabase database =
                VaultAccount::create(kOldPassword, directory, test::testVaultMemKiB, test::testVaultCalibrated);
            fillStore(database);
            writeImportFile(directory);
        } else if (command == "state") {
            printState(directory);
        } else {
            // Any other word is taken as the name of a write, so a mistyped command is reported by
            // readyWrite(), after the vault has been unlocked.
            run(command, directory);
        }
    } catch (const std::exception& error) {
        std::cerr << "vault-writer " << command << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
