/*
 * Validates and repairs UTF-8, and trims and splits text by Unicode spaces and line breaks. Both
 * decoders step through the input with sequenceLength, which either accepts one character or says
 * how many bytes to replace. The text functions match byte sequences from two fixed tables at the
 * start or end of a view, and return views into the caller's text, which must therefore outlive
 * the results.
 */
#include <SSHEngine/keys/Utf8.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace orrindel {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// There is no entry for "\r\n", so a CRLF counts as two breaks with an empty line between them.
constexpr std::array<std::string_view, 7> lineBreaks = {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8",
                                                        "\xE2\x80\xA9"};

// Tab and the Unicode space separators (general category Zs).
constexpr std::array<std::string_view, 18> horizontalSpaces = {
    "\t",           " ",            "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

template <std::size_t N>
std::size_t prefixLength(std::string_view text, const std::array<std::string_view, N>& candidates) noexcept {
    for (const auto candidate : candidates) {
        if (text.starts_with(candidate)) {
            return candidate.size();
        }
    }
    // Zero can stand for no match because no table entry is empty. No entry begins or ends with
    // another from its table either, so the order of entries does not matter.
    return 0;
}

template <std::size_t N>
std::size_t suffixLength(std::string_view text, const std::array<std::string_view, N>& candidates) noexcept {
    for (const auto candidate : candidates) {
        if (text.ends_with(candidate)) {
            return candidate.size();
        }
    }
    return 0;
}

// Length of the sequence starting at bytes[at] when it is well formed;
// otherwise zero, with consumed set to the length of its maximal subpart.
std::size_t sequenceLength(std::string_view bytes, std::size_t at, std::size_t& consumed) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    // At least one byte is always consumed, so a caller that skips bad input keeps moving.
    consumed = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0 and C1 could only start overlong forms, so they fall through to the rejection below, as
    // do stray continuation bytes and leads above F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end of the input: for a final E2 82, consumed is 2 and the
        // pair becomes one replacement character.
        if (at + i >= bytes.size()) {
            return 0;
        }
        const std::uint8_t next = byte(at + i);
        // Only the second byte has a range that depends on the lead; later ones may be any
        // continuation byte.
        if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) {
            return 0;
        }
        // Raised only after the byte has been accepted, so an offending byte is not swallowed but
        // examined again as a lead. For E2 28 consumed stays 1, and the output is a replacement
        // character followed by "(".
        consumed = i + 1;
    }
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) noexcept {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = sequenceLength(bytes, at, consumed);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string text;
    // Only a starting size: one bad byte grows to the three bytes of the replacement character.
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = sequenceLength(bytes, at, consumed);
        if (length == 0) {
            text += replacementCharacter;
            at += consumed;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::size_t lineBreakLength(std::string_view text, std::size_t at) noexcept {
    // at must not exceed text.size(): substr would throw, and in a noexcept function that ends the
    // program.
    return prefixLength(text.substr(at), lineBreaks);
}

std::string_view trimHorizontalSpace(std::string_view text) noexcept {
    while (const std::size_t length = prefixLength(text, horizontalSpaces)) {
        text.remove_prefix(length);
    }
    while (const std::size_t length = suffixLength(text, horizontalSpaces)) {
        text.remove_suffix(length);
    }
    return text;
}

std::string_view trimWhitespace(std::string_view text) noexcept {
    for (;;) {
        // The two tables share no entry, so at most one length is nonzero and max picks it.
        // Testing both on each pass lets spaces and breaks be mixed in any order.
        const std::size_t length = std::max(prefixLength(text, horizontalSpaces), prefixLength(text, lineBreaks));
        if (length == 0) {
            break;
        }
        text.remove_prefix(length);
    }
    for (;;) {
        const std::size_t length = std::max(suffixLength(text, horizontalSpaces), suffixLength(text, lineBreaks));
        if (length == 0) {
            break;
        }
        text.remove_suffix(length);
    }
    return text;
}

// Splits at every break and drops lines that are empty after trimming. "a\r\n b" gives "a" and
// "b": the empty piece between CR and LF is discarded.
std::vector<std::string_view> nonEmptyTrimmedLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        const std::string_view line = trimHorizontalSpace(text.substr(start, end - start));
        if (!line.empty()) {
            lines.push_back(line);
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = lineBreakLength(text, at); length != 0) {
            take(at);
            at += length;
            start = at;
        } else {
            // Stepping by single bytes cannot match inside a valid character, because the bytes
            // that start a table entry are never continuation bytes.
            ++at;
        }
    }
    // The text after the last break has no break of its own to trigger take.
    take(text.size());
    return lines;
}

}  // namespace orrindel
