/*
 * Drives the SOCKS5 negotiation without sockets: a table lists the byte chunks a client sends, the
 * events that must come out of each chunk and the bytes that must remain buffered. One loop feeds
 * the table to fresh negotiators, so a new protocol case needs just a new row.
 */
#include <SSHEngine/forwarding/Socks5Negotiator.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

using Event = Socks5Negotiator::Event;
using Send = Socks5Negotiator::Send;
using Connect = Socks5Negotiator::Connect;
using Close = Socks5Negotiator::Close;

// One client conversation. reads and events run in parallel, with an empty event list for a read
// that completes nothing.
struct Case {
    std::string name;
    std::vector<Bytes> reads;
    // Events of each read, in order.
    std::vector<std::vector<Event>> events;
    // What buffer() holds after the last read: bytes not consumed, including a request refused
    // before it was taken out of the buffer.
    Bytes leftOver;
};

// Spells out the expected ten bytes independently of the code under test: version 5, the code, a
// reserved zero, address type 1 for IPv4, four address bytes and two port bytes.
Bytes reply(std::uint8_t code)
{
    return {0x05, code, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

std::vector<Case> cases()
{
    // Version 5 offering one method, 0x00, which means no authentication.
    const Bytes greeting{0x05, 0x01, 0x00};
    // Ports are big-endian: 0x1F, 0x90 is 31 * 256 + 144 = 8080. The domain case splits 443 (0x01,
    // 0xBB) over two reads, so the Connect must wait for the last byte. A BIND request is consumed
    // before its refusal and leaves nothing, whereas an unknown address type is refused after four
    // bytes, which stay in the buffer.
    return {
        {"split method selection", {{0x05}, {0x01, 0x00}}, {{}, {Send{{0x05, 0x00}}}}, {}},
        {"greeting and IPv4 request in one read",
         {{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x1F, 0x90}},
         {{Send{{0x05, 0x00}}, Connect{"10.0.0.1", 8080}}},
         {}},
        {"no acceptable method, later reads ignored",
         {{0x05, 0x02, 0x01, 0x02}, {0x05, 0x01, 0x00}},
         {{Send{{0x05, 0xFF}}, Close{}}, {}},
         {0x05, 0x01, 0x00}},
        {"no methods at all", {{0x05, 0x00}}, {{Send{{0x05, 0xFF}}, Close{}}}, {}},
        {"greeting version is not examined", {{0x04, 0x01, 0x00}}, {{Send{{0x05, 0x00}}}}, {}},
        {"request of another version", {greeting, {0x04, 0x01, 0x00, 0x01}}, {{Send{{0x05, 0x00}}}, {Close{}}}, {0x04, 0x01, 0x00, 0x01}},
        {"BIND waits for the whole request",
         {greeting, {0x05, 0x02, 0x00, 0x01, 127, 0, 0}, {1, 0x00, 0x50}},
         {{Send{{0x05, 0x00}}}, {}, {Send{reply(0x07)}, Close{}}},
         {}},
        {"UDP ASSOCIATE", {greeting, {0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0}},
         {{Send{{0x05, 0x00}}}, {Send{reply(0x07)}, Close{}}}, {}},
        {"unknown address type refused at four bytes",
         {greeting, {0x05, 0x01, 0x00, 0x05}},
         {{Send{{0x05, 0x00}}}, {Send{reply(0x08)}, Close{}}},
         {0x05, 0x01, 0x00, 0x05}},
        {"domain request in pieces",
         {greeting, {0x05, 0x01, 0x00, 0x03}, {11, 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm', 0x01},
          {0xBB}},
         {{Send{{0x05, 0x00}}}, {}, {}, {Connect{"example.com", 443}}},
         {}},
        {"empty domain name", {greeting, {0x05, 0x01, 0x00, 0x03, 0, 0x00, 0x16, 'x'}},
         {{Send{{0x05, 0x00}}}, {Send{reply(0x01)}, Close{}}}, {0x05, 0x01, 0x00, 0x03, 0, 0x00, 0x16, 'x'}},
        {"NUL inside a domain name", {greeting, {0x05, 0x01, 0x00, 0x03, 3, 'a', 0x00, 'b', 0x00, 0x16}},
         {{Send{{0x05, 0x00}}}, {Send{reply(0x01)}, Close{}}}, {0x05, 0x01, 0x00, 0x03, 3, 'a', 0x00, 'b', 0x00, 0x16}},
        {"invalid UTF-8 in a name", {greeting, {0x05, 0x01, 0x00, 0x03, 3, 'a', 0xFF, 'b', 0x00, 0x16}},
         {{Send{{0x05, 0x00}}}, {Connect{"a\xEF\xBF\xBD" "b", 22}}}, {}},
        {"IPv6 groups written out in full",
         {greeting, {0x05, 0x01, 0x00, 0x04, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x50}},
         {{Send{{0x05, 0x00}}}, {Connect{"2001:db8:0:0:0:0:0:1", 80}}},
         {}},
        {"bytes after the request stay buffered",
         {greeting, {0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50, 'G', 'E', 'T'}},
         {{Send{{0x05, 0x00}}}, {Connect{"127.0.0.1", 80}}},
         {'G', 'E', 'T'}},
    };
}

TEST(Socks5NegotiatorTest, AnswersEachClientAsTheProtocolSays)
{
    for (const auto& testCase : cases()) {
        SCOPED_TRACE(testCase.name);
        Socks5Negotiator negotiator;
        // Stops a row with unequal lists before the loop indexes past the shorter one.
        ASSERT_EQ(testCase.reads.size(), testCase.events.size());
        for (std::size_t i = 0; i < testCase.reads.size(); ++i) {
            // The same negotiator takes all reads of a case, so its state and partial input carry
            // over from one read to the next.
            EXPECT_EQ(negotiator.feed(testCase.reads[i]), testCase.events[i]) << "read " << i;
        }
        EXPECT_EQ(negotiator.buffer(), testCase.leftOver);
    }
}

// Checks the static builder directly, including the success code 0x00, which no event in the table
// carries.
TEST(Socks5NegotiatorTest, EveryReplyCarriesTheNullAddressAndPort)
{
    EXPECT_EQ(Socks5Negotiator::reply(0x00), reply(0x00));
    EXPECT_EQ(Socks5Negotiator::reply(0x01), reply(0x01));
}

}  // namespace
}  // namespace orrindel
