#include <file-transfer/Utf8Text.hpp>

#include <unicode/unistr.h>

#include <limits>

namespace orrindel {

std::string decodeUtf8Lossy(std::string_view bytes)
{
    std::string text;
    // ICU counts in 32-bit lengths: a larger file is decoded in pieces, each
    // cut where no valid sequence is split (one has at most three
    // continuation bytes).
    constexpr std::size_t pieceLimit = std::numeric_limits<std::int32_t>::max() / 4;
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; };
    while (!bytes.empty()) {
        std::size_t take = std::min(bytes.size(), pieceLimit);
        for (int back = 0; back < 3 && take < bytes.size() && continues(take); ++back)
            --take;
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(take)))
            .toUTF8String(text);
        bytes.remove_prefix(take);
    }
    return text;
}

}  // namespace orrindel
