#include <VaultCore/Base64.hpp>

#include <gtest/gtest.h>

#include <string>

namespace orrindel {
namespace {

TEST(Base64Test, EncodesTheStandardAlphabetWithOrWithoutFill) {
    EXPECT_EQ(base64Encode({}), "");
    EXPECT_EQ(base64Encode(bytesOf("f")), "Zg==");
    EXPECT_EQ(base64Encode(bytesOf("fo")), "Zm8=");
    EXPECT_EQ(base64Encode(bytesOf("foo")), "Zm9v");
    EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}), "+/8=");
    EXPECT_EQ(base64Encode(bytesOf("f"), false), "Zg");
    EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}, false), "+/8");
}

TEST(Base64Test, DecodesTheCanonicalForm) {
    EXPECT_EQ(base64Decode(""), Bytes{});
    EXPECT_EQ(base64Decode("Zg=="), bytesOf("f"));
    EXPECT_EQ(base64Decode("+/8="), (Bytes{0xfb, 0xff}));
    const Bytes all = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
        return b;
    }();
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64Test, RefusesEverythingElse) {
    for (const std::string& text : std::initializer_list<std::string>{
             "Zg",         // fill missing
             "Zg=",        // fill short
             "Zg===",      // fill too long
             "Zm9v=",      // fill where none belongs
             "Zh==",       // non-zero trailing bits
             "Z",          // impossible length
             "Zm 9v",      // whitespace inside
             "Zm9v\n",     // line break at the end
             " Zm9v",      // leading space
             "-_8=",       // URL-safe alphabet
             "Zm9v!",      // foreign character
             "Zg==Zg==",   // data after the fill
             std::string("Zm\0v", 4),
         }) {
        EXPECT_EQ(base64Decode(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace orrindel
