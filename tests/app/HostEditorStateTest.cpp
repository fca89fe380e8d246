#include <app/hosts-keys/HostEditorState.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using Id = std::optional<std::string>;

VaultRecord vault(std::string id) { return VaultRecord{std::move(id), "Vault", VaultColor::teal, 0, "", ""}; }

KeyRecord key(std::string id) {
    return KeyRecord{std::move(id), "key", KeyType::ed25519, "", "", std::nullopt, PassphrasePolicy::none,
                     std::nullopt,  "",    ""};
}

IdentityRecord login(std::string id, AuthMethod method, Id keyId, std::optional<std::string> password) {
    return IdentityRecord{std::move(id), "label", "deploy", method, std::move(keyId), std::move(password),
                          "2024-05-06T07:08:09.010Z", ""};
}

HostRecord host(std::string id, Id identityId) {
    return HostRecord{std::move(id), "V2", "web", ConnType::telnet, "10.0.0.1", 2222, std::move(identityId),
                      "JUMP",        "G1", "uptime", {"tag"},  4,    "c",     "u"};
}

TEST(HostEditorStateTest, SeedsANewHostFromThePreferredOrFirstVault) {
    struct Case {
        const char* name;
        std::vector<VaultRecord> vaults;
        Id preferredVault;
        std::vector<KeyRecord> keys;
        std::string vaultID;
        Id authKeyID;
    };
    const Case cases[] = {
        {"preferred vault", {vault("V1"), vault("V2")}, "V2", {key("K1"), key("K2")}, "V2", "K1"},
        {"first vault", {vault("V1"), vault("V2")}, std::nullopt, {key("K1")}, "V1", "K1"},
        {"no vaults, no keys", {}, std::nullopt, {}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostEditorFields fields = seedHostEditor({c.vaults, {}, {}, c.keys, std::nullopt, c.preferredVault, "G"});
        EXPECT_EQ(fields.vaultID, c.vaultID);
        EXPECT_EQ(fields.authKeyID, c.authKeyID);
        EXPECT_EQ(fields.label, "");
        EXPECT_EQ(fields.connType, ConnType::ssh);
        EXPECT_EQ(fields.port, "22");
        EXPECT_EQ(fields.authMode, AuthMode::inlineLogin);
        EXPECT_EQ(fields.method, AuthMethod::password);
        EXPECT_EQ(fields.identityID, std::nullopt);
        EXPECT_EQ(fields.hostOwnedIdentityID, std::nullopt);
        EXPECT_TRUE(fields.rules.empty());
    }
}

TEST(HostEditorStateTest, SeedsAnEditedHostAndClassifiesItsLoginByHowManyHostsUseIt) {
    const auto keyLogin = login("L-KEY", AuthMethod::key, "K2", std::nullopt);
    const auto passwordLogin = login("L-PW", AuthMethod::password, std::nullopt, "secret");
    const auto keylessKeyLogin = login("L-NOKEY", AuthMethod::key, std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        HostRecord edited;
        std::vector<HostRecord> hosts;  // the window's loaded hosts
        AuthMode mode;
        AuthMethod method;
        std::string username;
        std::string password;
        Id authKeyID;
        Id owned;
        std::string createdAt;
    };
    const Case cases[] = {
        {"own login, n = 1", host("H", "L-PW"), {host("H", "L-PW"), host("X", std::nullopt)}, AuthMode::inlineLogin,
         AuthMethod::password, "deploy", "secret", "K1", "L-PW", "2024-05-06T07:08:09.010Z"},
        {"own login, host not loaded, n = 0", host("H", "L-KEY"), {}, AuthMode::inlineLogin, AuthMethod::key, "deploy",
         "", "K2", "L-KEY", "2024-05-06T07:08:09.010Z"},
        {"shared login, n = 2", host("H", "L-KEY"), {host("H", "L-KEY"), host("X", "L-KEY")}, AuthMode::saved,
         AuthMethod::key, "deploy", "", "K2", std::nullopt, "2024-05-06T07:08:09.010Z"},
        {"login without a key takes the first key", host("H", "L-NOKEY"), {host("H", "L-NOKEY")},
         AuthMode::inlineLogin, AuthMethod::key, "deploy", "", "K1", "L-NOKEY", "2024-05-06T07:08:09.010Z"},
        {"login deleted", host("H", "L-GONE"), {host("H", "L-GONE")}, AuthMode::inlineLogin, AuthMethod::prompt, "",
         "", "K1", std::nullopt, ""},
        {"no login", host("H", std::nullopt), {host("H", std::nullopt)}, AuthMode::inlineLogin, AuthMethod::prompt, "",
         "", "K1", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostEditorFields fields = seedHostEditor({{vault("V1")},
                                                        c.hosts,
                                                        {keyLogin, passwordLogin, keylessKeyLogin},
                                                        {key("K1"), key("K2")},
                                                        c.edited,
                                                        std::nullopt,
                                                        std::nullopt});
        EXPECT_EQ(fields.authMode, c.mode);
        EXPECT_EQ(fields.method, c.method);
        EXPECT_EQ(fields.username, c.username);
        EXPECT_EQ(fields.password, c.password);
        EXPECT_EQ(fields.authKeyID, c.authKeyID);
        EXPECT_EQ(fields.hostOwnedIdentityID, c.owned);
        EXPECT_EQ(fields.authCreatedAt, c.createdAt);
        // The host's own fields, whatever its login.
        EXPECT_EQ(fields.identityID, c.edited.identityId);
        EXPECT_EQ(fields.label, "web");
        EXPECT_EQ(fields.connType, ConnType::telnet);
        EXPECT_EQ(fields.address, "10.0.0.1");
        EXPECT_EQ(fields.port, "2222");
        EXPECT_EQ(fields.vaultID, "V2");
        EXPECT_EQ(fields.jumpHostID, "JUMP");
        EXPECT_EQ(fields.initialCommands, "uptime");
    }
}

TEST(HostEditorStateTest, ReadsThePortAsTrimmedDigitsFromOneTo65535) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"2222", 2222},   {"", 22},         {" 22 ", 22},          {"\t22\r\n", 22},   {"+22", 22},
        {"0065535", 65535}, {"1", 1},       {"22a", std::nullopt}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"-22", std::nullopt}, {"+", std::nullopt}, {"2 2", std::nullopt}, {"0x16", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"\u0662\u0662", std::nullopt},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(parseHostPort(text), port) << '"' << text << '"';
}

TEST(HostEditorStateTest, SavingNeedsALabelAVaultAnAddressAValidPortAndAKeyForAKeyLogin) {
    HostEditorFields base;
    base.label = "web";
    base.vaultID = "V1";
    base.address = "203.0.113.10";
    const std::pair<const char*, std::function<void(HostEditorFields&)>> valid[] = {
        {"filled in", [](HostEditorFields&) {}},
        {"label of spaces", [](HostEditorFields& f) { f.label = "   "; }},
        {"local shell without address or valid port",
         [](HostEditorFields& f) {
             f.connType = ConnType::localshell;
             f.address.clear();
             f.port = "22a";
         }},
        {"telnet", [](HostEditorFields& f) { f.connType = ConnType::telnet; }},
        {"saved mode without a login", [](HostEditorFields& f) { f.authMode = AuthMode::saved; }},
        {"saved mode with the key method and no key",
         [](HostEditorFields& f) {
             f.authMode = AuthMode::saved;
             f.method = AuthMethod::key;
         }},
        {"key method with a key",
         [](HostEditorFields& f) {
             f.method = AuthMethod::key;
             f.authKeyID = "K1";
         }},
        {"ask each time", [](HostEditorFields& f) { f.method = AuthMethod::prompt; }},
        {"port 2222", [](HostEditorFields& f) { f.port = "2222"; }},
        {"empty port", [](HostEditorFields& f) { f.port = ""; }},
        {"port with spaces", [](HostEditorFields& f) { f.port = " 22 "; }},
        {"port with a sign", [](HostEditorFields& f) { f.port = "+22"; }},
    };
    const std::pair<const char*, std::function<void(HostEditorFields&)>> invalid[] = {
        {"empty label", [](HostEditorFields& f) { f.label.clear(); }},
        {"no vault", [](HostEditorFields& f) { f.vaultID.clear(); }},
        {"ssh without address", [](HostEditorFields& f) { f.address.clear(); }},
        {"telnet without address",
         [](HostEditorFields& f) {
             f.connType = ConnType::telnet;
             f.address.clear();
         }},
        {"key method without a key", [](HostEditorFields& f) { f.method = AuthMethod::key; }},
        {"port 22a", [](HostEditorFields& f) { f.port = "22a"; }},
        {"port 0", [](HostEditorFields& f) { f.port = "0"; }},
        {"port 65536", [](HostEditorFields& f) { f.port = "65536"; }},
        {"telnet port 65536",
         [](HostEditorFields& f) {
             f.connType = ConnType::telnet;
             f.port = "65536";
         }},
    };
    for (const auto& [name, change] : valid) {
        HostEditorFields fields = base;
        change(fields);
        EXPECT_TRUE(canSaveHost(fields)) << name;
    }
    for (const auto& [name, change] : invalid) {
        HostEditorFields fields = base;
        change(fields);
        EXPECT_FALSE(canSaveHost(fields)) << name;
    }
}

TEST(HostEditorStateTest, PreselectsTheFirstKeyOnlyForAKeyLoginWithoutAListedKey) {
    struct Case {
        const char* name;
        AuthMethod method;
        Id chosen;
        std::vector<KeyRecord> keys;
        Id result;
    };
    const Case cases[] = {
        {"listed key stays", AuthMethod::key, "K2", {key("K1"), key("K2")}, "K2"},
        {"unlisted key gives way", AuthMethod::key, "GONE", {key("K1"), key("K2")}, "K1"},
        {"no key chosen", AuthMethod::key, std::nullopt, {key("K1")}, "K1"},
        {"no keys at all", AuthMethod::key, "GONE", {}, std::nullopt},
        {"password login untouched", AuthMethod::password, "GONE", {key("K1")}, "GONE"},
    };
    for (const Case& c : cases) {
        HostEditorFields fields;
        fields.method = c.method;
        fields.authKeyID = c.chosen;
        fields.keys = c.keys;
        preselectKey(fields);
        EXPECT_EQ(fields.authKeyID, c.result) << c.name;
    }
}

}  // namespace
}  // namespace orrindel
