/*
 * Runs the known-host store against a real database in a temporary folder. Store coroutines are
 * spawned on the event loop group while the test thread blocks on their futures. The first test
 * covers saving, looking up and updating one entry; the second lets two verifications of the same
 * new host overlap and expects both to succeed.
 */
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/OneShot.hpp>
#include <SSHEngine/VaultStoreKnownHostStore.hpp>
#include <VaultCore/Base64.hpp>
#include <VaultCore/SecureBytes.hpp>
#include <VaultCore/Uuid.hpp>
#include <tests/fixtures/TempDir.hpp>
#include <vault-store/DatabaseError.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace orrindel {
namespace {

class VaultStoreKnownHostStoreTest : public ::testing::Test {
protected:
    // Blocks until the coroutine ends and rethrows what it threw, which is what lets EXPECT_THROW
    // see a store error. Call it from the test thread, not from a loop of the group, which would
    // then wait for itself.
    template <class T>
    T run(asio::awaitable<T> work)
    {
        return asio::co_spawn(asio::make_strand(group_.executor()), std::move(work), asio::use_future).get();
    }

    // First, so it is destroyed last: a store answer still on its way
    // resumes on one of its loops.
    EventLoopGroup group_{2};
    // The folder is declared before the database so that it is removed only after the database has
    // been destroyed.
    fixtures::TempDir folder_;
    VaultDatabase database_{folder_ / "vault.db", SecureBytes(Bytes(32, 7))};
    std::shared_ptr<VaultStoreKnownHostStore> store_ =
        std::make_shared<VaultStoreKnownHostStore>(database_.knownHosts());
};

TEST_F(VaultStoreKnownHostStoreTest, EntriesMapFieldByFieldToTheKnownHostTable)
{
    const KnownHostEntry entry{"ID-1", "example.org", 2222, "ssh-ed25519", "SHA256:abc", "AAAA", "2025-03-04T05:06:07.089Z"};
    run(store_->save(entry));
    EXPECT_EQ(run(store_->lookup("example.org", 2222, "ssh-ed25519")), entry);
    // The host is matched with case, so "Example.org" does not find "example.org".
    EXPECT_EQ(run(store_->lookup("Example.org", 2222, "ssh-ed25519")), std::nullopt);

    auto changed = entry;
    changed.fingerprint = "SHA256:def";
    changed.publicKey = "BBBB";
    run(store_->update(changed));
    EXPECT_EQ(run(store_->lookup("example.org", 2222, "ssh-ed25519")), changed);

    // A fresh id is not enough to save the entry: host, port and key type are already taken, and
    // save throws instead of replacing the row.
    auto duplicate = entry;
    duplicate.id = "ID-2";
    EXPECT_THROW(run(store_->save(duplicate)), DatabaseError);
}

// Answers both new-host questions only once both have been asked, so both
// verifications have looked the host up before either stores it.
class BothAskedPrompt final : public HostKeyPrompt {
public:
    asio::awaitable<bool> confirmUnknownHost(std::string, std::string, std::string) override
    {
        auto [sender, receiver] = makeOneShot<bool>();
        {
            // The lock lives in its own block so that it is released before the co_await below;
            // held across the suspension, it would keep the second caller from ever getting in to
            // release the first.
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(sender));
            if (waiting_.size() == 2) {
                for (auto& answer : waiting_) std::move(answer).send(true);
                waiting_.clear();
            }
        }
        co_return co_await std::move(receiver).wait();
    }

    asio::awaitable<bool> confirmChangedHostKey(std::string, std::string, std::string, std::string,
                                                std::string) override
    {
        // Refuses a changed key, so a verification that took the other one's entry for a change
        // would not pass unnoticed.
        co_return false;
    }

private:
    std::mutex mutex_;
    std::vector<OneShotSender<bool>> waiting_;
};

TEST_F(VaultStoreKnownHostStoreTest, ConcurrentFirstVerificationsOfOneNewHostBothEndTrusted)
{
    const HostKeyVerifier verifier(store_, std::make_shared<BothAskedPrompt>(), [] { return newUuidText(); });
    const Bytes key = bytesOf("the server's key");
    // Each verification gets its own strand, and both are spawned before either result is awaited;
    // waiting for the first one here would hang, as its prompt is answered only when the second
    // asks.
    auto first = asio::co_spawn(asio::make_strand(group_.executor()),
                                verifier.verify("host", 22, "ssh-ed25519", key), asio::use_future);
    auto second = asio::co_spawn(asio::make_strand(group_.executor()),
                                 verifier.verify("host", 22, "ssh-ed25519", key), asio::use_future);
    EXPECT_EQ(first.get(), HostKeyVerdict::trusted);
    EXPECT_EQ(second.get(), HostKeyVerdict::trusted);
    const auto stored = run(store_->lookup("host", 22, "ssh-ed25519"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->publicKey, base64Encode(key));
}

}  // namespace
}  // namespace orrindel
