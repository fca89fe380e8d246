/*
 * Checks how TelnetFilter splits received bytes into user data and replies that refuse each
 * offered option. A table gives the bytes on the wire with the expected data and replies, and
 * processInPieces runs a case through one filter, whole or cut into several reads. The same table
 * serves both tests, so a new case is also tried at every cut. The last two tests look at the
 * filter's state between reads and at the escaping of outgoing data.
 */
#include <SSHEngine/telnet/TelnetFilter.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace orrindel {
namespace {

// `data` and `replies` are the expected results joined over all reads, so they hold however the
// input is cut.
struct FilterCase {
    std::string name;
    Bytes received;
    Bytes data;
    Bytes replies;
};

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const char* characters) { return bytesOf(characters); }

const std::vector<FilterCase>& filterCases()
{
    // WILL (251) is refused with DONT (254) and DO (253) with WONT (252), for the same option. In
    // the last case DO 1 gives 255 252 1, WILL 3 gives 255 254 3 and WONT 5 gives nothing, so the
    // replies are the first two in order.
    static const std::vector<FilterCase> cases = {
        {"plain data", text("hello\r\n"), text("hello\r\n"), {}},
        {"WILL ECHO is refused", {255, 251, 1}, {}, {255, 254, 1}},
        {"DO NAWS is refused", {255, 253, 31}, {}, {255, 252, 31}},
        {"DO TERMINAL-TYPE is refused", {255, 253, 24}, {}, {255, 252, 24}},
        {"WONT is not answered", {255, 252, 1}, {}, {}},
        {"DONT is not answered", {255, 254, 1}, {}, {}},
        {"WILL of option 255", {255, 251, 255}, {}, {255, 254, 255}},
        {"IAC IAC is a data byte", text("a") + Bytes{255, 255} + text("b"), {'a', 255, 'b'}, {}},
        {"subnegotiation is dropped", Bytes{255, 250, 24, 1, 255, 240} + text("x"), text("x"), {}},
        {"IAC IAC inside a subnegotiation", {255, 250, 1, 255, 255, 2, 255, 240}, {}, {}},
        {"IAC other inside a subnegotiation", Bytes{255, 250, 5, 255, 1, 'y', 255, 240} + text("z"), text("z"), {}},
        {"NOP is dropped", {255, 241}, {}, {}},
        {"SE outside a subnegotiation", Bytes{255, 240} + text("q"), text("q"), {}},
        {"commands between data",
         text("hi") + Bytes{255, 253, 1} + text("there") + Bytes{255, 251, 3} + Bytes{255, 252, 5} + text("!"),
         text("hithere!"),
         {255, 252, 1, 255, 254, 3}},
    };
    return cases;
}

// Runs one filter over `received` cut into the given pieces.
TelnetFilter::Output processInPieces(const Bytes& received, const std::vector<std::size_t>& cuts)
{
    // One filter takes all the pieces, since a command cut in two is completed from the state kept
    // between calls.
    TelnetFilter filter;
    TelnetFilter::Output total;
    std::size_t begin = 0;
    // `end` is a position in `received`, not a length, so cuts must ascend and stay within its
    // size. For three bytes and the cut 2, the pieces are [0, 2) and [2, 3).
    auto feed = [&](std::size_t end) {
        const auto out = filter.process(ByteView(received).subspan(begin, end - begin));
        total.data = total.data + out.data;
        total.replies = total.replies + out.replies;
        begin = end;
    };
    for (const auto cut : cuts) feed(cut);
    feed(received.size());
    return total;
}

TEST(TelnetFilterTest, SeparatesDataFromRefusedNegotiation)
{
    for (const auto& c : filterCases()) {
        SCOPED_TRACE(c.name);
        const auto whole = processInPieces(c.received, {});
        EXPECT_EQ(whole.data, c.data);
        EXPECT_EQ(whole.replies, c.replies);
    }
}

TEST(TelnetFilterTest, GivesTheSameResultWhereverTheReadsAreCut)
{
    for (const auto& c : filterCases()) {
        // A three-byte command is cut after its first and after its second byte; a cut at 0 or at
        // the end would only add an empty read.
        for (std::size_t cut = 1; cut < c.received.size(); ++cut) {
            SCOPED_TRACE(c.name + ", cut at " + std::to_string(cut));
            const auto split = processInPieces(c.received, {cut});
            EXPECT_EQ(split.data, c.data);
            EXPECT_EQ(split.replies, c.replies);
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < c.received.size(); ++cut) everyByte.push_back(cut);
        SCOPED_TRACE(c.name + ", one byte per read");
        const auto bytewise = processInPieces(c.received, everyByte);
        EXPECT_EQ(bytewise.data, c.data);
        EXPECT_EQ(bytewise.replies, c.replies);
    }
}

TEST(TelnetFilterTest, ReturnsToDataAfterEachCommand)
{
    TelnetFilter filter;
    filter.process(Bytes{255, 250, 24});
    // The subnegotiation is still open after its first bytes, and only 255 240 brings the filter
    // back to its initial state.
    EXPECT_EQ(filter.state().kind, TelnetFilter::State::Case::sub);
    filter.process(Bytes{255, 240});
    EXPECT_EQ(filter.state(), TelnetFilter::State{});
    filter.process(Bytes{255, 253});
    // The command byte is kept until the option byte arrives, because it decides which refusal is
    // sent.
    EXPECT_EQ(filter.state(), (TelnetFilter::State{TelnetFilter::State::Case::option, 253}));
}

TEST(TelnetFilterTest, EscapesOnlyByte255OnTheWayOut)
{
    EXPECT_EQ(escapeTelnetData(Bytes{255}), (Bytes{255, 255}));
    // Both 255 bytes are doubled, which makes four; carriage return, line feed and zero pass
    // unchanged.
    EXPECT_EQ(escapeTelnetData(Bytes{'a', 255, 255, '\r', '\n', 0}), (Bytes{'a', 255, 255, 255, 255, '\r', '\n', 0}));
    EXPECT_EQ(escapeTelnetData(Bytes{}), Bytes{});
}

}  // namespace
}  // namespace orrindel
