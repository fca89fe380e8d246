#pragma once

#include <VaultCore/SecretText.hpp>

#include <string>
#include <string_view>

namespace orrindel {

struct GeneratedKey {
    SecretText privatePEM;  // unencrypted OpenSSH private key text, wiped when let go
    std::string publicLine;  // "type Base64(blob) comment"

    std::string algorithm() const;
};

namespace SSHKeyGenerator {

enum class Kind { ed25519, ecdsaP256 };

// A new key pair. The space before the comment is written even when the
// comment is empty. Throws std::runtime_error only if libcrypto fails.
GeneratedKey generate(Kind kind, std::string_view comment);

}  // namespace SSHKeyGenerator

}  // namespace orrindel
