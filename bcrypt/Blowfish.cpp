#include <bcrypt/Blowfish.hpp>

#include <bcrypt/BlowfishCore.hpp>

#include <openssl/crypto.h>

namespace orrindel {

Blowfish::Blowfish() : state_(new blowfish::State) {}

Blowfish::~Blowfish() {
    OPENSSL_cleanse(state_, sizeof *state_);
    delete state_;
}

std::uint32_t Blowfish::streamWord(std::span<const std::uint8_t> bytes, std::size_t& position) noexcept {
    return blowfish::streamWord(bytes, position);
}

void Blowfish::expandState(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) noexcept {
    blowfish::expandState<1>({state_}, {data}, {key});
}

void Blowfish::expandKey(std::span<const std::uint8_t> key) noexcept { blowfish::expandKey<1>({state_}, {key}); }

void Blowfish::encipher(std::uint32_t& left, std::uint32_t& right) const noexcept {
    blowfish::Words<1> l{left};
    blowfish::Words<1> r{right};
    blowfish::encipher<1>({state_}, l, r);
    left = l[0];
    right = r[0];
}

}  // namespace orrindel
