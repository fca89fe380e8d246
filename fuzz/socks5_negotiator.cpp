// Any bytes from a SOCKS5 client, in reads of any size: the negotiator
// answers the same events however the bytes were split, never asks for a
// connection to an empty name or one holding a NUL, and says nothing more
// once it has decided.
#include <SSHEngine/forwarding/Socks5Negotiator.hpp>

#include "Reads.hpp"

#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

using namespace orrindel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Socks5Negotiator whole;
    const std::vector<Socks5Negotiator::Event> expected = whole.feed(ByteView(data, size));

    Socks5Negotiator split;
    std::vector<Socks5Negotiator::Event> events;
    bool decided = false;
    forEachRead(data, size, 16, [&](ByteView read) {
        const auto answered = split.feed(read);
        if (decided && !answered.empty()) std::abort();
        for (const auto& event : answered) {
            if (const auto* connect = std::get_if<Socks5Negotiator::Connect>(&event)) {
                if (connect->host.empty() || connect->host.find('\0') != std::string::npos) std::abort();
                decided = true;
            }
            if (std::holds_alternative<Socks5Negotiator::Close>(event)) decided = true;
            if (const auto* send = std::get_if<Socks5Negotiator::Send>(&event)) {
                if (send->bytes.size() != 2 && send->bytes.size() != 10) std::abort();
            }
            events.push_back(event);
        }
    });
    if (events != expected) std::abort();
    return 0;
}
