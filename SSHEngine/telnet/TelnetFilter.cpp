/*
 * Sorts incoming bytes one at a time into data to show, refusals to send back, or nothing, using a
 * state that outlives each call. The outgoing direction needs no state, since escaping looks at
 * each byte alone.
 */
#include <SSHEngine/telnet/TelnetFilter.hpp>

namespace orrindel {

using namespace telnet;
using Case = TelnetFilter::State::Case;

TelnetFilter::Output TelnetFilter::process(ByteView bytes)
{
    Output out;
    out.data.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) step(byte, out);
    return out;
}

void TelnetFilter::step(std::uint8_t byte, Output& out)
{
    switch (state_.kind) {
    case Case::data:
        if (byte == IAC) {
            state_ = {Case::iac};
        } else {
            out.data.push_back(byte);
        }
        return;
    case Case::iac:
        if (byte == WILL || byte == WONT || byte == DO || byte == DONT) {
            state_ = {Case::option, byte};
        } else if (byte == SB) {
            state_ = {Case::sub};
        } else {
            if (byte == IAC) out.data.push_back(IAC);
            state_ = {Case::data};
        }
        return;
    case Case::option:
        // The option byte completes the command: 255 253 1 (DO 1) is answered 255 252 1, and 255
        // 251 1 (WILL 1) is answered 255 254 1.
        if (state_.command == WILL) out.replies.insert(out.replies.end(), {IAC, DONT, byte});
        if (state_.command == DO) out.replies.insert(out.replies.end(), {IAC, WONT, byte});
        state_ = {Case::data};
        return;
    case Case::sub:
        if (byte == IAC) state_ = {Case::subIAC};
        return;
    case Case::subIAC:
        // Only SE directly after IAC ends the subnegotiation; a doubled IAC returns to sub, so in
        // 255 255 240 the 240 is still payload.
        state_ = {byte == SE ? Case::data : Case::sub};
        return;
    }
}

Bytes escapeTelnetData(ByteView bytes)
{
    Bytes wire;
    wire.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        wire.push_back(byte);
        if (byte == IAC) wire.push_back(IAC);
    }
    return wire;
}

}  // namespace orrindel
