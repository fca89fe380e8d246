/*
 * Checks how vault payloads turn into JSON text and back, and which input each direction refuses.
 * Most decoding tests start from the JSON of one sample payload, change a single member and decode
 * the result, so a failure points at that member. Small payloads built by hand serve where the
 * exact output text matters. A bad read has to surface as DecodingError and a bad write as
 * JsonWriteError, whatever the underlying cause.
 */
#include <vault-format/JsonWriteError.hpp>
#include <vault-format/VaultPayload.hpp>

#include "SamplePayload.hpp"

#include <VaultCore/DecodingError.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orrindel {
namespace {

using nlohmann::json;
using testing::samplePayload;

// Takes raw text rather than a parsed tree, so that truncated JSON and invalid UTF-8 can reach the
// decoder too.
VaultPayload decodeText(const std::string& text) { return decodePayloadJson(bytesOf(text)); }

// Encodes and parses afresh on each call, so a change made for one table case can't leak into the
// next.
json sampleJson() { return json::parse(encodePayloadJson(samplePayload())); }

VaultPayload emptyPayload() {
    VaultPayload payload;
    payload.schemaVersion = 1;
    payload.installId = "X";
    return payload;
}

// Comparing the second encoding with the first text also catches output that varies between runs
// while the decoded values still compare equal.
TEST(VaultPayload, RoundTripsEveryRowKindAndKeepsItsTextStable) {
    const VaultPayload payload = samplePayload();
    const std::string text = encodePayloadJson(payload);
    const VaultPayload read = decodeText(text);
    EXPECT_EQ(read, payload);
    EXPECT_EQ(encodePayloadJson(read), text);
}

TEST(VaultPayload, WritesCompactSortedJsonWithoutAbsentOptionals) {
    VaultPayload payload = emptyPayload();
    // The accented letter, the check mark and the slash in the host label are expected unescaped
    // in the output, as plain UTF-8 and a bare "/".
    payload.identities = {{"I/1", "é", "u", AuthMethod::password, std::nullopt, std::nullopt, "c", "u"}};
    payload.hosts = {{"H", "V", "a/b ✓", ConnType::localshell, "", 0, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, {"x/y"}, -1, "c", "u"}};
    payload.forwardingRules = {{"R", "H", ForwardingType::remote, "0.0.0.0", 1, std::nullopt, std::nullopt, true, "c", "u"}};
    // The keys are given as b, a, B and expected back as B, a, b: the order is by byte value,
    // where "B" (66) comes before "a" (97).
    payload.settings = {{"b", std::int64_t{3}}, {"a", 2.5}, {"B", false}};

    // Absent optionals such as keyId leave no trace, whereas empty lists are still written as [].
    // A change to either habit alters the stored text and fails here.
    EXPECT_EQ(encodePayloadJson(payload),
              R"({"forwardingRules":[{"bindAddr":"0.0.0.0","bindPort":1,"createdAt":"c","enabled":true,)"
              R"("hostId":"H","id":"R","type":"remote","updatedAt":"u"}],"groups":[],)"
              R"("hosts":[{"address":"","connType":"localshell","createdAt":"c","id":"H","label":"a/b ✓","port":0,)"
              R"("sortOrder":-1,"tags":["x/y"],"updatedAt":"u","vaultId":"V"}],)"
              R"("identities":[{"authMethod":"password","createdAt":"c","id":"I/1","label":"é","updatedAt":"u",)"
              R"("username":"u"}],"installId":"X","keys":[],"knownHosts":[],"schemaVersion":1,)"
              R"("settings":{"B":false,"a":2.5,"b":3},"tombstones":[],"vaults":[]})");
}

TEST(VaultPayload, EmptyListsAndMissingOrNullGroupsReadBack) {
    const VaultPayload empty = emptyPayload();
    EXPECT_EQ(decodeText(encodePayloadJson(empty)), empty);

    json withoutGroups = json::parse(encodePayloadJson(empty));
    withoutGroups.erase("groups");
    EXPECT_EQ(decodeText(withoutGroups.dump()), empty);
    // Indexing puts the erased key back, this time with an explicit null, which must read the same
    // as a missing one.
    withoutGroups["groups"] = nullptr;
    const VaultPayload read = decodeText(withoutGroups.dump());
    EXPECT_TRUE(read.groups.empty());
    // However the groups were missing on input, writing the payload again produces an empty list,
    // never null.
    EXPECT_NE(encodePayloadJson(read).find(R"("groups":[])"), std::string::npos);
}

TEST(VaultPayload, NullOptionalReadsAsAbsentAndUndeclaredMembersAreIgnored) {
    json text = sampleJson();
    // The second sample identity has neither keyId nor password, which is why adding nulls must
    // leave the decoded payload equal to the sample.
    text["identities"][1]["keyId"] = nullptr;
    text["identities"][1]["password"] = nullptr;
    text["hosts"][1]["somethingNew"] = {1, 2};
    text["futureMember"] = "ignored";
    EXPECT_EQ(decodeText(text.dump()), samplePayload());
}

// A scalar's spelling decides its type: 3 becomes an integer and 3.0 a double.
// 18446744073709551615 exceeds the signed 64-bit maximum, so it falls through to double and is
// rounded to the nearest representable value, 2^64. A quoted "3" stays a string.
TEST(VaultPayload, SettingsScalarsReadInTheirFixedOrder) {
    struct Case {
        const char* json;
        JSONScalar expected;
    };
    const Case cases[] = {
        {"true", true},
        {"3", std::int64_t{3}},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"2.5", 2.5},
        {"3.0", 3.0},
        {"18446744073709551615", 18446744073709551615.0},
        {R"("3")", std::string("3")},
    };
    for (const auto& c : cases) {
        json text = sampleJson();
        // A braced list of pairs that begin with a string becomes a JSON object, so this replaces
        // all settings with the single member k.
        text["settings"] = {{"k", json::parse(c.json)}};
        EXPECT_EQ(decodeText(text.dump()).settings.at("k"), c.expected) << c.json;
    }
    for (const char* unsupported : {"null", "[1]", R"({"a":1})"}) {
        json text = sampleJson();
        text["settings"] = {{"k", json::parse(unsupported)}};
        try {
            decodeText(text.dump());
            // ADD_FAILURE records the problem and lets the loop reach the remaining values. The
            // hand-written try block is there because the message is checked as well as the type.
            ADD_FAILURE() << unsupported << " was accepted";
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), "unsupported settings scalar");
        }
    }
}

TEST(VaultPayload, IntegerFieldsTakeOnlyExactSigned64BitNumbers) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> expected;  // nothing: the payload is refused
    };
    const Case cases[] = {
        {"22", 22},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"22.0", 22},
        {"2.2e1", 22},
        {"22.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"9.3e18", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"1e300", std::nullopt},
        {R"("22")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        json text = sampleJson();
        text["hosts"][0]["port"] = json::parse(c.value);
        if (c.expected) {
            EXPECT_EQ(decodeText(text.dump()).hosts[0].port, *c.expected) << c.value;
        } else {
            EXPECT_THROW(decodeText(text.dump()), DecodingError) << c.value;
        }
    }
}

// Text "null" stores a JSON null, whereas a null pointer removes the member; required members must
// be refused in both states. Optional ones still need the right type when present, as keyId 5
// shows. The groups list may be missing altogether, but a group inside it can't lack its vaultId.
TEST(VaultPayload, RefusesPayloadsOfTheWrongShape) {
    struct Case {
        const char* pointer;
        const char* value;  // nothing: the member is removed
    };
    const Case cases[] = {
        {"/hosts/0/connType", R"("SSH")"},
        {"/vaults/0/color", R"("violet")"},
        {"/keys/0/type", "1"},
        {"/identities/0/authMethod", "null"},
        {"/hosts/0/createdAt", nullptr},
        {"/hosts/0/label", "null"},
        {"/identities/0/keyId", "5"},
        {"/forwardingRules/0/destPort", R"("80")"},
        {"/forwardingRules/0/enabled", "1"},
        {"/hosts/0/tags", R"(["a",1])"},
        {"/hosts/0/tags", R"("a")"},
        {"/knownHosts/0/keyType", "[]"},
        {"/tombstones/0/deletedAt", nullptr},
        {"/vaults", "{}"},
        {"/vaults/0", "[]"},
        {"/groups", R"({"id":"G"})"},
        {"/groups/0/vaultId", nullptr},
        {"/settings", "[]"},
        {"/installId", nullptr},
        {"/schemaVersion", "1.5"},
    };
    for (const auto& c : cases) {
        json text = sampleJson();
        const json::json_pointer pointer(c.pointer);
        if (c.value) {
            text[pointer] = json::parse(c.value);
        } else {
            // Erasing needs the container and the key apart: "/hosts/0/createdAt" splits into
            // "/hosts/0" and "createdAt". For "/installId" the parent is the empty pointer,
            // meaning the whole document.
            text[pointer.parent_pointer()].erase(pointer.back());
        }
        EXPECT_THROW(decodeText(text.dump()), DecodingError) << c.pointer;
    }
    const std::string valid = encodePayloadJson(samplePayload());
    // These fail before any single member matters: no text, a root that isn't an object, JSON cut
    // off halfway, trailing characters after a complete document, and the byte 0xff, which never
    // occurs in UTF-8.
    for (const std::string& text : {std::string(), std::string("[]"), std::string("null"), valid.substr(0, valid.size() / 2),
                                    valid + "x", std::string("{\"installId\":\"\xff\"}")}) {
        EXPECT_THROW(decodeText(text), DecodingError) << text;
    }
}

TEST(VaultPayload, WritingFailsForValuesJsonCannotCarry) {
    // JSON has no notation for these numbers, and nlohmann's dump would quietly write null. The
    // decoder refuses null as a setting, so the failure has to come at writing time.
    for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        VaultPayload payload = emptyPayload();
        payload.settings = {{"k", value}};
        EXPECT_THROW(encodePayloadJson(payload), JsonWriteError);
    }
    VaultPayload payload = emptyPayload();
    // 0xc3 opens a two-byte UTF-8 sequence, and here the second byte is absent.
    payload.installId = "\xc3";
    EXPECT_THROW(encodePayloadJson(payload), JsonWriteError);
}

}  // namespace
}  // namespace orrindel
