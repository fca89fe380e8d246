/*
 * Checks a Blowfish cipher against known ciphertexts and its key-stream reader against bytes
 * worked out by hand. The ciphertext tests share one helper, which takes key and block as hex
 * text, sets up a new cipher, runs one block through it and gives hex text back. One table varies
 * both key and block at a fixed key size of eight bytes, while the other keeps the block and
 * varies the key length. The last test needs no cipher object, as the reader is a static function.
 */
#include <bcrypt/Blowfish.hpp>

#include "HexSupport.hpp"

#include <gtest/gtest.h>

namespace orrindel {
namespace {

using test::fromHex;
using test::toHex;

// The standard Blowfish key schedule is expandKey on a fresh state; blocks
// are read and written as big-endian words.
std::string encrypt(std::string_view keyHex, std::string_view clearHex) {
    const auto key = fromHex(keyHex);
    const auto clear = fromHex(clearHex);
    // A new cipher for each call keeps the subkeys of one vector from leaking into the next, since
    // expandKey works on the state it finds.
    Blowfish cipher;
    cipher.expandKey(key);
    // Both reads share this cursor, and streamWord moves it on by four bytes, so the order of the
    // two calls decides which half is which. For 0123456789abcdef, left becomes 0x01234567 and
    // right 0x89abcdef.
    std::size_t position = 0;
    std::uint32_t left = Blowfish::streamWord(clear, position);
    std::uint32_t right = Blowfish::streamWord(clear, position);
    cipher.encipher(left, right);
    // encipher has replaced both words in place. The casts keep the low eight bits after each
    // shift, so a left word of 0x4ef99745 gives the bytes 4e f9 97 45.
    const std::uint8_t out[8] = {
        static_cast<std::uint8_t>(left >> 24),  static_cast<std::uint8_t>(left >> 16),
        static_cast<std::uint8_t>(left >> 8),   static_cast<std::uint8_t>(left),
        static_cast<std::uint8_t>(right >> 24), static_cast<std::uint8_t>(right >> 16),
        static_cast<std::uint8_t>(right >> 8),  static_cast<std::uint8_t>(right)};
    return toHex(out);
}

// The three fields are hex text; toHex writes lower-case digits, so cipher has to be in lower case
// to match.
struct Vector {
    const char* key;
    const char* clear;
    const char* cipher;
};

// Eric Young's published ECB vectors (the DES validation set run through Blowfish).
constexpr Vector ecbVectors[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
    {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
    {"07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
    {"3849674c2602319e", "51454b582ddf440a", "a25e7856cf2651eb"},
    {"04b915ba43feb5b6", "42fd443059577fa2", "353882b109ce8f1a"},
    {"0113b970fd34f2ce", "059b5e0851cf143a", "48f4d0884c379918"},
    {"0170f175468fb5e6", "0756d8e0774761d2", "432193b78951fc98"},
    {"43297fad38e373fe", "762514b829bf486a", "13f04154d69d1ae5"},
    {"07a7137045da2a16", "3bdd119049372802", "2eedda93ffd39c79"},
    {"04689104c2fd3b2f", "26955f6835af609a", "d887e0393c2da6e3"},
    {"37d06bb516cb7546", "164d5e404f275232", "5f99d04f5b163969"},
    {"1f08260d1ac2465e", "6b056e18759f5cca", "4a057a3b24d3977b"},
    {"584023641aba6176", "004bd6ef09176062", "452031c1e4fada8e"},
    {"025816164629b007", "480d39006ee762f2", "7555ae39f59b87bd"},
    {"49793ebc79b3258f", "437540c8698f3cfa", "53c55f9cb49fc019"},
    {"4fb05e1515ab73a7", "072d43a077075292", "7a8e7bfa937e89a3"},
    {"49e95d6d4ca229bf", "02fe55778117f12a", "cf9c5d7a4986adb5"},
    {"018310dc409b26d6", "1d9d5c5018f728c2", "d1abb290658bc778"},
    {"1c587f1c13924fef", "305532286d6f295a", "55cb3774d13ef201"},
    {"0101010101010101", "0123456789abcdef", "fa34ec4847b268b2"},
    {"1f1f1f1f0e0e0e0e", "0123456789abcdef", "a790795108ea3cae"},
    {"e0fee0fef1fef1fe", "0123456789abcdef", "c39e072d9fac631d"},
    {"0000000000000000", "ffffffffffffffff", "014933e0cdaff6e4"},
    {"ffffffffffffffff", "0000000000000000", "f21e9a77b71c49bc"},
    {"0123456789abcdef", "0000000000000000", "245946885754369a"},
    {"fedcba9876543210", "ffffffffffffffff", "6b5c5a9c5d9e0a5a"},
};

TEST(BlowfishTest, EncryptsThePublishedEcbVectors) {
    for (const auto& vector : ecbVectors) {
        // encrypt returns a std::string, so the comparison is by characters and not by pointer.
        EXPECT_EQ(encrypt(vector.key, vector.clear), vector.cipher) << "key " << vector.key;
    }
}

// Keys of 1 to 24 bytes: the schedule cycles over key lengths that are not
// a multiple of the word size and over keys longer than the subkeys.
TEST(BlowfishTest, CyclesOverKeysOfEveryLength) {
    constexpr std::string_view fullKey = "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677";
    // The entry at index n belongs to a key of n + 1 bytes, so the order of this list matters.
    constexpr const char* ciphers[] = {
        "f9ad597c49db005e", "e91d21c1d961a6d6", "e9c2b70a1bc65cf3", "be1e639408640f05", "b39e44481bdb1e6e",
        "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82", "15750e7a4f4ec577", "122ba70b3ab64ae0",
        "3a833c9affc537f6", "9409da87a90f6bf2", "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f",
        "93142887ee3be15c", "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8", "10851c0e3858da9f",
        "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad", "05044b62fa52d080",
    };
    for (std::size_t length = 1; length <= 24; ++length) {
        // Two hex digits make one byte, so length 3 takes the prefix f0e1d2. Cycling over it gives
        // the key words f0e1d2f0, e1d2f0e1 and so on.
        EXPECT_EQ(encrypt(fullKey.substr(0, 2 * length), "fedcba9876543210"), ciphers[length - 1])
            << "key length " << length;
    }
}

TEST(BlowfishTest, StreamWordWrapsAtTheLastByte) {
    // Six bytes are not a multiple of four, so the second word has to wrap in its middle: 05 06
    // from the end, then 01 02 from the start.
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    std::size_t position = 0;
    EXPECT_EQ(Blowfish::streamWord(bytes, position), 0x01020304u);
    EXPECT_EQ(Blowfish::streamWord(bytes, position), 0x05060102u);
    // The cursor holds the wrapped index, 2, and not the total of 8 bytes read.
    EXPECT_EQ(position, 2u);
}

}  // namespace
}  // namespace orrindel
