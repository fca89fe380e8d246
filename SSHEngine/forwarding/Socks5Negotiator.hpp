#pragma once

#include <VaultCore/Bytes.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orrindel {

// The server side of a SOCKS5 handshake as a pure state machine over bytes:
// it is fed what the client sends and answers with events. Only method 0x00
// (no authentication), only CONNECT, and IPv4, domain and IPv6 addresses are
// accepted; everything else is refused with the reply the protocol gives,
// then close. A domain name that is empty or holds a NUL byte is refused
// with "general failure". Incomplete input waits; nothing throws.
class Socks5Negotiator {
public:
    enum class State { greeting, request, established };

    struct Send {
        Bytes bytes;
        bool operator==(const Send&) const = default;
    };
    struct Connect {
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const Connect&) const = default;
    };
    struct Close {
        bool operator==(const Close&) const = default;
    };
    using Event = std::variant<Send, Connect, Close>;

    static constexpr std::uint8_t kSucceeded = 0x00;
    static constexpr std::uint8_t kGeneralFailure = 0x01;
    static constexpr std::uint8_t kCommandNotSupported = 0x07;
    static constexpr std::uint8_t kAddressTypeNotSupported = 0x08;

    std::vector<Event> feed(ByteView bytes);

    // A reply never reports a bound address: always IPv4 0.0.0.0 port 0.
    static Bytes reply(std::uint8_t code);

    State state() const noexcept { return state_; }
    // Bytes received and not consumed: after a connect event, client data
    // that followed the request.
    const Bytes& buffer() const noexcept { return buffer_; }
    Bytes takeBuffer() noexcept;

private:
    std::vector<Event> handleGreeting();
    std::vector<Event> parseRequest();
    std::vector<Event> refuse(Bytes answer);

    State state_ = State::greeting;
    Bytes buffer_;
};

}  // namespace orrindel
