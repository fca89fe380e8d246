/*
 * Runs the vault-preparing program as a separate process and checks its result through the
 * application's own unlock and record types. The first test feeds it a description of every kind
 * of entry, points the fixture at the folder it wrote, unlocks, and compares the stored records
 * with the description and with the generated key files. The second feeds it descriptions it must
 * reject and checks the exit code, the message and that no vault is left behind.
 */
#include "ShellTestSupport.hpp"

#include <app/connecting/KeyCredentials.hpp>
#include <app/platform/Preferences.hpp>

#include <tests/fixtures/KeyFiles.hpp>
#include <tests/fixtures/RunProcess.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/VaultAccount.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#ifndef ORRINDEL_PREPARE_TEST_VAULT
#error "ORRINDEL_PREPARE_TEST_VAULT must name the vault-preparing program"
#endif

namespace orrindel::test {
namespace {

// The program end-to-end runs make their vaults with: what it writes is what
// the application reads, through the application's own unlock.
class PrepareTestVaultTest : public ShellFixture {
protected:
    // The description goes in as the process's input, which "-" selects. The password contains a
    // space, so it must arrive as one argument, and the unlock below has to use the same text.
    fixtures::ProcessResult prepare(const std::string& contents) {
        return fixtures::runProcess({ORRINDEL_PREPARE_TEST_VAULT, "--home", home.string(), "--password", "pw 1",
                                     "--contents", "-"},
                                    contents);
    }

    // Must stay above vaultFolder, whose initializer uses it; members are initialized in the order
    // they are declared.
    std::filesystem::path home = temp / "home";
    std::filesystem::path vaultFolder = home / ".local" / "share" / "Orrindel";
};

// Reads every record of type R inside one database read and returns them by value, so the result
// outlives the connection.
template <class R>
std::vector<R> all(const VaultDatabase& database) {
    return database.dbQueue()->read([](Connection& db) { return fetchAllRecords<R>(db); });
}

TEST_F(PrepareTestVaultTest, WritesAVaultTheApplicationUnlocksWithEverythingItsContentsName) {
    // The private key is encrypted, so the program needs the passphrase from the contents to make
    // use of it.
    const auto user = fixtures::generateKeyPair(temp / "id_ed25519", fixtures::KeyType::Ed25519, "key pass");
    const auto ca = fixtures::generateKeyPair(temp / "ca", fixtures::KeyType::Ed25519);
    const auto certificate = fixtures::signUserCertificate(user, ca, "deploy-cert", {"deploy"});
    // A different key type from the user's, so mixing up the two keys would show in the known
    // host's type.
    const auto hostKey = fixtures::generateKeyPair(temp / "ssh_host_ecdsa_key", fixtures::KeyType::Ecdsa);

    // Children before parents, a jump host after the host using it.
    const std::string contents = R"({
      "vaults": [{"id": "V1", "name": "Work", "color": "amber"}],
      "groups": [{"id": "G2", "vaultId": "V1", "parentId": "G1", "name": "Web"},
                 {"id": "G1", "vaultId": "V1", "name": "Servers", "sortOrder": 2}],
      "keys": [{"id": "K1", "name": "deploy key", "privateKeyFile": ")" + user.privateKey.string() + R"(",
                "passphrase": "key pass", "certificateFile": ")" + certificate.string() + R"("}],
      "identities": [{"id": "I1", "label": "deploy", "username": "deploy", "authMethod": "key", "keyId": "K1"}],
      "hosts": [{"id": "H1", "vaultId": "V1", "groupId": "G2", "label": "web-1", "address": "127.0.0.1",
                 "port": 2222, "identityId": "I1", "jumpHostId": "H2", "initialCommands": "uptime"},
                {"id": "H2", "vaultId": "V1", "label": "bastion", "address": "bastion.example.org"},
                {"vaultId": "V1", "label": "shell", "connType": "localshell"}],
      "forwardingRules": [{"id": "R1", "hostId": "H1", "type": "dynamic", "bindPort": 1080, "enabled": false}],
      "knownHosts": [{"hostname": "127.0.0.1", "port": 2222, "publicKeyFile": ")" + hostKey.publicKey.string() + R"("}],
      "preferences": {"themeID": "daylight", "collapsedVaults": ["V1"], "collapsedGroups": []}
    })";
    const fixtures::ProcessResult result = prepare(contents);
    ASSERT_EQ(result.exitCode, 0) << fixtures::describe(result);
    EXPECT_EQ(result.out, vaultFolder.string() + "\n");

    // Both are set before makeApp() so that the application starts on the program's output instead
    // of the fixture's own places.
    support = vaultFolder;
    preferences = std::make_shared<Preferences>(QString::fromStdString((home / ".config/Orrindel/Orrindel.conf").string()));
    makeApp();
    // Locked, rather than a first run, shows that the application recognized the vault.
    ASSERT_EQ(app->phase().kind(), AppModel::Phase::Kind::locked);
    ASSERT_TRUE(app->unlock(QStringLiteral("pw 1")));
    // A true return from unlock() does not finish the job: the queued work has to run before the
    // phase is checked for unlocked.
    queue->runAll();
    ASSERT_EQ(app->phase().kind(), AppModel::Phase::Kind::unlocked);
    const VaultDatabase& database = *app->phase().database();

    const auto vaults = all<VaultRecord>(database);
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].color, VaultColor::amber);
    // The contents give no creation time, so the program has to fill it in.
    EXPECT_FALSE(vaults[0].createdAt.empty());
    EXPECT_EQ(all<HostGroupRecord>(database).size(), 2u);

    const auto keys = all<KeyRecord>(database);
    ASSERT_EQ(keys.size(), 1u);
    // Neither the type nor the public line is in the contents; both must come from the key file.
    // Giving a passphrase is what makes the policy "stored".
    EXPECT_EQ(keys[0].type, KeyType::ed25519);
    EXPECT_EQ(keys[0].publicLine, user.publicKeyLine);
    EXPECT_EQ(keys[0].passphrasePolicy, PassphrasePolicy::stored);
    ASSERT_TRUE(keys[0].certificate);
    // The stored key is one a connection can offer: it decrypts with its
    // passphrase and carries its certificate.
    const SSHAuth credential = sshAuth(keys[0]);
    EXPECT_EQ(credential.kind(), SSHAuth::Kind::certificate);

    const auto hosts = all<HostRecord>(database);
    ASSERT_EQ(hosts.size(), 3u);
    // Looked up by id, so the test does not depend on the order in which rows come back.
    const auto web = std::find_if(hosts.begin(), hosts.end(), [](const HostRecord& h) { return h.id == "H1"; });
    ASSERT_NE(web, hosts.end());
    EXPECT_EQ(web->port, 2222);
    EXPECT_EQ(web->jumpHostId, "H2");
    EXPECT_EQ(web->identityId, "I1");
    EXPECT_EQ(web->initialCommands, "uptime");
    EXPECT_TRUE(std::any_of(hosts.begin(), hosts.end(), [](const HostRecord& h) {
        // This host was given neither id nor port: it gets a generated id of 36 characters, the
        // length of a UUID in text form, and port 22.
        return h.connType == ConnType::localshell && h.id.size() == 36 && h.port == 22;
    }));

    const auto rules = all<ForwardingRuleRecord>(database);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].type, ForwardingType::dynamic);
    // The rule names no bind address, so this is the default, limited to the local machine.
    EXPECT_EQ(rules[0].bindAddr, "127.0.0.1");
    EXPECT_FALSE(rules[0].enabled);

    // The fingerprint is OpenSSH's own for that key.
    const auto known = all<KnownHostRecord>(database);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].keyType, "ecdsa-sha2-nistp256");
    const auto keygen = fixtures::runProcess({"ssh-keygen", "-l", "-E", "sha256", "-f", hostKey.publicKey.string()});
    std::istringstream fields(keygen.out);
    std::string bits;
    std::string fingerprint;
    // ssh-keygen -l prints the key size first and the fingerprint second; the rest of the line is
    // not needed.
    fields >> bits >> fingerprint;
    EXPECT_EQ(known[0].fingerprint, fingerprint);

    EXPECT_EQ(preferences->themeID(), "daylight");
    EXPECT_EQ(preferences->collapsedVaults(), QStringList{"V1"});
}

TEST_F(PrepareTestVaultTest, ContentsThatCannotBeWrittenLeaveNoVault) {
    // The message is matched as a part of the error output, so wording around it may change.
    struct Case {
        const char* contents;
        const char* says;
    };
    // Unknown or absent keys are reported with the entry's zero-based position, as in "host 0",
    // while a dangling reference is reported with the entry's id, as in "G1".
    const Case cases[] = {
        {R"({"hostz": []})", "unknown entry \"hostz\""},
        {R"({"vaults": [{"id": "V1", "colour": "teal"}]})", "vault 0 has an unknown key \"colour\""},
        {R"({"vaults": [{"id": "V1", "color": "chartreuse"}]})", "unknown \"color\""},
        {R"({"hosts": [{"label": "x"}]})", "host 0 needs \"vaultId\""},
        {R"({"vaults": [{"id": "V1"}], "groups": [{"id": "G1", "vaultId": "V1", "parentId": "G9"}]})",
         "group \"G1\" names something that is not there"},
        // Caught by the store itself, after the vault was made.
        {R"({"hosts": [{"id": "H1", "vaultId": "nowhere"}]})", "FOREIGN KEY"},
        {"not json", "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        const fixtures::ProcessResult result = prepare(c.contents);
        EXPECT_EQ(result.exitCode, 1) << fixtures::describe(result);
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // Also what lets the cases share one home: a vault left by one case would make the next
        // fail for the wrong reason.
        EXPECT_FALSE(VaultAccount::exists(vaultFolder));
    }

    // Empty contents are valid and make an empty vault. The second run must refuse the occupied
    // folder instead of overwriting it.
    ASSERT_EQ(prepare("{}").exitCode, 0);
    const fixtures::ProcessResult again = prepare("{}");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already holds a vault"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace orrindel::test
