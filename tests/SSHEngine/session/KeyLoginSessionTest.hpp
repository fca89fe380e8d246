#pragma once

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/KeyFiles.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <memory>

namespace orrindel::testing {

// A terminal session (not yet connected) to the test's sshd as the default
// login user with a fresh authorised key, trusting the host key on first
// use; it is disconnected at the end of the test.
class KeyLoginSessionTest : public fixtures::SshdTest {
protected:
    void SetUp() override
    {
        fixtures::SshdTest::SetUp();
        if (HasFatalFailure()) return;
        key_ = sshd().generateClientKey();
        sshd().authorizeKey(key_);
        ConnectionSpec spec{"127.0.0.1", sshd().port(), fixtures::defaultLoginUser(), keyCredential(key_.privateKey),
                            80, 24};
        spec.terminal = true;
        session_ = SSHSession::create(std::move(spec), trustingVerifier(), group_, nullptr, {});
    }

    void TearDown() override
    {
        if (session_) run(session_->disconnect());
        fixtures::SshdTest::TearDown();
    }

    // Runs `work` on the group and waits for its end on the test thread.
    template <class T>
    T run(asio::awaitable<T> work)
    {
        return asio::co_spawn(group_.executor(), std::move(work), asio::use_future).get();
    }

    EventLoopGroup group_{2};
    fixtures::KeyPair key_;
    std::shared_ptr<SSHSession> session_;
};

}  // namespace orrindel::testing
