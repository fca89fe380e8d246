#include <VaultCore/Base64.hpp>

#include <VaultCore/detail/Sodium.hpp>

#include <sodium.h>

namespace orrindel {

std::string base64Encode(ByteView bytes, bool padded) {
    detail::ensureSodiumReady();
    const int variant = padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    // sodium_base64_encoded_len counts the terminating NUL.
    std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(text.size() - 1);
    return text;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    detail::ensureSodiumReady();
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t written = 0;
    const char* end = nullptr;
    const int result = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                                         sodium_base64_VARIANT_ORIGINAL);
    // With an end pointer the library stops quietly at the first foreign
    // character; anything left over means the text was not pure Base64.
    if (result != 0 || end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

}  // namespace orrindel
