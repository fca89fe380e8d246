/*
 * Manages one libsodium guarded allocation per non-empty buffer: both constructors allocate
 * through the same helper, moves hand over pointer and count together, and a null pointer with
 * count zero represents an empty buffer.
 */
#include <VaultCore/SecureBytes.hpp>

#include <VaultCore/Fatal.hpp>
#include <VaultCore/detail/Sodium.hpp>

#include <sodium.h>

#include <algorithm>
#include <string>
#include <utility>

namespace orrindel {

namespace {

std::uint8_t* allocateGuarded(std::size_t count) {
    // libsodium has to be initialised before its allocator is used.
    detail::ensureSodiumReady();
    // An empty buffer owns no pages: there is nothing to guard.
    if (count == 0) {
        return nullptr;
    }
    void* memory = sodium_malloc(count);
    if (memory == nullptr) {
        fatalError("sodium_malloc(" + std::to_string(count) + ") failed");
    }
    // sodium_malloc fills new memory with a non-zero pattern, so the zero bytes the count
    // constructor promises come from here.
    sodium_memzero(memory, count);
    return static_cast<std::uint8_t*>(memory);
}

}  // namespace

SecureBytes::SecureBytes(std::size_t count) : ptr_(allocateGuarded(count)), count_(count) {}

SecureBytes::SecureBytes(ByteView bytes) : ptr_(allocateGuarded(bytes.size())), count_(bytes.size()) {
    if (!bytes.empty()) {
        std::copy(bytes.begin(), bytes.end(), ptr_);
    }
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : ptr_(std::exchange(other.ptr_, nullptr)), count_(std::exchange(other.count_, 0)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    // Without this test a self-move would free the buffer and then keep pointing at it.
    if (this != &other) {
        if (ptr_ != nullptr) {
            sodium_free(ptr_);
        }
        ptr_ = std::exchange(other.ptr_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

SecureBytes::~SecureBytes() {
    // sodium_free wipes the pages before returning them.
    if (ptr_ != nullptr) {
        sodium_free(ptr_);
    }
}

Bytes SecureBytes::bytes() const { return Bytes(ptr_, ptr_ + count_); }

bool operator==(const SecureBytes& a, const SecureBytes& b) noexcept {
    if (a.count_ != b.count_) {
        return false;
    }
    // Two empty buffers are equal without passing their null pointers to sodium_memcmp.
    if (a.count_ == 0) {
        return true;
    }
    return sodium_memcmp(a.ptr_, b.ptr_, a.count_) == 0;
}

}  // namespace orrindel
