#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// Cuts the input into reads of 1 to `longest` bytes, each length taken from
// the byte where the read starts, so that every byte is fed once, in order,
// and the fuzzer steers the cuts through the same bytes it mutates.
template <class Feed>
void forEachRead(const std::uint8_t* data, std::size_t size, std::size_t longest, Feed feed)
{
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(size - at, 1 + (data[at] * 131u + at) % longest);
        feed(std::span<const std::uint8_t>(data + at, length));
        at += length;
    }
}
