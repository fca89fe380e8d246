#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>

namespace orrindel {

// A fixed-size buffer in guarded, locked memory (sodium_malloc) for master keys
// and derived keys. Written once by the constructor, immutable afterwards, wiped
// and released on destruction. Move-only: a key has exactly one owner.
class SecureBytes final {
public:
    // count zero bytes
    explicit SecureBytes(std::size_t count);
    // a copy of bytes
    explicit SecureBytes(ByteView bytes);

    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    ~SecureBytes();

    const std::uint8_t* ptr() const noexcept { return ptr_; }
    std::size_t count() const noexcept { return count_; }

    // An ordinary copy of the contents; the caller owns wiping it.
    Bytes bytes() const;

    // Runs body with a read-only view of the contents and returns its result.
    template <class Body>
    decltype(auto) withUnsafeBytes(Body&& body) const {
        return body(ByteView(ptr_, count_));
    }

    // Constant time over the contents; false when the counts differ.
    friend bool operator==(const SecureBytes& a, const SecureBytes& b) noexcept;

private:
    // Fills the buffer in place; only for factories inside the module that
    // produce key material directly into guarded memory (key derivation).
    friend class SecureBytesWriter;
    std::uint8_t* mutablePtr() noexcept { return ptr_; }

    std::uint8_t* ptr_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace orrindel
