/*
 * Exercises the free functions behind the host editor without opening a window or a database.
 * Small builders make vault, key, login, host and rule records, and most tests run a table of
 * named cases over them. Seeding turns records into a HostEditorFields value; the port parser, the
 * save check, the key helpers and the rule helpers then read or change such values in place. No
 * state is shared between tests, so each one builds its own records and fields.
 */
#include <app/hosts-keys/HostEditorState.hpp>

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using Id = std::optional<std::string>;

// Records from this builder differ in their id alone, so a test that expects V2 can tell it from
// V1 by nothing else.
VaultRecord vault(std::string id) { return VaultRecord{std::move(id), "Vault", VaultColor::teal, 0, "", ""}; }

KeyRecord key(std::string id) {
    return KeyRecord{std::move(id), "key", KeyType::ed25519, "", "", std::nullopt, PassphrasePolicy::none,
                     std::nullopt,  "",    ""};
}

// The fixed timestamp is what the seeding test expects back in authCreatedAt, so change both
// together.
IdentityRecord login(std::string id, AuthMethod method, Id keyId, std::optional<std::string> password) {
    return IdentityRecord{std::move(id), "label", "deploy", method, std::move(keyId), std::move(password),
                          "2024-05-06T07:08:09.010Z", ""};
}

// The kind and port differ from what a new host starts with (telnet and 2222 against ssh and
// "22"), so seeding that fell back to the defaults would fail the test for edited hosts.
HostRecord host(std::string id, Id identityId) {
    return HostRecord{std::move(id), "V2", "web", ConnType::telnet, "10.0.0.1", 2222, std::move(identityId),
                      "JUMP",        "G1", "uptime", {"tag"},  4,    "c",     "u"};
}

// With no existing host the preferred vault wins over the first one listed, and an empty vault
// list leaves the vault id empty, which canSaveHost refuses.
TEST(HostEditorStateTest, SeedsANewHostFromThePreferredOrFirstVault) {
    struct Case {
        const char* name;
        std::vector<VaultRecord> vaults;
        Id preferredVault;
        std::vector<KeyRecord> keys;
        std::string vaultID;
        Id authKeyID;
    };
    // In the first row "V2" beats V1 although V1 is listed first; in the second nothing is
    // preferred, so V1 is taken. The first key is chosen as well, although a new host starts with
    // the password method.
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
        // The port is held as text so that half-typed or invalid input can stay in the form;
        // parseHostPort turns it into a number.
        EXPECT_EQ(fields.port, "22");
        EXPECT_EQ(fields.authMode, AuthMode::inlineLogin);
        EXPECT_EQ(fields.method, AuthMethod::password);
        EXPECT_EQ(fields.identityID, std::nullopt);
        EXPECT_EQ(fields.hostOwnedIdentityID, std::nullopt);
        EXPECT_TRUE(fields.rules.empty());
    }
}

// The login's mode depends on how many loaded hosts point at it: none or one makes it the host's
// own and editable inline, while two make it a shared, saved login.
TEST(HostEditorStateTest, SeedsAnEditedHostAndClassifiesItsLoginByHowManyHostsUseIt) {
    const auto keyLogin = login("L-KEY", AuthMethod::key, "K2", std::nullopt);
    const auto passwordLogin = login("L-PW", AuthMethod::password, std::nullopt, "secret");
    // A key login that names no key, which must end up with the first key of the list.
    const auto keylessKeyLogin = login("L-NOKEY", AuthMethod::key, std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        HostRecord edited;
        std::vector<HostRecord> hosts;  // the window's loaded hosts
        AuthMode mode;
        AuthMethod method;
        std::string username;
        std::string password;
        // The login's own key if it has one, else the first listed key, even where the method is
        // not a key.
        Id authKeyID;
        // Set when the login exists and no second host uses it. With H and X both on L-KEY the
        // count is 2, so nothing is owned and the sheet must not treat the login as its own.
        Id owned;
        std::string createdAt;
    };
    // For "L-GONE" no login record is found, so the method falls back to prompt with an empty
    // username, while identityID still keeps the stale id from the host record. The second row has
    // an empty host list: a count of 0 is treated like 1.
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
        // Only V1 is loaded while the edited host lives in V2, so the check on vaultID below also
        // shows that the host's vault is kept even when it is not in the list.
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
        EXPECT_EQ(fields.password.view(), c.password);
        EXPECT_EQ(fields.authKeyID, c.authKeyID);
        EXPECT_EQ(fields.hostOwnedIdentityID, c.owned);
        // A shared login hands over its creation time too; it is empty only where no login was
        // found.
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
    // Empty text means the default 22, and one leading plus is allowed. Leading zeros don't count
    // against the range, so "0065535" is 65535. The long row of nines exceeds 64 bits and must be
    // refused, not wrapped. The last row holds Arabic-Indic digits, which a Unicode-aware digit
    // test would take for 22.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"2222", 2222},   {"", 22},         {" 22 ", 22},          {"\t22\r\n", 22},   {"+22", 22},
        {"0065535", 65535}, {"1", 1},       {"22a", std::nullopt}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"-22", std::nullopt}, {"+", std::nullopt}, {"2 2", std::nullopt}, {"0x16", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"\u0662\u0662", std::nullopt},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(parseHostPort(text), port) << '"' << text << '"';
}

TEST(HostEditorStateTest, SavingNeedsALabelAVaultAnAddressAValidPortAndAKeyForAKeyLogin) {
    // Sets just the three values that have no usable default; kind, port, login mode and method
    // stay as HostEditorFields starts them, and the "filled in" row proves that this is enough.
    HostEditorFields base;
    base.label = "web";
    base.vaultID = "V1";
    base.address = "203.0.113.10";
    // Each row edits a copy of the base that could be saved. The label is not trimmed, so three
    // spaces count as a label.
    const std::pair<const char*, std::function<void(HostEditorFields&)>> valid[] = {
        {"filled in", [](HostEditorFields&) {}},
        {"label of spaces", [](HostEditorFields& f) { f.label = "   "; }},
        {"local shell without address or valid port",
         [](HostEditorFields& f) {
             // Both the address and the port are spoiled here, because a local shell must ignore
             // the two of them.
             f.connType = ConnType::localshell;
             f.address.clear();
             f.port = "22a";
         }},
        {"telnet", [](HostEditorFields& f) { f.connType = ConnType::telnet; }},
        {"saved mode without a login", [](HostEditorFields& f) { f.authMode = AuthMode::saved; }},
        {"saved mode with the key method and no key",
         [](HostEditorFields& f) {
             // The key is demanded for inline logins alone; in saved mode the same method without
             // a key passes.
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
    // Each row breaks one rule, so a failure names the check that went missing. Telnet appears
    // twice because it needs an address and a valid port just as SSH does.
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
        // A fresh copy for each row keeps one row's edit from hiding or causing the failure of the
        // next.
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

// preselectKey works in place and leaves a choice alone as long as the list contains it.
TEST(HostEditorStateTest, PreselectsTheFirstKeyOnlyForAKeyLoginWithoutAListedKey) {
    struct Case {
        const char* name;
        AuthMethod method;
        Id chosen;
        std::vector<KeyRecord> keys;
        Id result;
    };
    // "GONE" with K1 and K2 listed becomes K1, and with no keys it is cleared, so no key login
    // keeps an id that can't be found. With the password method the same "GONE" stays, since the
    // key is not in use.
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


// Reduces keys to their ids so that one comparison covers both which keys are listed and in what
// order.
std::vector<std::string> ids(const std::vector<KeyRecord>& keys) {
    std::vector<std::string> out;
    for (const KeyRecord& k : keys) out.push_back(k.id);
    return out;
}

// adoptSavedKey takes the form over to a key just stored: an unlisted key goes to the front,
// becomes the chosen one, and switches the method to key whatever it was before.
TEST(HostEditorStateTest, AStoredKeyIsListedFirstOnceChosenAndMadeTheMethod) {
    struct Case {
        const char* name;
        AuthMethod before;
        std::vector<std::string> listedAfter;
    };
    const Case cases[] = {
        {"new key, was password", AuthMethod::password, {"NEW", "K1", "K2"}},
        {"new key, was ask each time", AuthMethod::prompt, {"NEW", "K1", "K2"}},
        {"new key, was key", AuthMethod::key, {"NEW", "K1", "K2"}},
    };
    for (const Case& c : cases) {
        HostEditorFields fields;
        fields.method = c.before;
        fields.keys = {key("K1"), key("K2")};
        // Another key is already chosen, so the new one has to replace a choice and not just fill
        // a gap.
        fields.authKeyID = "K1";
        fields.username = "kept";
        adoptSavedKey(fields, key("NEW"));
        EXPECT_EQ(ids(fields.keys), c.listedAfter) << c.name;
        EXPECT_EQ(fields.authKeyID, Id("NEW")) << c.name;
        EXPECT_EQ(fields.method, AuthMethod::key) << c.name;
        EXPECT_EQ(fields.username, "kept") << c.name;
    }

    // A key already listed is chosen, not listed twice.
    HostEditorFields fields;
    fields.keys = {key("K1"), key("K2")};
    // K2 keeps its second place: choosing a listed key must not move it to the front.
    adoptSavedKey(fields, key("K2"));
    EXPECT_EQ(ids(fields.keys), (std::vector<std::string>{"K1", "K2"}));
    EXPECT_EQ(fields.authKeyID, Id("K2"));
    EXPECT_EQ(fields.method, AuthMethod::key);
}

TEST(HostEditorStateTest, JumpHostCandidatesAreTheOtherSshHostsOfEveryVaultInOrder) {
    // Starts from host(), which is a telnet host in V2, and overrides the two values that the
    // filter tests depend on.
    const auto of = [](std::string id, std::string vaultId, ConnType kind) {
        HostRecord record = host(std::move(id), std::nullopt);
        record.vaultId = std::move(vaultId);
        record.connType = kind;
        return record;
    };
    // B stands before A, so the expected {"B", "A"} would fail if the result were sorted by id. T
    // and L drop out because of their kind, while A shows that hosts from another vault are
    // offered.
    const std::vector<HostRecord> hosts{of("B", "V1", ConnType::ssh),      of("SELF", "V1", ConnType::ssh),
                                        of("T", "V1", ConnType::telnet),   of("L", "V2", ConnType::localshell),
                                        of("A", "V2", ConnType::ssh)};
    struct Case {
        const char* name;
        std::string recordID;
        std::vector<std::string> candidates;
    };
    // A new host's id matches no record, so nothing is left out and SELF becomes a candidate like
    // the others.
    const Case cases[] = {
        {"the edited host left out", "SELF", {"B", "A"}},
        {"a new host may choose any SSH host", "NEW-ID", {"B", "SELF", "A"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const HostRecord& candidate : jumpHostCandidates(hosts, c.recordID)) found.push_back(candidate.id);
        EXPECT_EQ(found, c.candidates) << c.name;
    }
    EXPECT_TRUE(jumpHostCandidates({of("SELF", "V1", ConnType::ssh), of("T", "V1", ConnType::telnet)}, "SELF").empty());
}

// Takes the destination as optionals so that a rule can lack it, which differs from having an
// empty address.
ForwardingRuleRecord forward(std::string id, ForwardingType type, std::string bindAddr, std::int64_t bindPort,
                             Id destAddr, std::optional<std::int64_t> destPort) {
    ForwardingRuleRecord rule;
    rule.id = std::move(id);
    rule.hostId = "H";
    rule.type = type;
    rule.bindAddr = std::move(bindAddr);
    rule.bindPort = bindPort;
    rule.destAddr = std::move(destAddr);
    rule.destPort = destPort;
    return rule;
}

TEST(HostEditorStateTest, ARuleReadsAsItsBindAndDestinationInOneLine) {
    struct Case {
        ForwardingRuleRecord rule;
        std::string summary;
    };
    // A dynamic rule has no destination, so "ignored" and 1 don't show. A missing address reads
    // "?" and a missing port 0, but an empty address stays empty. The last row shows that the
    // summary prints -5 and 70000 as they are; it does not check ranges.
    const Case cases[] = {
        {forward("1", ForwardingType::local, "127.0.0.1", 8080, "db", 5432), "127.0.0.1:8080 \u2192 db:5432"},
        {forward("2", ForwardingType::remote, "0.0.0.0", 9000, "localhost", 3000), "0.0.0.0:9000 \u2192 localhost:3000"},
        {forward("3", ForwardingType::dynamic, "127.0.0.1", 1080, "ignored", 1), "127.0.0.1:1080 (SOCKS)"},
        {forward("4", ForwardingType::local, "127.0.0.1", 0, std::nullopt, std::nullopt), "127.0.0.1:0 \u2192 ?:0"},
        {forward("5", ForwardingType::local, "", -5, "", 70000), ":-5 \u2192 :70000"},
    };
    for (const Case& c : cases) EXPECT_EQ(ruleSummary(c.rule), c.summary) << c.rule.id;
}

TEST(HostEditorStateTest, ARuleFromTheSheetReplacesItsNamesakeInPlaceOrJoinsTheEnd) {
    // Each rule gets its own bind port, so the list of ports shows the order and which version of
    // a rule is present.
    const auto bindPorts = [](const std::vector<ForwardingRuleRecord>& rules) {
        std::vector<std::int64_t> out;
        for (const auto& r : rules) out.push_back(r.bindPort);
        return out;
    };
    std::vector<ForwardingRuleRecord> rules{forward("A", ForwardingType::local, "", 1, "a", 1),
                                            forward("B", ForwardingType::local, "", 2, "b", 2),
                                            forward("C", ForwardingType::local, "", 3, "c", 3)};
    // Rules are matched by id. B sits at index 1 and must stay there, turning {1, 2, 3} into {1,
    // 20, 3}, with its type replaced along with the port.
    upsertRule(rules, forward("B", ForwardingType::dynamic, "", 20, std::nullopt, std::nullopt));
    EXPECT_EQ(bindPorts(rules), (std::vector<std::int64_t>{1, 20, 3}));
    EXPECT_EQ(rules[1].type, ForwardingType::dynamic);
    upsertRule(rules, forward("D", ForwardingType::local, "", 4, "d", 4));
    EXPECT_EQ(bindPorts(rules), (std::vector<std::int64_t>{1, 20, 3, 4}));
    deleteRule(rules, "A");
    EXPECT_EQ(bindPorts(rules), (std::vector<std::int64_t>{20, 3, 4}));
    // Deleting an id that isn't in the list changes nothing.
    deleteRule(rules, "NONE");
    EXPECT_EQ(rules.size(), 3u);

    const ForwardingRuleRecord blank = blankRule("HOST");
    // 36 characters is the length of a UUID written with hyphens and without braces; the next line
    // requires its letters to be upper case.
    EXPECT_EQ(blank.id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(blank.id), QString::fromStdString(blank.id).toUpper());
    // Ids must differ from call to call, because upsertRule would otherwise let a second blank
    // rule replace the first.
    EXPECT_NE(blankRule("HOST").id, blank.id);
    EXPECT_EQ(blank.hostId, "HOST");
    EXPECT_EQ(blank.type, ForwardingType::local);
    EXPECT_EQ(blank.bindAddr, "127.0.0.1");
    EXPECT_EQ(blank.bindPort, 0);
    EXPECT_EQ(blank.destAddr, std::nullopt);
    EXPECT_EQ(blank.destPort, std::nullopt);
    // A blank rule starts switched off and without timestamps.
    EXPECT_FALSE(blank.enabled);
    EXPECT_EQ(blank.createdAt, "");
    EXPECT_EQ(blank.updatedAt, "");
}

}  // namespace
}  // namespace orrindel
