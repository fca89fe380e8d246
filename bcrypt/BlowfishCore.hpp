#pragma once

// Blowfish's rounds and key schedules over several independent states at
// once. One Blowfish encryption is a chain of dependent table reads, so a
// single state leaves most of the processor idle; running the rounds of
// independent states side by side (bcrypt_pbkdf's output blocks) lets their
// chains overlap. Lanes = 1 is plain Blowfish.

#include <bcrypt/BlowfishInitialState.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace orrindel::blowfish {

inline constexpr std::size_t subkeyCount = 18;

struct State {
    std::array<std::uint32_t, subkeyCount> p = blowfishInitialP;
    std::array<std::array<std::uint32_t, 256>, 4> s = blowfishInitialS;
};

template <std::size_t Lanes>
using States = std::array<State*, Lanes>;
template <std::size_t Lanes>
using Words = std::array<std::uint32_t, Lanes>;
template <std::size_t Lanes>
using Inputs = std::array<std::span<const std::uint8_t>, Lanes>;

inline std::uint32_t feistel(const State& state, std::uint32_t x) noexcept {
    return ((state.s[0][x >> 24] + state.s[1][(x >> 16) & 0xff]) ^ state.s[2][(x >> 8) & 0xff]) +
           state.s[3][x & 0xff];
}

// The next big-endian word of bytes (not empty), wrapping after its last byte.
inline std::uint32_t streamWord(std::span<const std::uint8_t> bytes, std::size_t& position) noexcept {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        if (position >= bytes.size()) {
            position = 0;
        }
        word = (word << 8) | bytes[position++];
    }
    return word;
}

template <std::size_t Lanes>
inline void encipher(const States<Lanes>& states, Words<Lanes>& left, Words<Lanes>& right) noexcept {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        Words<Lanes> l{(left[I] ^ states[I]->p[0])...};
        Words<Lanes> r{right[I]...};
        // Unrolled: the round index then addresses P directly.
#pragma GCC unroll 8
        for (std::size_t k = 1; k < 17; k += 2) {
            ((r[I] ^= feistel(*states[I], l[I]) ^ states[I]->p[k]), ...);
            ((l[I] ^= feistel(*states[I], r[I]) ^ states[I]->p[k + 1]), ...);
        }
        ((left[I] = r[I] ^ states[I]->p[17]), ...);
        ((right[I] = l[I]), ...);
    }(std::make_index_sequence<Lanes>{});
}

template <std::size_t Lanes>
inline void xorSubkeys(const States<Lanes>& states, const Inputs<Lanes>& keys) noexcept {
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        std::size_t position = 0;
        for (auto& subkey : states[lane]->p) {
            subkey ^= streamWord(keys[lane], position);
        }
    }
}

// Re-encrypts the chained block through P and then the S-boxes, storing each
// result in place; with data, each block is first XORed with its next two
// data words (bcrypt's salted schedule).
template <std::size_t Lanes, bool WithData>
inline void refill(const States<Lanes>& states, const Inputs<Lanes>& data) noexcept {
    Words<Lanes> left{};
    Words<Lanes> right{};
    std::array<std::size_t, Lanes> positions{};
    const auto fill = [&](auto wordsOf, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 2) {
            if constexpr (WithData) {
                for (std::size_t lane = 0; lane < Lanes; ++lane) {
                    left[lane] ^= streamWord(data[lane], positions[lane]);
                    right[lane] ^= streamWord(data[lane], positions[lane]);
                }
            }
            encipher<Lanes>(states, left, right);
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                std::uint32_t* words = wordsOf(*states[lane]);
                words[i] = left[lane];
                words[i + 1] = right[lane];
            }
        }
    };
    fill([](State& state) { return state.p.data(); }, subkeyCount);
    for (std::size_t box = 0; box < 4; ++box) {
        fill([box](State& state) { return state.s[box].data(); }, 256);
    }
}

template <std::size_t Lanes>
inline void expandState(const States<Lanes>& states, const Inputs<Lanes>& data, const Inputs<Lanes>& keys) noexcept {
    xorSubkeys<Lanes>(states, keys);
    refill<Lanes, true>(states, data);
}

template <std::size_t Lanes>
inline void expandKey(const States<Lanes>& states, const Inputs<Lanes>& keys) noexcept {
    xorSubkeys<Lanes>(states, keys);
    refill<Lanes, false>(states, {});
}

}  // namespace orrindel::blowfish
