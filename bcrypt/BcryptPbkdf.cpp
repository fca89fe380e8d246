/*
 * Derives key bytes from a password and a salt with bcrypt_pbkdf, and offers its inner bcrypt_hash
 * step on its own. bcryptPbkdf hashes the password once, has deriveBlocks produce numbered blocks,
 * and scatters their bytes over the output. deriveBlocks chains the rounds of a block by feeding
 * each result through SHA-512 into the next salt, while bcryptHashLanes does the Blowfish work for
 * one or more salts side by side. No state survives between calls. The order of steps, the byte
 * orders and the constants all determine the result, so altering one yields different keys for the
 * same password.
 */
#include <bcrypt/BcryptPbkdf.hpp>

#include <bcrypt/BlowfishCore.hpp>

#include <VaultCore/Fatal.hpp>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string_view>

namespace orrindel {

namespace {

using Digest = std::array<std::uint8_t, bcryptHashInputLength>;
using Block = std::array<std::uint8_t, bcryptHashOutputLength>;

// The plaintext that gets encrypted: 32 characters, exactly enough for the magicWords words of a
// 32-byte block.
constexpr std::string_view magicText = "OxychromaticBlowfishSwatDynamite";
constexpr std::size_t magicWords = bcryptHashOutputLength / 4;
constexpr int schedulingRounds = 64;
constexpr int encryptionRounds = 64;

// bcrypt_pbkdf's output blocks are independent, so they are derived two at
// a time through interleaved Blowfish states.
constexpr std::size_t lanesPerPass = 2;

// Intermediate key material, wiped when it goes out of scope.
template <class Value>
struct Wiped {
    Value value{};
    // A plain memset just before the end of an object's life may be optimised away;
    // OPENSSL_cleanse is not. It covers only the object's own bytes, so Value must hold its data
    // inline, as std::array does, and not through a pointer.
    ~Wiped() { OPENSSL_cleanse(&value, sizeof value); }
};

// SHA-512 over the concatenation of parts. A digest failure of libcrypto for
// a built-in algorithm is an impossibility; continuing would derive garbage.
template <class... Parts>
void sha512(Digest& digest, const Parts&... parts) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Once a step fails, ok stays false and the short-circuit skips the remaining steps, yet the
    // context is still freed below. Freeing a null context is allowed.
    bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha512(), nullptr) == 1;
    ((ok = ok && EVP_DigestUpdate(context, parts.data(), parts.size()) == 1), ...);
    ok = ok && EVP_DigestFinal_ex(context, digest.data(), nullptr) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) {
        fatalError("SHA-512 failed");
    }
}

// bcrypt_hash of one password under Lanes salts.
template <std::size_t Lanes>
void bcryptHashLanes(const Digest& hashedPassword, const std::array<const Digest*, Lanes>& hashedSalts,
                     std::array<Block*, Lanes> outputs) {
    // Holds the actual cipher states, which depend on the password; states only points into it. It
    // therefore has to outlive each use of states.
    Wiped<std::array<blowfish::State, Lanes>> storage;
    blowfish::States<Lanes> states{};
    blowfish::Inputs<Lanes> passwords{};
    blowfish::Inputs<Lanes> salts{};
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        states[lane] = &storage.value[lane];
        // The lanes share the password and differ only in their salt.
        passwords[lane] = hashedPassword;
        salts[lane] = *hashedSalts[lane];
    }
    // The salted expansion comes first, then salt and password alternate in that order. Swapping
    // them would still run but produce another hash.
    blowfish::expandState<Lanes>(states, salts, passwords);
    for (int i = 0; i < schedulingRounds; ++i) {
        blowfish::expandKey<Lanes>(states, salts);
        blowfish::expandKey<Lanes>(states, passwords);
    }

    Wiped<std::array<std::array<std::uint32_t, magicWords>, Lanes>> words;
    const auto magic = std::span(reinterpret_cast<const std::uint8_t*>(magicText.data()), magicText.size());
    for (auto& laneWords : words.value) {
        // Each lane reads the text from its beginning, so the lanes encrypt the same plaintext
        // under different states.
        std::size_t position = 0;
        for (auto& word : laneWords) {
            word = blowfish::streamWord(magic, position);
        }
    }
    for (int i = 0; i < encryptionRounds; ++i) {
        // Blowfish works on pairs of 32-bit words, so the 8 words form 4 pairs, each encrypted 64
        // times in place and independently of the other pairs.
        for (std::size_t j = 0; j < magicWords; j += 2) {
            blowfish::Words<Lanes> left{};
            blowfish::Words<Lanes> right{};
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                left[lane] = words.value[lane][j];
                right[lane] = words.value[lane][j + 1];
            }
            blowfish::encipher<Lanes>(states, left, right);
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                words.value[lane][j] = left[lane];
                words.value[lane][j + 1] = right[lane];
            }
        }
    }

    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        Block& out = *outputs[lane];
        for (std::size_t i = 0; i < magicWords; ++i) {
            const std::uint32_t word = words.value[lane][i];
            // The least significant byte goes out first: the word 0x11223344 becomes 44 33 22 11.
            out[4 * i + 0] = static_cast<std::uint8_t>(word);
            out[4 * i + 1] = static_cast<std::uint8_t>(word >> 8);
            out[4 * i + 2] = static_cast<std::uint8_t>(word >> 16);
            out[4 * i + 3] = static_cast<std::uint8_t>(word >> 24);
        }
    }
}

// The output blocks with counters first, first + 1, …: each the XOR of
// rounds chained bcrypt_hash results.
template <std::size_t Lanes>
void deriveBlocks(const Digest& hashedPassword, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::uint32_t first, std::array<Block, Lanes>& blocks) {
    Wiped<std::array<Digest, Lanes>> hashedSalts;
    Wiped<std::array<Block, Lanes>> steps;
    std::array<const Digest*, Lanes> saltPointers{};
    std::array<Block*, Lanes> stepPointers{};
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        const std::uint32_t counter = first + static_cast<std::uint32_t>(lane);
        // The counter is appended to the salt with its most significant byte first, so block 258
        // adds 00 00 01 02. This is what makes the blocks differ.
        const std::array<std::uint8_t, 4> counterBytes = {
            static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
            static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
        sha512(hashedSalts.value[lane], salt, counterBytes);
        saltPointers[lane] = &hashedSalts.value[lane];
        stepPointers[lane] = &steps.value[lane];
    }
    bcryptHashLanes<Lanes>(hashedPassword, saltPointers, stepPointers);
    // A copy, because steps goes on as the input of the next round while blocks collects the XOR.
    blocks = steps.value;
    // The call above was the first round, so rounds = 1 skips this loop and rounds = 3 runs it
    // twice.
    for (std::uint32_t round = 1; round < rounds; ++round) {
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            // The next salt is the hash of the previous result, which forces the rounds to run one
            // after another. saltPointers still refers to these same digests.
            sha512(hashedSalts.value[lane], steps.value[lane]);
        }
        bcryptHashLanes<Lanes>(hashedPassword, saltPointers, stepPointers);
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            for (std::size_t i = 0; i < bcryptHashOutputLength; ++i) {
                blocks[lane][i] ^= steps.value[lane][i];
            }
        }
    }
}

}  // namespace

// Expects inputs that are already SHA-512 digests and does not hash them again. They are copied
// because bcryptHashLanes takes arrays, not spans, and the copies are wiped on return.
std::array<std::uint8_t, bcryptHashOutputLength> bcryptHash(
    std::span<const std::uint8_t, bcryptHashInputLength> hashedPassword,
    std::span<const std::uint8_t, bcryptHashInputLength> hashedSalt) {
    Wiped<Digest> password;
    Wiped<Digest> salt;
    std::copy(hashedPassword.begin(), hashedPassword.end(), password.value.begin());
    std::copy(hashedSalt.begin(), hashedSalt.end(), salt.value.begin());
    Block out{};
    bcryptHashLanes<1>(password.value, {&salt.value}, {&out});
    return out;
}

bool bcryptPbkdf(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                 std::span<std::uint8_t> out) {
    // Rejected before out is touched. An empty out would also make stride zero, and the next
    // division would fail.
    if (rounds < 1 || out.empty()) {
        return false;
    }
    // stride is the number of blocks needed and amount the most bytes taken from one, both rounded
    // up. With 32-byte blocks, 70 bytes need 3 blocks of up to 24 bytes each. As stride is at
    // least a 32nd of the size, amount never exceeds a block.
    const std::size_t stride = (out.size() + bcryptHashOutputLength - 1) / bcryptHashOutputLength;
    const std::size_t amount = (out.size() + stride - 1) / stride;

    Wiped<Digest> hashedPassword;
    sha512(hashedPassword.value, password);

    // Block c supplies every stride-th byte starting at c - 1, so each block
    // influences the whole key rather than one slice of it.
    const auto spread = [&](const Block& block, std::size_t counter) {
        for (std::size_t i = 0; i < amount; ++i) {
            const std::size_t position = i * stride + (counter - 1);
            // The last stripe can be incomplete: for 70 bytes, block 1 fills position 69 with its
            // 24th byte, while blocks 2 and 3 would reach 70 and 71 and stop after 23. Together
            // that is 24 + 23 + 23 = 70.
            if (position >= out.size()) {
                break;
            }
            out[position] = block[i];
        }
    };
    std::size_t counter = 1;
    // Runs only while a full pair of counters is left. With stride 3 it handles blocks 1 and 2,
    // and the loop after it handles block 3 alone; with stride 1 it is skipped.
    for (; counter + lanesPerPass - 1 <= stride; counter += lanesPerPass) {
        // Declared inside the loop, so the derived blocks are wiped after each pass.
        Wiped<std::array<Block, lanesPerPass>> blocks;
        deriveBlocks<lanesPerPass>(hashedPassword.value, salt, rounds, static_cast<std::uint32_t>(counter),
                                   blocks.value);
        for (std::size_t lane = 0; lane < lanesPerPass; ++lane) {
            spread(blocks.value[lane], counter + lane);
        }
    }
    for (; counter <= stride; ++counter) {
        Wiped<std::array<Block, 1>> blocks;
        deriveBlocks<1>(hashedPassword.value, salt, rounds, static_cast<std::uint32_t>(counter), blocks.value);
        spread(blocks.value[0], counter);
    }
    return true;
}

}  // namespace orrindel
