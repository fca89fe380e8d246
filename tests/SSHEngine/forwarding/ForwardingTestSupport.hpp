#pragma once

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <tests/SSHEngine/forwarding/HttpResponder.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orrindel::testing {

// A logged-in SSH connection to a fresh sshd, on a group owned by the test.
class ForwardingTest : public fixtures::SshdTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void closeConnection();

    // Runs `work` on the group and waits for it; rethrows its exception.
    template <class T>
    T await(asio::awaitable<T> work)
    {
        return asio::co_spawn(group_.executor(), std::move(work), asio::use_future).get();
    }

    EventLoopGroup group_{2};
    SSHStrand strand_ = newStrand(group_);
    std::shared_ptr<SSHConnection> connection_;
};

// Waits for `condition`, which an event on another thread makes true; a
// guard against a hang, never a measure of speed.
bool eventually(const std::function<bool()>& condition);

// Writes `text` and reads exactly text.size() bytes back; empty on EOF.
std::string roundTrip(int fd, const std::string& text);
// A port on 127.0.0.1 where nothing listens.
std::uint16_t closedLoopbackPort();

}  // namespace orrindel::testing
