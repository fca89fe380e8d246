#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orrindel {

// The private-key types the engine reads, writes and hands to libssh.
enum class SSHKeyType { ed25519, ecdsaP256, ecdsaP384, ecdsaP521 };

// The exact OpenSSH type name ("ssh-ed25519", "ecdsa-sha2-nistp256", …).
std::optional<SSHKeyType> sshKeyTypeNamed(std::string_view name) noexcept;
std::string_view sshKeyTypeName(SSHKeyType type) noexcept;
// "nistp256", "nistp384", "nistp521"; empty for Ed25519.
std::string_view sshKeyCurveName(SSHKeyType type) noexcept;
// Bytes of the raw secret: the Ed25519 seed or the ECDSA scalar at curve width.
std::size_t sshKeySecretLength(SSHKeyType type) noexcept;

}  // namespace orrindel
