#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstdint>

namespace orrindel {

// The telnet commands this client reacts to.
namespace telnet {
inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;
}  // namespace telnet

// Separates a server's data from its telnet commands and refuses every
// option: each WILL is answered DONT and each DO WONT. WONT and DONT are never
// answered, so no negotiation loop can arise; subnegotiations and every other
// command are dropped. The state carries over between reads, so a command
// split across reads is handled whole.
class TelnetFilter {
public:
    struct State {
        enum class Case { option, data, iac, sub, subIAC };
        Case kind = Case::data;
        // The negotiation command (WILL, WONT, DO or DONT) while kind is option.
        std::uint8_t command = 0;

        friend bool operator==(const State&, const State&) = default;
    };

    struct Output {
        Bytes data;     // to show, in arrival order
        Bytes replies;  // to send back, in arrival order
    };

    Output process(ByteView bytes);

    const State& state() const noexcept { return state_; }

private:
    void step(std::uint8_t byte, Output& out);

    State state_;
};

// Data bytes as they must go on the wire: a 255 byte would otherwise be read
// by the server as the start of a command, so it is doubled.
Bytes escapeTelnetData(ByteView bytes);

}  // namespace orrindel
