#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orrindel {

namespace blowfish {
struct State;
}

// The Blowfish block cipher state with the key schedules bcrypt needs: the
// standard one (expandKey) and the salted one (expandState). Keys and data
// are read as big-endian words, cycling over their bytes. The state is wiped
// on destruction because after a key schedule it is derived from a secret.
class Blowfish final {
public:
    Blowfish();  // the initial tables
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // data and key must not be empty.
    void expandState(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) noexcept;
    void expandKey(std::span<const std::uint8_t> key) noexcept;

    // One 64-bit block, (left, right) updated in place.
    void encipher(std::uint32_t& left, std::uint32_t& right) const noexcept;

    // The next 4 bytes from position as a big-endian word, wrapping to the
    // start after the last byte; position advances. bytes must not be empty.
    static std::uint32_t streamWord(std::span<const std::uint8_t> bytes, std::size_t& position) noexcept;

private:
    blowfish::State* state_;
};

}  // namespace orrindel
