#pragma once

#include <vault-format/JsonWriteError.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orrindel::detail {

void wipeMemory(void* memory, std::size_t count) noexcept;

// Zeroes every block before returning it, so that no copy of a payload's
// passwords and private keys survives in freed memory: not the JSON tree, not
// the parser's token buffer, not the intermediate buffers of a growing text.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* pointer, std::size_t count) noexcept {
        wipeMemory(pointer, count * sizeof(T));
        std::allocator<T>{}.deallocate(pointer, count);
    }

    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// The payload's JSON: the same library and rules as every other JSON of the
// file, only with memory that is wiped on release.
using SecretJson = nlohmann::basic_json<std::map, std::vector, SecretString, bool, std::int64_t, std::uint64_t,
                                        double, WipingAllocator>;

// The one output form of the format: compact, members in ascending byte order
// of their names (the library keeps objects as sorted maps), "/" and non-ASCII
// characters written as they are. Invalid UTF-8 throws JsonWriteError.
template <class Json>
typename Json::string_t writeCompactJson(const Json& json) {
    try {
        return json.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        throw JsonWriteError(error.what());
    }
}

}  // namespace orrindel::detail
