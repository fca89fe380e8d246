/*
 * Builds connection specs and jump chains from hand-made host, login and key records and checks
 * which of four results each setup gives: a built connection, a need for the user, a broken chain
 * or a key that will not open. build() makes the two builder calls in a fixed order and folds
 * their exceptions into a variant. describe() turns both the actual and the expected variant into
 * text, so that one table can drive the setups. A final part looks inside a two-hop chain, where
 * every hop has its own login and address.
 */
#include <app/forwarding/ForwardingBuilders.hpp>

#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/KeyFiles.hpp>
#include <tests/fixtures/TempDir.hpp>
#include <tests/vault-store/VaultStoreTestSupport.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orrindel::test {
namespace {

// This phrase both encrypts the generated key file and is stored with K-asked. The two must stay
// equal, or the cases that expect K-asked to open end with a wrong passphrase.
constexpr const char* kPassphrase = "stored phrase";

// The address is derived from the id, so a spec shows which record it came from: host("J1", ...)
// gives "addr-J1". With no jump argument the host is reached directly.
HostRecord host(std::string id, std::optional<std::string> login, std::optional<std::string> jump = std::nullopt,
                ConnType type = ConnType::ssh) {
    // The id is copied here, not moved, because the next line still reads it.
    HostRecord record = hostRecord(id, "V1");
    record.address = "addr-" + id;
    record.port = 2200;
    record.identityId = std::move(login);
    record.jumpHostId = std::move(jump);
    record.connType = type;
    return record;
}

// What the secret means depends on the method: for a password login it is the password, for a key
// login the id of a key record such as "K-plain". Leaving it out gives a login with nothing
// stored.
IdentityRecord login(std::string id, AuthMethod method, std::optional<std::string> secret = std::nullopt) {
    IdentityRecord record = loginRecord(id, method, std::move(secret));
    record.username = "user-" + id;
    return record;
}

// The record holds the text of the key file, not its path. Passphrase and policy are set
// independently, so a case can make them disagree.
KeyRecord storedKey(std::string id, const std::filesystem::path& file, std::optional<std::string> passphrase,
                    PassphrasePolicy policy) {
    KeyRecord record = keyRecord(std::move(id));
    record.privatePem = readFile(file);
    record.passphrase = std::move(passphrase);
    record.passphrasePolicy = policy;
    return record;
}

// The chain is null when the target has no jump host, so a null chain is part of a successful
// build and not a failure.
struct Built {
    ConnectionSpec spec;
    std::shared_ptr<const JumpSpec> chain;
};
// These empty types only mark which way a build ended. Ok stands in for Built on the expected
// side, because a table row says that a build succeeds, not what it holds.
struct Interaction {};
struct Broken {};
struct Ok {};
using Outcome = std::variant<Built, Interaction, Broken, PrivateKeyParseError>;
using Expected = std::variant<Ok, Interaction, Broken, PrivateKeyParseError>;

// What the service does with a host: its own connection first, then its
// chain from an empty visited set.
Outcome build(const std::vector<HostRecord>& hosts, const std::vector<IdentityRecord>& identities,
              const std::vector<KeyRecord>& keys, const std::shared_ptr<HostKeyPrompt>& prompt) {
    const KnownHostRepository knownHosts(nullptr, systemVaultClock());
    try {
        // The first host is the target, so the list must not be empty. As this call comes before
        // the chain, a fault in the target's own login is the one reported when a jump host is
        // faulty too.
        ConnectionSpec spec = makeConnectionSpec(hosts.front(), identities, keys);
        auto chain = buildJumpChain(hosts.front(), hosts, identities, keys, knownHosts, prompt, {});
        return Built{std::move(spec), std::move(chain)};
    } catch (const NeedsInteraction&) {
        return Interaction{};
    } catch (const BrokenChain&) {
        return Broken{};
    } catch (const PrivateKeyParseError& error) {
        // The error itself is kept, not just the fact of it, so a test can tell a wrong passphrase
        // from a missing one.
        return error;
    }
}

// Works for both Outcome and Expected, as they share the three failure types. Whatever is left
// over, Built in one and Ok in the other, reads "built", which makes the two comparable.
template <class Variant>
std::string describe(const Variant& outcome) {
    if (std::holds_alternative<Interaction>(outcome)) return "needs interaction";
    if (std::holds_alternative<Broken>(outcome)) return "broken chain";
    if (const auto* error = std::get_if<PrivateKeyParseError>(&outcome)) return std::string("key error: ") + error->what();
    return "built";
}

class ForwardingBuildersTest : public ::testing::Test {
protected:
    // The key pairs are generated once and shared by the whole suite, as the tests only read them.
    // Both files differ in protection alone: one is open, the other needs kPassphrase.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<fixtures::TempDir>("orrindel-forwarding-builders-");
        plain_ = fixtures::generateKeyPair(folder_->path() / "plain", fixtures::KeyType::Ed25519);
        encrypted_ = fixtures::generateKeyPair(folder_->path() / "encrypted", fixtures::KeyType::Ed25519, kPassphrase);
    }
    // Without the reset the static pointer would hold the folder until the program's static
    // objects are destroyed.
    static void TearDownTestSuite() { folder_.reset(); }

    static inline std::unique_ptr<fixtures::TempDir> folder_;
    static inline fixtures::KeyPair plain_;
    static inline fixtures::KeyPair encrypted_;
};

TEST_F(ForwardingBuildersTest, AHostsStoredLoginAndJumpChainBuildOrSayWhyNot) {
    // A password of one blank counts as a password, while an empty one is treated like none at
    // all. The id "K-gone" has no entry among the keys below and so plays the deleted key.
    const std::vector<IdentityRecord> identities{
        login("pw", AuthMethod::password, "secret"),  login("blank", AuthMethod::password, " "),
        login("empty", AuthMethod::password, ""),     login("nopw", AuthMethod::password),
        login("ask", AuthMethod::prompt),             login("nokey", AuthMethod::key),
        login("gonekey", AuthMethod::key, "K-gone"),  login("plain", AuthMethod::key, "K-plain"),
        login("asked", AuthMethod::key, "K-asked"),   login("wrong", AuthMethod::key, "K-wrong"),
        login("locked", AuthMethod::key, "K-locked"),
    };
    const std::vector<KeyRecord> keys{
        storedKey("K-plain", plain_.privateKey, std::nullopt, PassphrasePolicy::none),
        // The policy says "ask", but the stored passphrase opens the key.
        storedKey("K-asked", encrypted_.privateKey, kPassphrase, PassphrasePolicy::prompt),
        storedKey("K-wrong", encrypted_.privateKey, "not it", PassphrasePolicy::stored),
        storedKey("K-locked", encrypted_.privateKey, std::nullopt, PassphrasePolicy::prompt),
    };
    const Expected built = Ok{};
    // A host id that is named but not listed, such as "gone", plays a deleted record.
    struct Case {
        const char* name;
        std::vector<HostRecord> hosts;  // the first is the target
        Expected outcome;
    };
    // The same flaw can end differently by position: a telnet target needs interaction, but a
    // telnet jump host breaks the chain. A login that asks needs interaction in either place.
    const std::vector<Case> cases{
        {"password", {host("H", "pw")}, built},
        {"a password of one blank", {host("H", "blank")}, built},
        {"plain key", {host("H", "plain")}, built},
        {"stored passphrase under policy ask", {host("H", "asked")}, built},
        {"telnet host", {host("H", "pw", std::nullopt, ConnType::telnet)}, Interaction{}},
        {"local shell", {host("H", "pw", std::nullopt, ConnType::localshell)}, Interaction{}},
        {"no login", {host("H", std::nullopt)}, Interaction{}},
        {"a deleted login", {host("H", "gone")}, Interaction{}},
        {"empty password", {host("H", "empty")}, Interaction{}},
        {"no password", {host("H", "nopw")}, Interaction{}},
        {"asks each time", {host("H", "ask")}, Interaction{}},
        {"no key", {host("H", "nokey")}, Interaction{}},
        {"a deleted key", {host("H", "gonekey")}, Interaction{}},
        {"wrong stored passphrase", {host("H", "wrong")}, PrivateKeyParseError::wrongPassphrase()},
        {"no stored passphrase", {host("H", "locked")}, PrivateKeyParseError::passphraseRequired()},
        {"jump host is itself", {host("H", "pw", "H")}, Broken{}},
        {"a deleted jump host", {host("H", "pw", "gone")}, Broken{}},
        {"telnet jump host", {host("H", "pw", "J"), host("J", "pw", std::nullopt, ConnType::telnet)}, Broken{}},
        {"jump host asks each time", {host("H", "pw", "J"), host("J", "ask")}, Interaction{}},
        {"jump host's key won't open", {host("H", "pw", "J"), host("J", "wrong")},
         PrivateKeyParseError::wrongPassphrase()},
        {"target asks, its jump host is fine", {host("H", "ask", "J"), host("J", "pw")}, Interaction{}},
        // A → B → C → B: the loop shows when B comes round again, after the
        // logins of B and C were built, so their faults come first.
        {"a loop further out", {host("A", "pw", "B"), host("B", "pw", "C"), host("C", "pw", "B")}, Broken{}},
        {"a loop whose first hop asks", {host("A", "pw", "B"), host("B", "ask", "C"), host("C", "pw", "B")},
         Interaction{}},
        {"a loop whose second hop asks", {host("A", "pw", "B"), host("B", "pw", "C"), host("C", "ask", "B")},
         Interaction{}},
        {"a two-hop chain", {host("H", "plain", "J1"), host("J1", "pw", "J2"), host("J2", "asked")}, built},
    };
    const auto prompt = std::make_shared<testing::AnsweringPrompt>(false);
    for (const Case& c : cases) {
        const Outcome outcome = build(c.hosts, identities, keys, prompt);
        // This must stop the test on a mismatch, because the std::get below throws when the
        // expected variant holds something other than a key error.
        ASSERT_EQ(describe(outcome), describe(c.outcome)) << c.name;
        if (const auto* error = std::get_if<PrivateKeyParseError>(&outcome)) {
            EXPECT_EQ(*error, std::get<PrivateKeyParseError>(c.outcome)) << c.name;
        }
    }

    // The spec is the stored host and login as they stand, 80 × 24; the
    // chain's head is the target's own jump host, each hop verified through
    // the given prompt.
    const std::vector<HostRecord> hosts{host("H", "blank", "J1"), host("J1", "plain", "J2"), host("J2", "asked")};
    // H logs in with a password, J1 with the open key and J2 with the encrypted one, so a mix-up
    // between hops would show in the fields checked below.
    const Outcome chained = build(hosts, identities, keys, prompt);
    ASSERT_TRUE(std::holds_alternative<Built>(chained));
    const Built& b = std::get<Built>(chained);
    EXPECT_EQ(b.spec.host, "addr-H");
    EXPECT_EQ(b.spec.port, 2200);
    EXPECT_EQ(b.spec.username, "user-blank");
    EXPECT_EQ(b.spec.auth.kind(), SSHAuth::Kind::password);
    // The blank comes through untrimmed.
    EXPECT_EQ(b.spec.auth.passwordText(), " ");
    EXPECT_EQ(b.spec.cols, 80);
    EXPECT_EQ(b.spec.rows, 24);
    ASSERT_TRUE(b.chain);
    EXPECT_EQ(b.chain->spec().host, "addr-J1");
    EXPECT_EQ(b.chain->spec().auth.kind(), SSHAuth::Kind::privateKey);
    // Compares pointers: the hop must hold the very prompt that was handed in, not one of its own.
    EXPECT_EQ(b.chain->verifier().prompt(), prompt);
    ASSERT_TRUE(b.chain->jump());
    EXPECT_EQ(b.chain->jump()->spec().host, "addr-J2");
    EXPECT_EQ(b.chain->jump()->spec().username, "user-asked");
    // J2 names no jump host, so the chain ends here with null.
    EXPECT_EQ(b.chain->jump()->jump(), nullptr);

    // Without a jump host there is no chain.
    const Outcome direct = build({host("H", "pw")}, identities, keys, prompt);
    ASSERT_TRUE(std::holds_alternative<Built>(direct));
    EXPECT_EQ(std::get<Built>(direct).chain, nullptr);
}

}  // namespace
}  // namespace orrindel::test
