/*
 * Checks that a session gives access to its master key only between unlock and lock, and that
 * observers are told of each change. Access goes through a callback, whose result is wrapped so
 * that a locked session can be told apart.
 */
#include <VaultCore/VaultSession.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace orrindel {
namespace {

using State = VaultSession::State;

TEST(VaultSessionTest, HoldsTheKeyOnlyWhileUnlocked) {
    VaultSession session;
    EXPECT_EQ(session.state(), State::locked);
    bool called = false;
    EXPECT_EQ(session.withMasterKey([&](const SecureBytes&) { called = true; return 1; }), std::nullopt);
    EXPECT_FALSE(called);

    session.unlock(SecureBytes(Bytes{1, 2, 3}));
    EXPECT_EQ(session.state(), State::unlocked);
    EXPECT_EQ(session.withMasterKey([](const SecureBytes& key) { return key.bytes(); }), (Bytes{1, 2, 3}));
    // For a callback that returns nothing, the result only tells whether it was called.
    EXPECT_TRUE(session.withMasterKey([](const SecureBytes&) {}));

    session.lock();
    EXPECT_EQ(session.state(), State::locked);
    EXPECT_FALSE(session.withMasterKey([](const SecureBytes&) {}));
}

TEST(VaultSessionTest, ObserversHearEveryChange) {
    VaultSession session;
    std::vector<State> heard;
    bool keyHeldWhenUnlocked = false;
    const auto id = session.observeState([&](State state) {
        heard.push_back(state);
        // Reads the key from inside the notification, so unlock must have put it in place before
        // telling observers.
        if (state == State::unlocked) keyHeldWhenUnlocked = session.withMasterKey([](const SecureBytes&) {});
    });
    session.unlock(SecureBytes(Bytes{9}));
    session.lock();
    session.stopObserving(id);
    // Made after stopObserving, so it must not add a third entry to heard.
    session.unlock(SecureBytes(Bytes{9}));
    EXPECT_EQ(heard, (std::vector<State>{State::unlocked, State::locked}));
    EXPECT_TRUE(keyHeldWhenUnlocked);
}

}  // namespace
}  // namespace orrindel
