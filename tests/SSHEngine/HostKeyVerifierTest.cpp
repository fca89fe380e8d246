/*
 * Runs the host key check against an in-memory store and a prompt with a scripted answer, so that
 * each decision can be traced to what was stored and what was asked. A check looks the host up,
 * asks the prompt when the key is new or changed, and writes to the store only after a yes. The
 * fixture drives the verifier's coroutines on its own io_context in the test thread, and replaces
 * the clock and the id source with fixed values that log their calls.
 */
#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace orrindel {
namespace {

// Known hosts in memory, with the table's uniqueness of the triple.
class MemoryStore final : public KnownHostStore {
public:
    asio::awaitable<std::optional<KnownHostEntry>> lookup(std::string hostname, std::int64_t port,
                                                           std::string keyType) override
    {
        // Counted before the failure, so a lookup that throws is still seen as an attempt.
        ++lookups;
        if (failLookup) throw std::runtime_error("lookup failed");
        for (const auto& entry : entries) {
            if (entry.hostname == hostname && entry.port == port && entry.keyType == keyType) co_return entry;
        }
        co_return std::nullopt;
    }

    asio::awaitable<void> save(KnownHostEntry entry) override
    {
        ++writes;
        // Runs before the search for duplicates, so an entry the hook adds collides with this save
        // just as a row written by another verification would.
        if (beforeSave) beforeSave();
        for (const auto& stored : entries) {
            if (stored.hostname == entry.hostname && stored.port == entry.port && stored.keyType == entry.keyType) {
                throw std::runtime_error("UNIQUE constraint failed");
            }
        }
        entries.push_back(entry);
        co_return;
    }

    asio::awaitable<void> update(KnownHostEntry entry) override
    {
        ++writes;
        // Matched by id alone, and the whole entry is replaced. The caller therefore has to carry
        // over whatever must survive, such as firstSeen.
        for (auto& stored : entries) {
            if (stored.id == entry.id) {
                stored = entry;
                co_return;
            }
        }
        throw std::runtime_error("not found");
    }

    std::vector<KnownHostEntry> entries;
    int lookups = 0;
    int writes = 0;
    bool failLookup = false;
    std::function<void()> beforeSave;
};

// One record for both kinds of question, so a test can compare a whole call at once. An "unknown"
// call leaves previousFingerprint and firstSeen empty.
struct PromptCall {
    std::string kind, hostname, keyType, fingerprint, previousFingerprint, firstSeen;
    bool operator==(const PromptCall&) const = default;
};

// Answers each question with the current value of answer and records what was shown. A test can
// change answer between two verifications.
class ScriptedPrompt final : public HostKeyPrompt {
public:
    asio::awaitable<bool> confirmUnknownHost(std::string hostname, std::string keyType,
                                             std::string fingerprint) override
    {
        calls.push_back({"unknown", hostname, keyType, fingerprint, {}, {}});
        co_return answer;
    }

    asio::awaitable<bool> confirmChangedHostKey(std::string hostname, std::string keyType, std::string fingerprint,
                                                std::string previousFingerprint, std::string firstSeen) override
    {
        calls.push_back({"changed", hostname, keyType, fingerprint, previousFingerprint, firstSeen});
        co_return answer;
    }

    bool answer = true;
    std::vector<PromptCall> calls;
};

class HostKeyVerifierTest : public ::testing::Test {
protected:
    HostKeyVerdict verify(const std::string& hostname, std::int64_t port, const std::string& keyType,
                          const Bytes& key)
    {
        // Spawning only queues the coroutine; it makes progress inside run(), on this thread. An
        // exception thrown in the verifier comes out of get().
        auto result = asio::co_spawn(io_, verifier_.verify(hostname, port, keyType, key), asio::use_future);
        // run() leaves the context stopped once it is out of work. Without the restart, a second
        // verification in the same test would not run and get() would block.
        io_.restart();
        io_.run();
        return result.get();
    }

    // An entry as an earlier run would have left it. The fingerprint follows from the key unless a
    // test passes one that deliberately disagrees with it.
    KnownHostEntry stored(const Bytes& key, std::string fingerprint = {})
    {
        return {"ID-OLD", "host", 22, "ssh-ed25519",
                fingerprint.empty() ? HostKeyFingerprint::sha256(key) : fingerprint, base64Encode(key),
                "2020-01-01T00:00:00.000Z"};
    }

    asio::io_context io_;
    std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
    std::shared_ptr<ScriptedPrompt> prompt_ = std::make_shared<ScriptedPrompt>();
    std::vector<std::string> order_;
    // Built from store_ and prompt_, so it has to be declared after them: members are initialised
    // in the order of declaration.
    HostKeyVerifier verifier_{store_, prompt_,
                              [this] {
                                  order_.push_back("now");
                                  return std::string("2025-03-04T05:06:07.089Z");
                              },
                              [this] {
                                  order_.push_back("newID");
                                  return std::string("NEW-ID");
                              }};
    const Bytes key_ = bytesOf("key blob one");
    const Bytes otherKey_ = bytesOf("key blob two");
};

TEST_F(HostKeyVerifierTest, ANewHostIsAskedAboutStoredOnceAcceptedAndThenTrustedSilently)
{
    EXPECT_EQ(verify("host", 22, "ssh-ed25519", key_), HostKeyVerdict::trusted);
    ASSERT_EQ(prompt_->calls.size(), 1u);
    EXPECT_EQ(prompt_->calls[0], (PromptCall{"unknown", "host", "ssh-ed25519", HostKeyFingerprint::sha256(key_), {}, {}}));
    // The id and the time are each requested once, the id first.
    EXPECT_EQ(order_, (std::vector<std::string>{"newID", "now"}));
    ASSERT_EQ(store_->entries.size(), 1u);
    EXPECT_EQ(store_->entries[0], (KnownHostEntry{"NEW-ID", "host", 22, "ssh-ed25519", HostKeyFingerprint::sha256(key_),
                                                  base64Encode(key_), "2025-03-04T05:06:07.089Z"}));

    // The key now matches the stored one, so there is no second question, and the write count
    // stays at the one save.
    EXPECT_EQ(verify("host", 22, "ssh-ed25519", key_), HostKeyVerdict::trusted);
    EXPECT_EQ(prompt_->calls.size(), 1u);
    EXPECT_EQ(store_->writes, 1);
}

TEST_F(HostKeyVerifierTest, TheStoredKeyDecidesNotTheStoredFingerprint)
{
    // The fingerprint disagrees with the key on purpose. A verifier that compared fingerprints
    // would ask about a changed key here.
    store_->entries.push_back(stored(key_, "SHA256:something else"));
    EXPECT_EQ(verify("host", 22, "ssh-ed25519", key_), HostKeyVerdict::trusted);
    EXPECT_TRUE(prompt_->calls.empty());
    EXPECT_EQ(store_->writes, 0);
}

TEST_F(HostKeyVerifierTest, AChangedKeyIsShownWithTheStoredFingerprintAndReplacesItOnlyWhenAccepted)
{
    const auto old = stored(key_);
    store_->entries.push_back(old);

    prompt_->answer = false;
    EXPECT_EQ(verify("host", 22, "ssh-ed25519", otherKey_), HostKeyVerdict::rejected);
    EXPECT_EQ(prompt_->calls.back(), (PromptCall{"changed", "host", "ssh-ed25519", HostKeyFingerprint::sha256(otherKey_),
                                                 old.fingerprint, old.firstSeen}));
    // Declining must leave the old entry in place, so the next connection is asked again.
    EXPECT_EQ(store_->entries, std::vector<KnownHostEntry>{old});

    prompt_->answer = true;
    EXPECT_EQ(verify("host", 22, "ssh-ed25519", otherKey_), HostKeyVerdict::trusted);
    // Accepting swaps the key and its fingerprint but keeps the id and the first-seen time. That
    // is why neither the clock nor the id source is called.
    EXPECT_EQ(store_->entries, (std::vector<KnownHostEntry>{{"ID-OLD", "host", 22, "ssh-ed25519",
                                                             HostKeyFingerprint::sha256(otherKey_),
                                                             base64Encode(otherKey_), old.firstSeen}}));
    EXPECT_TRUE(order_.empty());
}

TEST_F(HostKeyVerifierTest, AnotherKeyTypeOrPortOrSpellingIsAnotherKnownHost)
{
    store_->entries.push_back(stored(key_));
    const struct {
        std::string hostname;
        std::int64_t port;
        std::string keyType;
    } others[] = {{"host", 22, "ecdsa-sha2-nistp256"}, {"host", 2222, "ssh-ed25519"}, {"HOST", 22, "ssh-ed25519"}};
    for (const auto& other : others) {
        prompt_->calls.clear();
        EXPECT_EQ(verify(other.hostname, other.port, other.keyType, key_), HostKeyVerdict::trusted);
        ASSERT_EQ(prompt_->calls.size(), 1u);
        EXPECT_EQ(prompt_->calls[0].kind, "unknown");
    }
    EXPECT_EQ(store_->entries.size(), 4u);
}

TEST_F(HostKeyVerifierTest, ADeclinedNewHostStoresNothing)
{
    prompt_->answer = false;
    EXPECT_EQ(verify("host", 22, "ssh-ed25519", key_), HostKeyVerdict::rejected);
    EXPECT_TRUE(store_->entries.empty());
}

TEST_F(HostKeyVerifierTest, AFailingLookupFailsTheVerificationWithoutAsking)
{
    store_->failLookup = true;
    // The error has to reach the caller. Treating it as "not found" would present a known host as
    // new.
    EXPECT_THROW(verify("host", 22, "ssh-ed25519", key_), std::runtime_error);
    EXPECT_TRUE(prompt_->calls.empty());
}

TEST_F(HostKeyVerifierTest, ASaveRefusedBecauseAnotherVerificationStoredTheSameKeyIsTrusted)
{
    // Another verification of the same new host stores it between our
    // lookup and our save.
    store_->beforeSave = [this] {
        store_->beforeSave = nullptr;
        store_->entries.push_back(stored(key_));
    };
    // The save fails on the duplicate, but the entry that got there first holds the same key, so
    // the outcome is still trusted.
    EXPECT_EQ(verify("host", 22, "ssh-ed25519", key_), HostKeyVerdict::trusted);

    // The second round needs an empty store again, or the lookup would find the key at once and no
    // save would happen.
    store_->entries.clear();
    store_->beforeSave = [this] {
        store_->beforeSave = nullptr;
        store_->entries.push_back(stored(otherKey_));
    };
    // This time the entry that got there first holds another key, so the failed save must not
    // count as trust.
    EXPECT_THROW(verify("host", 22, "ssh-ed25519", key_), std::runtime_error);
}

TEST_F(HostKeyVerifierTest, TheDefaultClockGivesMillisecondsInUtc)
{
    // regex_match has to cover the whole string: a four-digit year, exactly three digits of
    // milliseconds and a final Z.
    EXPECT_TRUE(std::regex_match(HostKeyVerifier::defaultNow(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << HostKeyVerifier::defaultNow();
}

TEST_F(HostKeyVerifierTest, KnownKeyTypesListsWhatIsStoredForTheHostAndPort)
{
    store_->entries.push_back(stored(key_));
    auto ecdsa = stored(otherKey_);
    ecdsa.keyType = "ecdsa-sha2-nistp256";
    store_->entries.push_back(ecdsa);
    auto elsewhere = stored(otherKey_);
    // Same host name on another port: its ssh-rsa must not appear in the answer for port 22.
    elsewhere.port = 2222;
    elsewhere.keyType = "ssh-rsa";
    store_->entries.push_back(elsewhere);

    auto result = asio::co_spawn(io_, verifier_.knownKeyTypes("host", 22), asio::use_future);
    io_.run();
    EXPECT_EQ(result.get(), (std::vector<std::string>{"ssh-ed25519", "ecdsa-sha2-nistp256"}));
}

}  // namespace
}  // namespace orrindel
