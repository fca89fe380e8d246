// Any bytes from a telnet server, in reads of any size: the filter separates
// the same data and answers the same refusals however the bytes were split,
// and every answer is a three-byte DONT or WONT.
#include <SSHEngine/telnet/TelnetFilter.hpp>

#include "Reads.hpp"

#include <cstdint>
#include <cstdlib>

using namespace orrindel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TelnetFilter whole;
    const TelnetFilter::Output expected = whole.process(ByteView(data, size));

    TelnetFilter split;
    Bytes shown;
    Bytes replies;
    forEachRead(data, size, 8, [&](ByteView read) {
        const auto out = split.process(read);
        shown.insert(shown.end(), out.data.begin(), out.data.end());
        replies.insert(replies.end(), out.replies.begin(), out.replies.end());
    });
    if (shown != expected.data || replies != expected.replies || !(split.state() == whole.state())) std::abort();
    if (replies.size() % 3 != 0) std::abort();
    for (std::size_t i = 0; i < replies.size(); i += 3) {
        if (replies[i] != telnet::IAC || (replies[i + 1] != telnet::DONT && replies[i + 1] != telnet::WONT)) {
            std::abort();
        }
    }
    return 0;
}
