#pragma once

#include <VaultCore/SecretText.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <QString>

#include <string_view>

namespace orrindel {

// A typed password as UTF-8 in guarded memory, so the copies that travel to
// worker threads and the backup are wiped when released.
SecureBytes passwordBytes(const QString& password);

// A typed secret (a login's password, a key's passphrase or text) as the
// UTF-8 a record or form keeps; the conversion's own buffer is wiped.
SecretText secretText(const QString& text);

// Zeroes the whole buffer of text (shared with other copies or not, its
// unused room included) and empties it: for the buffers Qt lets go of
// without clearing.
void wipeText(QString& text) noexcept;

// The bytes as the text the vault account takes; valid while bytes lives.
inline std::string_view passwordText(const SecureBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.ptr()), bytes.count()};
}

}  // namespace orrindel
