#pragma once

#include <SSHEngine/keys/GuardedBytes.hpp>
#include <VaultCore/Bytes.hpp>

#include <string>
#include <string_view>

namespace orrindel {

// "openssh-key-v1" and its terminating zero byte.
inline constexpr std::string_view openSSHKeyMagic{"openssh-key-v1\0", 15};
inline constexpr std::string_view openSSHPrivateKeyBeginLine = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view openSSHPrivateKeyEndLine = "-----END OPENSSH PRIVATE KEY-----";

// The fields of an "openssh-key-v1" container holding one key.
struct OpenSSHKeyContainer {
    std::string cipherName;  // "none" when not encrypted
    std::string kdfName;
    Bytes kdfOptions;
    Bytes publicBlob;
    GuardedBytes privateSection;  // still encrypted when cipherName is not "none"
    std::string publicLine;       // from publicBlob, without a comment

    bool isEncrypted() const { return cipherName != "none"; }
};

// The Base64 body between the first BEGIN line and the first END line of
// the armour, decoded. Lines end at any Unicode line break, blank lines are
// dropped and horizontal whitespace is trimmed from each line. Throws
// PrivateKeyParseError::unsupportedFormat.
GuardedBytes readOpenSSHArmour(std::string_view text);

// Reads the container fields in order; throws PrivateKeyParseError::malformed.
OpenSSHKeyContainer readOpenSSHContainer(ByteView bytes);

}  // namespace orrindel
