#pragma once

#include <VaultCore/SecureBytes.hpp>

#include <string_view>
#include <vector>

// One password, whatever its Unicode form. The same text can reach us as
// different bytes: a precomposed "é" from one keyboard, "e" with a combining
// accent from another input method. Everything a typed password seals is
// sealed under its NFC form; everything opened from a typed password tries
// that form first and then, for what was sealed before passwords were
// normalised, the bytes as typed.
namespace orrindel::PasswordForms {

// The NFC form of typed (UTF-8) in guarded memory; text that is not valid
// UTF-8 is kept exactly as it is. The working copies are wiped.
SecureBytes sealing(std::string_view typed);

// The forms to try, in order, when opening with typed: the NFC form, then
// the bytes as typed only when they differ from it.
std::vector<SecureBytes> opening(std::string_view typed);

// The bytes as the text the key derivations take; valid while bytes lives.
inline std::string_view text(const SecureBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.ptr()), bytes.count()};
}

}  // namespace orrindel::PasswordForms
