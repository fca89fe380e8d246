// prepare-test-vault: makes a vault on disk for end-to-end runs of the real
// application (started with tests/app/tools/unlocked-app.sh).
//
//   prepare-test-vault --home DIR --password TEXT [--contents FILE]
//
// DIR is the home folder the application will run with (HOME=DIR,
// XDG_DATA_HOME=DIR/.local/share, XDG_CONFIG_HOME=DIR/.config). The program
// creates the vault in DIR/.local/share/Orrindel — a keyslot sealed under
// TEXT at the cheapest cost a keyslot may name (unlocking takes
// microseconds), and the database — fills the database from the contents, writes
// their preferences to DIR/.config/Orrindel/Orrindel.conf and prints the
// support folder. A folder that already holds a vault is refused.
//
// The contents are JSON (FILE, or "-" for standard input); every list is optional
// and unknown keys are errors. Field names are the records' own:
//
//   {
//     "vaults":     [{"id", "name", "color" ("purple"…"gray"), "sortOrder"}],
//     "groups":     [{"id", "vaultId", "parentId", "name", "sortOrder"}],
//     "keys":       [{"id", "name", "privateKeyFile", "passphrase", "passphrasePolicy",
//                     "certificateFile"}],
//     "identities": [{"id", "label", "username", "authMethod" ("password", "key",
//                     "prompt"), "keyId", "password"}],
//     "hosts":      [{"id", "vaultId", "groupId", "label", "connType" ("ssh", "telnet",
//                     "localshell"), "address", "port", "identityId", "jumpHostId",
//                     "initialCommands", "tags", "sortOrder"}],
//     "forwardingRules": [{"id", "hostId", "type" ("local", "remote", "dynamic"),
//                     "bindAddr", "bindPort", "destAddr", "destPort", "enabled"}],
//     "knownHosts": [{"hostname", "port", "publicKeyFile"} or
//                    {"hostname", "port", "keyType", "publicKey"}],
//     "preferences": {"themeID", "collapsedVaults", "collapsedGroups",
//                     "autoBackupEnabled", "terminalFontSize", "terminalScrollback"}
//   }
//
// Defaults: a fresh upper-case UUID for a missing "id"; "sortOrder" 0;
// vault "color" "purple"; host "connType" "ssh", "port" 22, "address" "";
// identity "authMethod" "password"; rule "enabled" true. A key is read from
// an OpenSSH private key file (made by ssh-keygen); its public line from the
// file beside it with ".pub" added, its type from that line, and
// "passphrasePolicy" is "stored" when a passphrase is given, else "none". A
// known host's key comes from an OpenSSH public key line (a host key's .pub
// file): its first word is the key type, its second the key in Base64; the
// fingerprint is worked out. Records are written parents first, whatever
// their order in the contents; a reference to nothing fails the run.

#include "../TestVaultCost.hpp"

#include <app/platform/Preferences.hpp>

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/VaultAccount.hpp>
#include <vault-store/VaultClock.hpp>

#include <VaultCore/Base64.hpp>
#include <VaultCore/FileBytes.hpp>
#include <VaultCore/Uuid.hpp>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
using json = nlohmann::json;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One object of the contents, read field by field; what is left unread is an error.
class Fields {
public:
    Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) fail("is not an object");
        for (const auto& item : object_.items()) unread_.insert(item.key());
    }

    std::string text(const char* key, std::string fallback) { return take<std::string>(key).value_or(fallback); }
    std::string requiredText(const char* key) {
        auto value = take<std::string>(key);
        if (!value) fail(std::string("needs \"") + key + "\"");
        return *value;
    }
    std::optional<std::string> optionalText(const char* key) { return take<std::string>(key); }
    std::int64_t integer(const char* key, std::int64_t fallback) { return take<std::int64_t>(key).value_or(fallback); }
    std::optional<std::int64_t> optionalInteger(const char* key) { return take<std::int64_t>(key); }
    bool boolean(const char* key, bool fallback) { return take<bool>(key).value_or(fallback); }
    std::vector<std::string> texts(const char* key) {
        return take<std::vector<std::string>>(key).value_or(std::vector<std::string>{});
    }
    std::string id() { return text("id", newUuidText()); }

    template <RawTextEnum E>
    E choice(const char* key, E fallback) {
        const auto raw = take<std::string>(key);
        if (!raw) return fallback;
        const auto value = fromRawValue<E>(*raw);
        if (!value) fail(std::string("has an unknown \"") + key + "\": " + *raw);
        return *value;
    }

    void done() {
        if (!unread_.empty()) fail("has an unknown key \"" + *unread_.begin() + "\"");
    }

    [[noreturn]] void fail(const std::string& what) const { throw UsageError(where_ + " " + what); }

private:
    template <class T>
    std::optional<T> take(const char* key) {
        unread_.erase(key);
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) return std::nullopt;
        try {
            return found->get<T>();
        } catch (const json::exception&) {
            fail(std::string("has a \"") + key + "\" of the wrong type");
        }
    }

    const json& object_;
    std::string where_;
    std::set<std::string> unread_;
};

std::string readText(const std::filesystem::path& path) {
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

KeyType keyTypeOfPublicLine(const std::string& line, Fields& fields) {
    const auto tokens = words(line);
    const std::string type = tokens.empty() ? "" : tokens.front();
    if (type == "ssh-ed25519") return KeyType::ed25519;
    if (type == "ecdsa-sha2-nistp256") return KeyType::ecdsaP256;
    if (type == "ecdsa-sha2-nistp384") return KeyType::ecdsaP384;
    if (type == "ecdsa-sha2-nistp521") return KeyType::ecdsaP521;
    if (type == "ssh-rsa") return KeyType::rsa4096;
    fields.fail("has a public key of an unknown type: " + type);
}

// Writes the records in an order the references allow: a record waits until
// what it names is written. A round that writes nothing leaves a reference
// to nothing (or a loop): the run fails.
template <class R>
void insertInOrder(Connection& db, std::vector<R> records, std::set<std::string>& written,
                   const std::function<std::optional<std::string>(const R&)>& dependsOn, const char* what) {
    while (!records.empty()) {
        std::vector<R> waiting;
        for (R& record : records) {
            const auto needed = dependsOn(record);
            if (needed && !written.contains(*needed)) {
                waiting.push_back(std::move(record));
                continue;
            }
            insertRecord(db, record);
            written.insert(record.id);
        }
        if (waiting.size() == records.size()) {
            throw UsageError(std::string(what) + " \"" + waiting.front().id + "\" names something that is not there");
        }
        records = std::move(waiting);
    }
}

struct PreferencesContents {
    std::optional<std::string> themeID;
    std::optional<std::vector<std::string>> collapsedVaults;
    std::optional<std::vector<std::string>> collapsedGroups;
    std::optional<bool> autoBackupEnabled;
    std::optional<std::int64_t> terminalFontSize;
    std::optional<std::int64_t> terminalScrollback;
};

struct Contents {
    std::vector<VaultRecord> vaults;
    std::vector<HostGroupRecord> groups;
    std::vector<KeyRecord> keys;
    std::vector<IdentityRecord> identities;
    std::vector<HostRecord> hosts;
    std::vector<ForwardingRuleRecord> rules;
    std::vector<KnownHostRecord> knownHosts;
    std::optional<PreferencesContents> preferences;
};

const json& listIn(const json& contents, const char* key) {
    static const json empty = json::array();
    const auto found = contents.find(key);
    if (found == contents.end() || found->is_null()) return empty;
    if (!found->is_array()) throw UsageError(std::string("\"") + key + "\" is not a list");
    return *found;
}

Contents readContents(const json& contents, const std::string& stamp) {
    if (!contents.is_object()) throw UsageError("the contents are not a JSON object");
    static const std::set<std::string> entries{"vaults",          "groups",     "keys",       "identities", "hosts",
                                             "forwardingRules", "knownHosts", "preferences"};
    for (const auto& item : contents.items()) {
        if (!entries.contains(item.key())) throw UsageError("the contents have an unknown entry \"" + item.key() + "\"");
    }
    Contents out;
    int n = 0;
    for (const json& item : listIn(contents, "vaults")) {
        Fields f(item, "vault " + std::to_string(n++));
        out.vaults.push_back({f.id(), f.text("name", "Vault"), f.choice("color", VaultColor::purple),
                              f.integer("sortOrder", 0), stamp, stamp});
        f.done();
    }
    n = 0;
    for (const json& item : listIn(contents, "groups")) {
        Fields f(item, "group " + std::to_string(n++));
        out.groups.push_back({f.id(), f.requiredText("vaultId"), f.optionalText("parentId"), f.text("name", "Group"),
                              f.integer("sortOrder", 0), stamp, stamp});
        f.done();
    }
    n = 0;
    for (const json& item : listIn(contents, "keys")) {
        Fields f(item, "key " + std::to_string(n++));
        KeyRecord key;
        key.id = f.id();
        key.name = f.text("name", "key");
        const std::filesystem::path file = f.requiredText("privateKeyFile");
        key.privatePem = readText(file);
        key.publicLine = readText(file.string() + ".pub");
        while (!key.publicLine.empty() && (key.publicLine.back() == '\n' || key.publicLine.back() == '\r')) {
            key.publicLine.pop_back();
        }
        key.type = keyTypeOfPublicLine(key.publicLine, f);
        key.passphrase = f.optionalText("passphrase");
        key.passphrasePolicy =
            f.choice("passphrasePolicy", key.passphrase ? PassphrasePolicy::stored : PassphrasePolicy::none);
        if (const auto certificate = f.optionalText("certificateFile")) key.certificate = readText(*certificate);
        key.createdAt = key.updatedAt = stamp;
        out.keys.push_back(std::move(key));
        f.done();
    }
    n = 0;
    for (const json& item : listIn(contents, "identities")) {
        Fields f(item, "identity " + std::to_string(n++));
        IdentityRecord identity;
        identity.id = f.id();
        identity.label = f.text("label", "login");
        identity.username = f.text("username", "");
        identity.authMethod = f.choice("authMethod", AuthMethod::password);
        identity.keyId = f.optionalText("keyId");
        identity.password = f.optionalText("password");
        identity.createdAt = identity.updatedAt = stamp;
        out.identities.push_back(std::move(identity));
        f.done();
    }
    n = 0;
    for (const json& item : listIn(contents, "hosts")) {
        Fields f(item, "host " + std::to_string(n++));
        HostRecord host;
        host.id = f.id();
        host.vaultId = f.requiredText("vaultId");
        host.groupId = f.optionalText("groupId");
        host.label = f.text("label", "host");
        host.connType = f.choice("connType", ConnType::ssh);
        host.address = f.text("address", "");
        host.port = f.integer("port", 22);
        host.identityId = f.optionalText("identityId");
        host.jumpHostId = f.optionalText("jumpHostId");
        host.initialCommands = f.text("initialCommands", "");
        host.tags = f.texts("tags");
        host.sortOrder = f.integer("sortOrder", 0);
        host.createdAt = host.updatedAt = stamp;
        out.hosts.push_back(std::move(host));
        f.done();
    }
    n = 0;
    for (const json& item : listIn(contents, "forwardingRules")) {
        Fields f(item, "forwarding rule " + std::to_string(n++));
        ForwardingRuleRecord rule;
        rule.id = f.id();
        rule.hostId = f.requiredText("hostId");
        rule.type = f.choice("type", ForwardingType::local);
        rule.bindAddr = f.text("bindAddr", "127.0.0.1");
        rule.bindPort = f.integer("bindPort", 0);
        rule.destAddr = f.optionalText("destAddr");
        rule.destPort = f.optionalInteger("destPort");
        rule.enabled = f.boolean("enabled", true);
        rule.createdAt = rule.updatedAt = stamp;
        out.rules.push_back(std::move(rule));
        f.done();
    }
    n = 0;
    for (const json& item : listIn(contents, "knownHosts")) {
        Fields f(item, "known host " + std::to_string(n++));
        KnownHostRecord known;
        known.id = f.id();
        known.hostname = f.requiredText("hostname");
        known.port = f.integer("port", 22);
        if (const auto file = f.optionalText("publicKeyFile")) {
            const auto tokens = words(readText(*file));
            if (tokens.size() < 2) f.fail("has a public key file without a key: " + *file);
            known.keyType = tokens[0];
            known.publicKey = tokens[1];
        } else {
            known.keyType = f.requiredText("keyType");
            known.publicKey = f.requiredText("publicKey");
        }
        const auto blob = base64Decode(known.publicKey);
        if (!blob) f.fail("has a public key that is not Base64");
        known.fingerprint = HostKeyFingerprint::sha256(*blob);
        known.firstSeen = stamp;
        out.knownHosts.push_back(std::move(known));
        f.done();
    }
    if (contents.contains("preferences")) {
        const json& object = contents.at("preferences");
        Fields f(object, "preferences");
        PreferencesContents p;
        p.themeID = f.optionalText("themeID");
        if (object.contains("collapsedVaults")) p.collapsedVaults = f.texts("collapsedVaults");
        if (object.contains("collapsedGroups")) p.collapsedGroups = f.texts("collapsedGroups");
        if (object.contains("autoBackupEnabled")) p.autoBackupEnabled = f.boolean("autoBackupEnabled", true);
        p.terminalFontSize = f.optionalInteger("terminalFontSize");
        p.terminalScrollback = f.optionalInteger("terminalScrollback");
        f.done();
        out.preferences = std::move(p);
    }
    return out;
}

void writePreferences(const PreferencesContents& wanted, const std::filesystem::path& file) {
    Preferences preferences(QString::fromStdString(file.string()));
    const auto list = [](const std::vector<std::string>& ids) {
        QStringList out;
        for (const std::string& id : ids) out << QString::fromStdString(id);
        return out;
    };
    if (wanted.themeID) preferences.setThemeID(QString::fromStdString(*wanted.themeID));
    if (wanted.collapsedVaults) preferences.setCollapsedVaults(list(*wanted.collapsedVaults));
    if (wanted.collapsedGroups) preferences.setCollapsedGroups(list(*wanted.collapsedGroups));
    if (wanted.autoBackupEnabled) preferences.setAutoBackupEnabled(*wanted.autoBackupEnabled);
    if (wanted.terminalFontSize) preferences.setTerminalFontSize(static_cast<double>(*wanted.terminalFontSize));
    if (wanted.terminalScrollback) preferences.setTerminalScrollback(static_cast<int>(*wanted.terminalScrollback));
    preferences.sync();
}

void fill(const VaultDatabase& database, const Contents& contents) {
    database.dbQueue()->write([&](Connection& db) {
        std::set<std::string> written;
        for (const VaultRecord& vault : contents.vaults) insertRecord(db, vault);
        insertInOrder<HostGroupRecord>(db, contents.groups, written, [](const HostGroupRecord& g) { return g.parentId; },
                                       "group");
        for (const KeyRecord& key : contents.keys) insertRecord(db, key);
        for (const IdentityRecord& identity : contents.identities) insertRecord(db, identity);
        insertInOrder<HostRecord>(db, contents.hosts, written, [](const HostRecord& h) { return h.jumpHostId; }, "host");
        for (const ForwardingRuleRecord& rule : contents.rules) insertRecord(db, rule);
        for (const KnownHostRecord& known : contents.knownHosts) insertRecord(db, known);
    });
}

int run(int argc, char* argv[]) {
    std::optional<std::filesystem::path> home;
    std::optional<std::string> password;
    std::optional<std::string> contentsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) throw UsageError(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--home") {
            home = value;
        } else if (option == "--password") {
            password = value;
        } else if (option == "--contents") {
            contentsFile = value;
        } else {
            throw UsageError("unknown option " + option);
        }
    }
    if (!home || !password) throw UsageError("--home and --password are needed");
    if (password->empty()) throw UsageError("the password is empty");

    json contentsJson = json::object();
    if (contentsFile) {
        try {
            if (*contentsFile == "-") {
                contentsJson = json::parse(std::cin);
            } else {
                std::ifstream in(*contentsFile);
                if (!in) throw UsageError("cannot read " + *contentsFile);
                contentsJson = json::parse(in);
            }
        } catch (const json::parse_error& error) {
            throw UsageError(std::string("the contents are not JSON: ") + error.what());
        }
    }

    // Everything is read before anything is written.
    const Contents contents = readContents(contentsJson, vaultTimestampText(std::chrono::system_clock::now()));
    const std::filesystem::path support = *home / ".local" / "share" / "Orrindel";
    if (VaultAccount::exists(support)) throw UsageError(support.string() + " already holds a vault");
    {
        std::optional<VaultDatabase> database =
            VaultAccount::create(*password, support, test::testVaultMemKiB, test::testVaultCalibrated);
        try {
            fill(*database, contents);
        } catch (...) {
            // No half-filled vault is left for a run to trip over.
            database.reset();
            VaultAccount::reset(support);
            throw;
        }
    }
    if (contents.preferences) writePreferences(*contents.preferences, *home / ".config" / "Orrindel" / "Orrindel.conf");
    std::cout << support.string() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    try {
        return run(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "prepare-test-vault: %s\n", error.what());
        std::fprintf(stderr, "usage: prepare-test-vault --home DIR --password TEXT [--contents FILE|-]\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "prepare-test-vault: %s\n", error.what());
    }
    return 1;
}
