/*
 * Parses a SOCKS5 greeting and then a request out of one growing buffer. Each feed appends its
 * bytes and parses from the front again; a message that is still short leaves the buffer untouched
 * and returns no events. Complete messages are cut off the front, so after a connect the buffer
 * holds only what followed the request. A refusal ends the parsing for good.
 */
#include <SSHEngine/forwarding/Socks5Negotiator.hpp>

#include <SSHEngine/keys/Utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace orrindel {
namespace {

constexpr std::uint8_t kVersion = 0x05;
constexpr std::uint8_t kNoAuthentication = 0x00;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kIPv4 = 0x01;
constexpr std::uint8_t kDomain = 0x03;
constexpr std::uint8_t kIPv6 = 0x04;

}  // namespace

std::vector<Socks5Negotiator::Event> Socks5Negotiator::feed(ByteView bytes)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    switch (state_) {
    case State::greeting:
        return handleGreeting();
    case State::request:
        return parseRequest();
    case State::established:
        // After a connect or a refusal, bytes are still collected but give no more events.
        break;
    }
    return {};
}

Bytes Socks5Negotiator::reply(std::uint8_t code)
{
    return Bytes{kVersion, code, 0x00, kIPv4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

Bytes Socks5Negotiator::takeBuffer() noexcept
{
    Bytes taken;
    taken.swap(buffer_);
    return taken;
}

std::vector<Socks5Negotiator::Event> Socks5Negotiator::refuse(Bytes answer)
{
    // Set first so that later input is not parsed. With an empty answer the close is the only
    // event.
    state_ = State::established;
    std::vector<Event> events;
    if (!answer.empty()) events.emplace_back(Send{std::move(answer)});
    events.emplace_back(Close{});
    return events;
}

std::vector<Socks5Negotiator::Event> Socks5Negotiator::handleGreeting()
{
    if (buffer_.size() < 2) return {};
    // The second byte is the number of methods offered: 05 01 00 needs 2 + 1 = 3 bytes.
    const std::size_t need = 2 + std::size_t{buffer_[1]};
    if (buffer_.size() < need) return {};
    const bool offersNoAuthentication =
        std::find(buffer_.begin() + 2, buffer_.begin() + static_cast<std::ptrdiff_t>(need), kNoAuthentication) !=
        buffer_.begin() + static_cast<std::ptrdiff_t>(need);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(need));
    if (!offersNoAuthentication) return refuse(Bytes{kVersion, kNoAcceptableMethod});

    state_ = State::request;
    std::vector<Event> events{Send{Bytes{kVersion, kNoAuthentication}}};
    // The request may already be in the buffer, and no further feed need come to trigger its
    // parsing.
    for (auto& event : parseRequest()) events.push_back(std::move(event));
    return events;
}

std::vector<Socks5Negotiator::Event> Socks5Negotiator::parseRequest()
{
    const std::size_t n = buffer_.size();
    if (n < 4) return {};
    if (buffer_[0] != kVersion) return refuse({});

    std::string host;
    std::size_t portAt = 0;
    switch (buffer_[3]) {
    case kIPv4:
        if (n < 10) return {};
        host = fmt::format("{}.{}.{}.{}", buffer_[4], buffer_[5], buffer_[6], buffer_[7]);
        portAt = 8;
        break;
    case kDomain: {
        if (n < 5) return {};
        const std::size_t length = buffer_[4];
        // Four header bytes, the length byte, the name and two port bytes. A name of 11 bytes
        // needs 18, with the port at offset 16.
        if (n < 7 + length) return {};
        const std::string_view name(reinterpret_cast<const char*>(buffer_.data() + 5), length);
        // No host has an empty name, and libssh would cut a name at a NUL:
        // the channel would lead somewhere else than the client asked.
        if (name.empty() || name.find('\0') != std::string_view::npos) return refuse(reply(kGeneralFailure));
        host = decodeUtf8Lossy(name);
        portAt = 5 + length;
        break;
    }
    case kIPv6:
        if (n < 22) return {};
        for (std::size_t group = 0; group < 8; ++group) {
            // Two bytes make a group, high byte first: 20 01 gives 8193, printed as 2001. Zero
            // groups are written as 0 and not shortened to a double colon.
            const unsigned value = buffer_[4 + 2 * group] * 256u + buffer_[5 + 2 * group];
            if (group > 0) host += ':';
            host += fmt::format("{:x}", value);
        }
        portAt = 20;
        break;
    default:
        return refuse(reply(kAddressTypeNotSupported));
    }

    // High byte first: 01 BB gives 1 * 256 + 187 = 443.
    const auto port = static_cast<std::uint16_t>(buffer_[portAt] * 256u + buffer_[portAt + 1]);
    const std::uint8_t command = buffer_[1];
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(portAt + 2));
    state_ = State::established;
    // The command is looked at only after the address has been parsed, so an unknown address type
    // is answered before an unsupported command.
    if (command != kConnect) return refuse(reply(kCommandNotSupported));
    return {Connect{std::move(host), port}};
}

}  // namespace orrindel
