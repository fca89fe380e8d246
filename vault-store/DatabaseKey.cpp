#include <vault-store/DatabaseKey.hpp>

#include <VaultCore/detail/SecureBytesWriter.hpp>

#include <sodium.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace orrindel {

namespace {

constexpr std::string_view keyPrefix = "PRAGMA key = 'x''";
constexpr std::string_view keySuffix = "'''";

}  // namespace

SecureBytes rawKeyPragma(const SecureBytes& key) {
    const std::size_t hexLength = 2 * key.count();
    SecureBytes text(keyPrefix.size() + hexLength + keySuffix.size());
    auto* out = reinterpret_cast<char*>(SecureBytesWriter::data(text));
    std::copy(keyPrefix.begin(), keyPrefix.end(), out);
    // Constant time: no table lookups indexed by key bits. The terminator it
    // writes after the digits is overwritten by the suffix.
    sodium_bin2hex(out + keyPrefix.size(), hexLength + 1, key.ptr(), key.count());
    std::copy(keySuffix.begin(), keySuffix.end(), out + keyPrefix.size() + hexLength);
    return text;
}

DatabaseConfiguration keyedConfiguration(const SecureBytes& key) {
    auto keyPragma = std::make_shared<SecureBytes>(rawKeyPragma(key));
    DatabaseConfiguration configuration;
    configuration.preparations.push_back([keyPragma](Connection& db) mutable {
        // The cipher settings are SQLCipher 3 defaults. A SQLCipher 4 library
        // must open these files with "PRAGMA cipher_compatibility = 3",
        // executed right after this key pragma.
        db.executeSensitive(std::string_view(reinterpret_cast<const char*>(keyPragma->ptr()), keyPragma->count()));
        keyPragma.reset();  // wiped: its one use is over
        // Ignored by SQLCipher 3, which always wipes what it frees; SQLCipher 4
        // needs it to do the same.
        db.execute("PRAGMA cipher_memory_security = ON");
    });
    return configuration;
}

}  // namespace orrindel
