/*
 * Pins down the JSON form of a keyslot: the exact text written, the variations accepted when
 * reading, and the errors thrown for anything malformed. One sample value runs through nearly all
 * the tests, as the expected result or as the starting point for damage. The last tests go through
 * real files to check permissions and to see that a failed read and a failed decode throw
 * different types.
 */
#include <VaultCore/DecodingError.hpp>
#include <VaultCore/KeyslotFile.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {
namespace {

using nlohmann::json;

// The nonce and the wrapped key both contain slashes, which JSON may write with or without a
// backslash, so the same sample serves the escape test.
const KeyslotFile sample{
    1,
    KdfParams{"argon2id", 65536, 3, 1, "AAECAwQFBgcICQoLDA0ODw=="},
    WrapParams{"xchacha20-poly1305", "+/+/AAECAwQFBgcICQoLDA0ODxAREhMU"},
    "ABEpB6EOYutBvpg3yS1g/rQYNsYARXH9kAgiv1hu6v2CINXaWMItn3cGtbsF0k2/",
    "2024-05-01T09:30:00Z",
};

TEST(KeyslotFileTest, EncodesSortedMembersOneALine) {
    // The comparison is byte for byte, so the two-space indent, the unescaped slashes and the
    // final newline are all part of the format.
    EXPECT_EQ(encodeKeyslotJson(sample), R"({
  "createdAt": "2024-05-01T09:30:00Z",
  "kdf": {
    "algo": "argon2id",
    "iterations": 3,
    "memKiB": 65536,
    "parallelism": 1,
    "salt": "AAECAwQFBgcICQoLDA0ODw=="
  },
  "version": 1,
  "wrap": {
    "algo": "xchacha20-poly1305",
    "nonce": "+/+/AAECAwQFBgcICQoLDA0ODxAREhMU"
  },
  "wrappedMasterKey": "ABEpB6EOYutBvpg3yS1g/rQYNsYARXH9kAgiv1hu6v2CINXaWMItn3cGtbsF0k2/"
}
)");
    EXPECT_EQ(decodeKeyslotJson(encodeKeyslotJson(sample)), sample);
}

TEST(KeyslotFileTest, ReadingIgnoresOrderWhitespaceUnknownMembersAndSlashEscapes) {
    // The version is written as 1.0 and must still read as 1, while a number with a real fraction
    // such as 3.5 is refused in the next test.
    const std::string text =
        R"({"wrappedMasterKey":"ABEiM0RVZneImaq7zN3u\/wARIjNEVWZ3iJmqu8zd7v8AESIzRFVmd4iZqrvM3e7\/","extra":[1,2],)"
        R"("wrap":{"nonce":"+\/+\/AAECAwQFBgcICQoLDA0ODxAREhMU","algo":"xchacha20-poly1305"},)"
        R"( "version" : 1.0, "createdAt":"2024-05-01T09:30:00Z",)"
        R"("kdf":{"salt":"AAECAwQFBgcICQoLDA0ODw==","parallelism":1,"memKiB":65536,"iterations":3,"algo":"argon2id"}})";
    EXPECT_EQ(decodeKeyslotJson(text), sample);
}

TEST(KeyslotFileTest, MalformedTextsAreDecodingErrors) {
    const json valid = json(sample);
    struct Case {
        const char* what;
        std::function<void(json&)> damage;
    };
    // Some rows guard against silent conversion. The JSON library would cut 3.5 down to 3, and
    // 18446744073709551615 fits an unsigned 64-bit integer but would become -1 in a signed one.
    for (const Case& c : std::initializer_list<Case>{
             {"missing version", [](json& j) { j.erase("version"); }},
             {"missing kdf", [](json& j) { j.erase("kdf"); }},
             {"missing salt", [](json& j) { j["kdf"].erase("salt"); }},
             {"missing nonce", [](json& j) { j["wrap"].erase("nonce"); }},
             {"missing createdAt", [](json& j) { j.erase("createdAt"); }},
             {"missing wrappedMasterKey", [](json& j) { j.erase("wrappedMasterKey"); }},
             {"memKiB as text", [](json& j) { j["kdf"]["memKiB"] = "65536"; }},
             {"iterations as boolean", [](json& j) { j["kdf"]["iterations"] = true; }},
             {"iterations as fraction", [](json& j) { j["kdf"]["iterations"] = 3.5; }},
             {"memKiB beyond 64 bits", [](json& j) { j["kdf"]["memKiB"] = 18446744073709551615ull; }},
             {"parallelism null", [](json& j) { j["kdf"]["parallelism"] = nullptr; }},
             {"salt as number", [](json& j) { j["kdf"]["salt"] = 12; }},
             {"algo as array", [](json& j) { j["wrap"]["algo"] = json::array(); }},
             {"kdf as text", [](json& j) { j["kdf"] = "argon2id"; }},
             {"wrap as array", [](json& j) { j["wrap"] = json::array(); }},
             {"top level array", [](json& j) { j = json::array({j}); }},
         }) {
        json damaged = valid;
        c.damage(damaged);
        // The damaged value is turned back into text, so it passes through the same parser as a
        // file would.
        EXPECT_THROW(decodeKeyslotJson(damaged.dump()), DecodingError) << c.what;
    }
    // Most of these fail in the JSON parser, whose own exception type must not reach the caller.
    // The text null parses well and fails only because it is not an object.
    for (const char* text : {"", "{", "null", "not json", R"({"version":1,)"}) {
        EXPECT_THROW(decodeKeyslotJson(text), DecodingError) << text;
    }
}

class KeyslotFileOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orrindel-keyslot-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(KeyslotFileOnDiskTest, WritesPrivatelyAndReadsBack) {
    const auto path = folder / "keyslot.json";
    writeKeyslotFile(path, sample);
    EXPECT_EQ(readKeyslotFile(path), sample);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: the owner may read and
    // write, and nobody else has access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(KeyslotFileOnDiskTest, ReadErrorsAndDecodingErrorsAreThrownApart) {
    EXPECT_THROW(readKeyslotFile(folder / "absent.json"), std::system_error);
    const auto truncated = folder / "truncated.json";
    // The first 40 characters are the opening brace and the createdAt line up to its comma, so the
    // file can be read but its JSON is cut short.
    std::ofstream(truncated) << encodeKeyslotJson(sample).substr(0, 40);
    EXPECT_THROW(readKeyslotFile(truncated), DecodingError);
}

}  // namespace
}  // namespace orrindel
