#include <VaultCore/PasswordForms.hpp>

#include <VaultCore/detail/SecureBytesWriter.hpp>

#include <sodium.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <optional>

namespace orrindel::PasswordForms {

namespace {

// NFC composes at most three UTF-16 units from one; a buffer of that size is
// never outgrown, so ICU never copies the text into memory of its own.
constexpr std::size_t nfcExpansion = 3;

// A UTF-16 working buffer, wiped when it goes.
class WipedUnits {
public:
    explicit WipedUnits(std::size_t count) : units_(count) {}
    WipedUnits(const WipedUnits&) = delete;
    WipedUnits& operator=(const WipedUnits&) = delete;
    ~WipedUnits() { sodium_memzero(units_.data(), units_.size() * sizeof(UChar)); }

    UChar* data() noexcept { return units_.data(); }
    int32_t capacity() const noexcept { return static_cast<int32_t>(units_.size()); }

private:
    std::vector<UChar> units_;
};

SecureBytes copyOf(std::string_view text) {
    return SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Nothing when typed is not valid UTF-8 or too long for ICU's counts.
std::optional<SecureBytes> nfcOf(std::string_view typed) {
    if (typed.size() > INT32_MAX / (2 * nfcExpansion)) return std::nullopt;
    const auto length = static_cast<int32_t>(typed.size());

    // UTF-8 never takes fewer bytes than UTF-16 units.
    WipedUnits utf16(typed.size() + 1);
    int32_t utf16Length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(utf16.data(), utf16.capacity(), &utf16Length, typed.data(), length, &status);
    if (U_FAILURE(status)) return std::nullopt;

    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::nullopt;
    if (unorm2_isNormalized(nfc, utf16.data(), utf16Length, &status) && U_SUCCESS(status)) return copyOf(typed);
    if (U_FAILURE(status)) return std::nullopt;

    WipedUnits composed(static_cast<std::size_t>(utf16Length) * nfcExpansion + 1);
    const int32_t composedLength =
        unorm2_normalize(nfc, utf16.data(), utf16Length, composed.data(), composed.capacity(), &status);
    if (U_FAILURE(status)) return std::nullopt;

    // One UTF-16 unit takes at most three UTF-8 bytes.
    SecureBytes utf8(static_cast<std::size_t>(composedLength) * 3);
    int32_t utf8Length = 0;
    u_strToUTF8(reinterpret_cast<char*>(SecureBytesWriter::data(utf8)), static_cast<int32_t>(utf8.count()), &utf8Length,
                composed.data(), composedLength, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return SecureBytes(ByteView(utf8.ptr(), static_cast<std::size_t>(utf8Length)));
}

}  // namespace

SecureBytes sealing(std::string_view typed) {
    std::optional<SecureBytes> normalized = nfcOf(typed);
    return normalized ? std::move(*normalized) : copyOf(typed);
}

std::vector<SecureBytes> opening(std::string_view typed) {
    std::vector<SecureBytes> forms;
    forms.push_back(sealing(typed));
    if (text(forms.front()) != typed) forms.push_back(copyOf(typed));
    return forms;
}

}  // namespace orrindel::PasswordForms
