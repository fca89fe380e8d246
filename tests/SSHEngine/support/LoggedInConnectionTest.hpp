#pragma once

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/KeyFiles.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <memory>

namespace orrindel::testing {

// An SSH connection to the test's sshd, logged in as the default login user
// with a fresh authorised key; closed at the end of the test.
class LoggedInConnectionTest : public fixtures::SshdTest {
protected:
    void SetUp() override
    {
        fixtures::SshdTest::SetUp();
        if (HasFatalFailure()) return;
        key_ = sshd().generateClientKey();
        sshd().authorizeKey(key_);
        connection_ = openLoggedIn(strand_, sshd().port(), fixtures::defaultLoginUser(), key_.privateKey);
    }

    void TearDown() override
    {
        if (connection_) onStrand(strand_, [this] { connection_->close(); });
        fixtures::SshdTest::TearDown();
    }

    EventLoopGroup group_{2};
    SSHStrand strand_ = newStrand(group_);
    fixtures::KeyPair key_;
    std::shared_ptr<SSHConnection> connection_;
};

}  // namespace orrindel::testing
