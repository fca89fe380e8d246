#pragma once

#include <SSHEngine/keys/OpenSSHKeyContainer.hpp>
#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHCertificate.hpp>
#include <SSHEngine/keys/SSHPrivateKey.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orrindel {

struct KeyInfo {
    std::string openSSHPublicKey;  // "type Base64(blob)" from the container
    bool isEncrypted = false;
};

struct ParsedPrivateKey {
    SSHPrivateKey privateKey;
    std::string openSSHPublicKey;  // from the container's public key blob

    std::string algorithm() const;
};

// Reads OpenSSH private keys ("openssh-key-v1" in its text armour) holding
// an Ed25519 or ECDSA P-256/384/521 key, unencrypted or protected with
// bcrypt and AES. Every operation throws PrivateKeyParseError except
// algorithmName. Stateless; safe on any thread.
namespace SSHPrivateKeyImporter {

// More rounds than anyone sets (OpenSSH's default is 16) but few enough that
// a key file cannot stall its reader for minutes.
inline constexpr std::uint32_t maxBcryptRounds = 1000;

// An absent or empty passphrase counts as none; it is ignored for
// unencrypted keys.
SSHPrivateKey parse(std::string_view pem, std::optional<std::string_view> passphrase);
ParsedPrivateKey parseDetailed(std::string_view pem, std::optional<std::string_view> passphrase);

// The public line and whether the key is encrypted, without a passphrase and
// without looking into the private section.
KeyInfo inspect(std::string_view pem);

// An OpenSSH certificate line ("type Base64 [comment]") of an Ed25519 or
// ECDSA key. Blank text: unsupportedFormat; anything else that is not such a
// certificate: malformed("not an OpenSSH certificate").
SSHCertificate parseCertificate(std::string_view text);

// The first space-separated field of a public-key line; runs of spaces are
// one separator, leading spaces are skipped, only the space character
// separates. Empty when there is no field.
std::string algorithmName(std::string_view line);

// The private section of a container, decrypted first when it is encrypted.
SSHPrivateKey decodePrivateSection(const OpenSSHKeyContainer& container,
                                   std::optional<std::string_view> passphrase);

}  // namespace SSHPrivateKeyImporter

}  // namespace orrindel
