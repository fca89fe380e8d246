/*
 * Checks bcryptPbkdf against known keys, at the shorter output lengths, and at the edges of its
 * input. Test strings reach it as byte views and results are compared as hex, so two digits stand
 * for one byte throughout.
 */
#include <bcrypt/BcryptPbkdf.hpp>

#include "HexSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orrindel {
namespace {

using namespace std::string_literals;
using test::fromHex;
using test::toHex;

// Only a view: the string must outlive the call that uses it. Taking size() keeps embedded NULs.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The size of out tells the function how many bytes to derive. EXPECT_TRUE records a failure but
// does not stop the test.
std::string derive(const std::string& password, const std::string& salt, std::uint32_t rounds, std::size_t length) {
    std::vector<std::uint8_t> out(length);
    EXPECT_TRUE(bcryptPbkdf(bytesOf(password), bytesOf(salt), rounds, out));
    return toHex(out);
}

struct Vector {
    std::string password;
    std::string salt;
    std::uint32_t rounds;
    std::string key;
};

// OpenBSD's regression vectors for bcrypt_pbkdf (embedded NULs included).
const Vector openBsdVectors[] = {
    {"password", "salt", 4, "5bbc74b59ca91f2ec64fa1bf91352b2dd3eaf925994e28acf772f46e658aa8c1"},
    {"password", "\0"s, 4, "c17159386d1658d139fb21d3b876506d"},
    {"\0"s, "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
    {"password\0"s, "salt\0"s, 4, "741a47e91be6f926980f21d5f6d695a378a8156dabd7d612516a58fe85860fbf"},
    {"pass\0wor"s, "sa\0l"s, 4, "c2bffd9db38f6569efef4372f4de83c0"},
    {"pass\0word"s, "sa\0lt"s, 4, "4ba4ac3925c0e8d7f0cdb6bb1684a56f"},
    {"password", "salt", 8,
     "e1367ec5151a33faac4cc1c144cd23fa15d5548493ecc99b9b5d9c0d3b27bec7"
     "6227ea66088b849b20ab7aa478010246e74bba51723fefa9f9474d6508845e8d"},
    {"password", "salt", 42, "83b115e55c3b400895828ae572cc603e"},
};

TEST(BcryptPbkdfTest, DerivesThePublishedVectors) {
    for (const auto& vector : openBsdVectors) {
        // The expected key sets the length: 64 digits ask for 32 bytes.
        EXPECT_EQ(derive(vector.password, vector.salt, vector.rounds, vector.key.size() / 2), vector.key)
            << "rounds " << vector.rounds << ", length " << vector.key.size() / 2;
    }
}

// The lengths OpenSSH asks for: 48 and 40 bytes interleave two blocks with
// stride 2 exactly as the 64-byte output does, so they are its prefixes.
TEST(BcryptPbkdfTest, InterleavedLengthsArePrefixesOfTheLongerOutput) {
    // Entry 6 is the 64-byte vector with 8 rounds, so inserting entries before it breaks this
    // test. 48 bytes are 96 digits.
    const std::string full = openBsdVectors[6].key;
    EXPECT_EQ(derive("password", "salt", 8, 48), full.substr(0, 96));
    EXPECT_EQ(derive("password", "salt", 8, 40), full.substr(0, 80));
}

TEST(BcryptPbkdfTest, RefusesZeroRoundsAndAnEmptyOutput) {
    std::vector<std::uint8_t> out(32, 0xAA);
    EXPECT_FALSE(bcryptPbkdf(bytesOf("password"), bytesOf("salt"), 0, out));
    // The 0xAA fill shows that a refused call leaves the output untouched.
    EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0xAA));
    EXPECT_FALSE(bcryptPbkdf(bytesOf("password"), bytesOf("salt"), 4, std::span<std::uint8_t>()));
}

TEST(BcryptPbkdfTest, AcceptsAnEmptyPasswordAndSalt) {
    std::vector<std::uint8_t> a(32);
    std::vector<std::uint8_t> b(32);
    EXPECT_TRUE(bcryptPbkdf({}, {}, 1, a));
    EXPECT_TRUE(bcryptPbkdf(bytesOf("x"), {}, 1, b));
    // Both salts are empty, so only the password can make the outputs differ.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orrindel
