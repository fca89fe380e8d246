/*
 * Pins the SFTP wire format byte by byte, along with the status texts and request ids around it.
 * Encoders are compared with complete frames, four-byte length first, while the decoder gets the
 * body alone, starting at its type byte. Expected bytes are spelled out by hand through hex() and
 * the two operator+ overloads, so encoder and decoder are checked separately and a mistake common
 * to both can't cancel out. The tests share no state.
 */
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPReader.hpp>
#include <SSHEngine/sftp/SFTPRequestIDs.hpp>
#include <SSHEngine/sftp/SFTPResponse.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>

namespace orrindel {
namespace {

// Hex digits with spaces between groups for reading.
Bytes hex(std::string_view digits)
{
    // Digits are paired across spaces, so "2f61" and "2f 61" both give 0x2F 0x61. A lone last
    // digit adds no byte, so a literal needs an even number of digits.
    Bytes bytes;
    std::string pair;
    for (const char digit : digits) {
        // std::isspace is undefined for negative values, which a plain char may hold, hence the
        // cast.
        if (std::isspace(static_cast<unsigned char>(digit))) continue;
        pair += digit;
        if (pair.size() == 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
            pair.clear();
        }
    }
    return bytes;
}

// Appends the characters with neither count nor terminator, so the count in front has to be
// written in hex.
Bytes operator+(Bytes a, std::string_view text)
{
    a.insert(a.end(), text.begin(), text.end());
    return a;
}

// Lets a sum go on after text, as the statvfs case does: hex, text, then hex again.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first word counts everything after itself. For "open" it is 0x13 = 19: type 1, id 4, path
// count 4, path 2, open flags 4, attribute flags 4. The offset in "read" has eight different
// bytes, so swapped or lost halves would show.
TEST(SFTPCodecTest, EncodersWriteTheseBytes)
{
    const Bytes handle = bytesOf("h");
    const struct {
        const char* name;
        Bytes encoded;
        Bytes expected;
    } cases[] = {
        {"init", SFTPClient::encodeInit(), hex("00000005 01 00000003")},
        {"realpath", SFTPClient::encodePathRequest(SFTPPacketType::realpath, 1, "."),
         hex("0000000A 10 00000001 00000001 2E")},
        {"stat", SFTPClient::encodePathRequest(SFTPPacketType::stat, 10, "/x"), hex("0000000b 11 0000000a 00000002") + "/x"},
        {"close", SFTPClient::encodeHandleRequest(SFTPPacketType::close, 9, handle), hex("0000000a 04 00000009 00000001 68")},
        {"open", SFTPClient::encodeOpen(2, "/a", 0x1A), hex("00000013 03 00000002 00000002 2f61 0000001a 00000000")},
        {"mkdir", SFTPClient::encodeMkdir(3, "d"), hex("0000000e 0e 00000003 00000001 64 00000000")},
        {"rename", SFTPClient::encodeRename(4, "a", "b"), hex("0000000f 12 00000004 00000001 61 00000001 62")},
        {"setstat", SFTPClient::encodeSetPermissions(5, "f", 0x81A4),
         hex("00000012 09 00000005 00000001 66 00000004 000081a4")},
        {"statvfs", SFTPClient::encodeExtended(6, SFTPClient::kStatvfsExtension, "/"),
         hex("00000021 c8 00000006 00000013") + "statvfs@openssh.com" + hex("00000001 2f")},
        {"limits", SFTPClient::encodeExtended(9, SFTPClient::kLimitsExtension),
         hex("0000001b c8 00000009 00000012") + "limits@openssh.com"},
        {"read", SFTPClient::encodeRead(7, handle, 0x0102030405060708, 0x8000),
         hex("00000016 05 00000007 00000001 68 0102030405060708 00008000")},
        {"write", SFTPClient::encodeWrite(8, handle, 16, bytesOf("xyz")),
         hex("00000019 06 00000008 00000001 68 0000000000000010 00000003 78797a")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

// A status whose message count overruns the body still decodes, with an empty message, unlike the
// handle and data counts refused further down. In the owner and group case, flags 2 announce two
// 4-byte ids; unless both are consumed, the second name is read from the wrong place. The literal
// "\xFF" "a\xE9" is split because a hex escape takes in the hex digits that follow, and 'a' is
// one.
TEST(SFTPCodecTest, DecodesEveryReplyKind)
{
    // Only size, permissions and modification time are kept. Flags 0x0F bring size 4096, owner,
    // group, mode 0x81A4, access time 1 and modification time 2, which decode to {4096, 0x81A4,
    // 2}.
    const struct {
        const char* name;
        Bytes body;
        SFTPResponse expected;
    } cases[] = {
        {"status without message", hex("65 00000007 00000002"), {SFTPResponse::Status{7, 2, ""}}},
        {"status with message and language", hex("65 00000001 00000003 00000002 6869 00000000"),
         {SFTPResponse::Status{1, 3, "hi"}}},
        {"message count beyond the body", hex("65 00000001 00000004 000000ff 6162"), {SFTPResponse::Status{1, 4, ""}}},
        {"handle, trailing bytes ignored", hex("66 00000002 00000002 6162 ffff"),
         {SFTPResponse::Handle{2, bytesOf("ab")}}},
        {"empty data", hex("67 00000003 00000000"), {SFTPResponse::Data{3, {}}}},
        {"a name that is not UTF-8 keeps its bytes",
         hex("68 00000004 00000001 00000003 ff61e9 00000002 e961 00000000"),
         {SFTPResponse::Name{4, {SFTPName{"\xFF" "a\xE9", "\xE9" "a", {}}}}}},
        {"owner and group consume 8 bytes",
         hex("68 00000004 00000002 00000001 61 00000000 00000002 00000001 00000002 00000001 62 00000000 00000000"),
         {SFTPResponse::Name{4, {SFTPName{"a", "", {}}, SFTPName{"b", "", {}}}}}},
        {"extended attributes are skipped",
         hex("68 00000004 00000002 00000001 61 00000000 80000004 000001ed 00000002 00000001 78 00000000 00000001 79 "
             "00000002 7a7a 00000001 62 00000000 00000000"),
         {SFTPResponse::Name{4, {SFTPName{"a", "", {std::nullopt, 0x1ED, std::nullopt}}, SFTPName{"b", "", {}}}}}},
        {"every attribute", hex("69 00000006 0000000f 0000000000001000 000003e8 000003e8 000081a4 00000001 00000002"),
         {SFTPResponse::Attrs{6, {4096, 0x81A4, 2}}}},
        {"unknown attribute flags read nothing", hex("69 00000007 00000070 000001ed"), {SFTPResponse::Attrs{7, {}}}},
        {"extended reply of just an id", hex("c9 00000008"), {SFTPResponse::ExtendedReply{8, {}}}},
        {"extended reply payload", hex("c9 00000008 0102"), {SFTPResponse::ExtendedReply{8, hex("0102")}}},
        {"version without extensions", hex("02 00000003"), {SFTPResponse::Version{3, {}}}},
        {"version with extensions", hex("02 00000003 00000004 6e616d65 00000001 31 00000001 78 00000000"),
         {SFTPResponse::Version{3, {{"name", "1"}, {"x", ""}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SFTPResponse::decode(c.body), c.expected);
    }
}

// A missing or unassigned type byte is "unknown"; 1, 3 and 200 are real types, but ones the client
// sends, so they are "unexpected". The name count has its own limit: 0x00010000 = 65536 is too
// large, while 65535 passes it and fails as truncated in the next test.
TEST(SFTPCodecTest, DecoderRefusesWhatNoServerMaySend)
{
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"", "Unknown SFTP packet"},
        {"63", "Unknown SFTP packet"},
        {"00", "Unknown SFTP packet"},
        {"03", "Unexpected SFTP packet 3"},
        {"01 00000003", "Unexpected SFTP packet 1"},
        {"c8 00000001", "Unexpected SFTP packet 200"},
        {"68 00000001 00010000", "SFTP name count too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            SFTPResponse::decode(hex(c.body));
            // Reached only when decode() returns normally. An exception of another type leaves the
            // loop and fails the test through gtest.
            ADD_FAILURE() << "decoded";
        } catch (const SFTPError& error) {
            EXPECT_EQ(error, SFTPError(SFTPStatus::badMessage, c.message));
        }
    }
}

// A body that ends inside a field, or a count that claims more than the body
// can hold, is refused before anything is sized by it.
TEST(SFTPCodecTest, BodiesCutShortAndInflatedCountsAreBadMessages)
{
    // Some rows break off inside what the flags announce: flags 5 promise an 8-byte size and
    // 4-byte permissions but 4 bytes follow, and flags 8 promise two times but one is sent.
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"version without its number", "02"},
        {"extension pair cut short", "02 00000003 00000004 6e616d65"},
        {"status without its code", "65 00000001"},
        {"status id cut short", "65 000000"},
        {"handle count beyond the body", "66 00000001 00000005 6162"},
        {"data without its count", "67 00000001"},
        {"data count beyond the body", "67 00000001 00000002 61"},
        {"data count of 4 GiB", "67 00000001 ffffffff 61"},
        {"name without its count", "68 00000001"},
        {"65535 names in no bytes", "68 00000001 0000ffff"},
        {"two names, one sent", "68 00000001 00000002 00000001 61 00000000 00000000"},
        {"name ends inside the filename", "68 00000001 00000001 00000005 6162"},
        {"name ends before its attributes", "68 00000001 00000001 00000001 61 00000000"},
        {"name ends inside its attributes", "68 00000001 00000001 00000001 61 00000000 00000001 0000"},
        {"attrs without a block", "69 00000007"},
        {"attrs without an id", "69"},
        {"announced size cut short", "69 00000007 00000005 000001ed"},
        {"times without the modification time", "69 00000007 00000008 00000001"},
        {"extended count beyond the body", "69 00000007 80000000 ffffffff"},
        {"extended pair cut short", "69 00000007 80000000 00000001 00000001 78"},
        {"extended reply without an id", "c9 000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SFTPResponse::decode(hex(c.body));
            ADD_FAILURE() << "decoded";
        } catch (const SFTPError& error) {
            EXPECT_EQ(error, SFTPError(SFTPStatus::badMessage, "Truncated SFTP packet"));
        }
    }
}

// The closing ff belongs to no field and must stay unread. Flags 0x0F take 4 + 8 + 8 + 4 + 8 = 32
// bytes; the extended block takes 4 for flags, 4 for the pair count, 5 for "x" and 4 for the empty
// value, 17 in all.
TEST(SFTPCodecTest, AttributeBlockConsumesOnlyTheFieldsItAnnounces)
{
    const struct {
        const char* block;
        std::size_t consumed;
    } cases[] = {
        {"00000000 ff", 4},
        {"00000002 00000001 00000002 ff", 12},
        {"0000000f 0000000000000001 00000002 00000003 00000004 00000005 00000006 ff", 32},
        {"000000f0 ff", 4},
        {"80000000 00000001 00000001 78 00000000 ff", 17},
    };
    for (const auto& c : cases) {
        const Bytes block = hex(c.block);
        SFTPReader reader(block);
        // The decoded value is dropped: what counts is where the reader stops, since in a name
        // list the next entry starts there.
        SFTPAttributes::decode(reader);
        EXPECT_EQ(block.size() - reader.remaining(), c.consumed) << c.block;
    }
}

// In the rows with "x" a fixed sentence replaces the message. The ok and badMessage rows show the
// message itself, and a failure with an empty one falls back to a general sentence.
TEST(SFTPCodecTest, StatusesMapFromRawCodesAndShowOneSentenceEach)
{
    EXPECT_EQ(sftpStatusFromRaw(8), SFTPStatus::opUnsupported);
    EXPECT_EQ(sftpStatusFromRaw(9), std::nullopt);
    const struct {
        SFTPStatus status;
        const char* message;
        const char* shown;
    } cases[] = {
        {SFTPStatus::eof, "x", "End of file."},
        {SFTPStatus::noSuchFile, "x", "No such file or directory."},
        {SFTPStatus::permissionDenied, "x", "Permission denied."},
        {SFTPStatus::noConnection, "x", "Not connected to the server."},
        {SFTPStatus::connectionLost, "x", "Not connected to the server."},
        {SFTPStatus::opUnsupported, "x", "The server doesn't support that operation."},
        {SFTPStatus::ok, "server says", "server says"},
        {SFTPStatus::failure, "", "The server reported an error."},
        {SFTPStatus::badMessage, "Truncated SFTP packet", "Truncated SFTP packet"},
    };
    for (const auto& c : cases) EXPECT_STREQ(SFTPError(c.status, c.message).what(), c.shown) << c.shown;
    EXPECT_EQ(SFTPError::channelClosed(), SFTPError(SFTPStatus::connectionLost, "SFTP channel closed"));
}

TEST(SFTPCodecTest, RequestIdsWrapAndSkipThoseStillInFlight)
{
    SFTPRequestIDs first;
    const auto none = [](std::uint32_t) { return false; };
    EXPECT_EQ(first.take(none), 1u);
    EXPECT_EQ(first.take(none), 2u);

    // Starting at 0xFFFFFFFE, which is free, the next take passes 0xFFFFFFFF, wraps, passes 0 and
    // gives 1; the one after passes 2 and gives 3.
    const std::set<std::uint32_t> inFlight{0xFFFFFFFF, 0, 2};
    const auto busy = [&](std::uint32_t id) { return inFlight.contains(id); };
    SFTPRequestIDs wrapping(0xFFFFFFFE);
    EXPECT_EQ(wrapping.take(busy), 0xFFFFFFFEu);
    EXPECT_EQ(wrapping.take(busy), 1u);
    EXPECT_EQ(wrapping.take(busy), 3u);
}

}  // namespace
}  // namespace orrindel
