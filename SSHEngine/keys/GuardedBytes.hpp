#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orrindel {

namespace detail {
void* allocateGuarded(std::size_t count);
void releaseGuarded(void* memory) noexcept;
}  // namespace detail

// Allocates from libsodium's guarded heap (guard pages, locked, excluded from
// core dumps); every block, including those a growing vector leaves behind,
// is wiped when it is released. For scratch buffers holding key material in
// the clear while it is parsed or written.
template <class T>
struct GuardedAllocator {
    static_assert(sizeof(T) == 1, "guarded blocks are not aligned beyond one byte");
    using value_type = T;

    GuardedAllocator() noexcept = default;
    template <class U>
    GuardedAllocator(const GuardedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(detail::allocateGuarded(count)); }
    void deallocate(T* pointer, std::size_t) noexcept { detail::releaseGuarded(pointer); }

    friend bool operator==(const GuardedAllocator&, const GuardedAllocator&) noexcept { return true; }
};

using GuardedBytes = std::vector<std::uint8_t, GuardedAllocator<std::uint8_t>>;

inline std::string_view textOf(const GuardedBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace orrindel
