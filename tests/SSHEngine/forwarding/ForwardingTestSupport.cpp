/*
 * Gives the forwarding tests a logged-in connection and a few blocking socket helpers. SetUp
 * authorizes a new client key on the fixture's sshd before logging in on strand_, and TearDown
 * closes the connection before the server fixture is torn down.
 */
#include <tests/SSHEngine/forwarding/ForwardingTestSupport.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace orrindel::testing {

void ForwardingTest::SetUp()
{
    fixtures::SshdTest::SetUp();
    if (HasFatalFailure()) return;
    const auto key = sshd().generateClientKey();
    sshd().authorizeKey(key);
    connection_ = openLoggedIn(strand_, sshd().port(), fixtures::defaultLoginUser(), key.privateKey);
}

void ForwardingTest::TearDown()
{
    // connection_ is still null when SetUp returned early or the login threw.
    if (connection_) closeConnection();
    fixtures::SshdTest::TearDown();
}

void ForwardingTest::closeConnection()
{
    onStrand(strand_, [this] { connection_->close(); });
}

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string roundTrip(int fd, const std::string& text)
{
    writeAll(fd, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::string answer;
    while (answer.size() < text.size()) {
        char buffer[4096];
        // Asking for no more than is missing leaves surplus bytes in the socket: after 3 of 5
        // bytes, the next call asks for 2.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, text.size() - answer.size()), 0);
        if (got <= 0) return {};
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
}

std::uint16_t closedLoopbackPort()
{
    LoopbackServer closed([](int) {});
    return closed.port();
}

}  // namespace orrindel::testing
