/*
 * Turns OpenSSH key text into a usable private key, and certificate lines into checked
 * certificates. For a key, the armour is removed, the container is split into its parts, the
 * private section is decrypted if needed, and its fields are read in wire order by the reader for
 * that key type. Public keys stored inside the private section are skipped and derived again from
 * the secret. The functions share no state; the failures raised here are PrivateKeyParseError
 * values whose kind tells the caller whether to ask for a passphrase.
 */
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include <SSHEngine/keys/OpenSSHKeyCrypto.hpp>
#include <SSHEngine/keys/SSHWire.hpp>
#include <SSHEngine/keys/Utf8.hpp>
#include <VaultCore/Base64.hpp>

#include <algorithm>
#include <string>

namespace orrindel {

namespace {

constexpr std::size_t ed25519SecretFieldLength = 64;  // seed followed by the public key

// Decrypts an encrypted section, checking in the order callers rely on:
// passphrase, KDF, KDF options and rounds, then the cipher.
GuardedBytes decryptSection(const OpenSSHKeyContainer& container, std::optional<std::string_view> passphrase) {
    // Checked before anything else, so a caller without a passphrase is asked for one even when
    // the KDF or cipher would turn out to be unsupported.
    if (!passphrase || passphrase->empty()) {
        throw PrivateKeyParseError::passphraseRequired();
    }
    if (container.kdfName != "bcrypt") {
        throw PrivateKeyParseError::encryptedKeyUnsupported();
    }
    // The bcrypt options are themselves wire-encoded: a salt string, then the round count.
    SSHWireReader options(container.kdfOptions);
    const ByteView salt = options.readString();
    const std::uint32_t rounds = options.readUInt32();
    // The count comes from the file and sets the cost of the derivation, so it is bounded before
    // decrypt runs: 1000 is accepted, 1001 is not.
    if (rounds == 0 || rounds > SSHPrivateKeyImporter::maxBcryptRounds) {
        throw PrivateKeyParseError::encryptedKeyUnsupported();
    }
    try {
        return OpenSSHKeyCrypto::decrypt(container.cipherName, salt, rounds, *passphrase, container.privateSection);
    } catch (const OpenSSHKeyCrypto::CryptoError& error) {
        if (error.kind() == OpenSSHKeyCrypto::CryptoError::Kind::unsupportedCipher) {
            throw PrivateKeyParseError::encryptedKeyUnsupported();
        }
        // Every other decryption failure is reported as a wrong passphrase.
        throw PrivateKeyParseError::wrongPassphrase();
    }
}

SSHPrivateKey readEd25519(SSHWireReader& reader) {
    reader.readString();  // public key; derived again from the seed
    const ByteView secret = reader.readString();
    if (secret.size() != ed25519SecretFieldLength) {
        throw PrivateKeyParseError::malformed("ed25519 secret size");
    }
    // Only the first 32 of the 64 bytes are the seed; the rest repeats the public key.
    auto key = SSHPrivateKey::fromSecret(SSHKeyType::ed25519, secret.first(sshKeySecretLength(SSHKeyType::ed25519)));
    if (!key) {
        throw PrivateKeyParseError::malformed("ed25519 seed rejected");
    }
    // The key is move-only and *key is an lvalue, so the move is needed to return it.
    return std::move(*key);
}

SSHPrivateKey readEcdsa(SSHWireReader& reader, SSHKeyType type) {
    reader.readString();  // curve name
    reader.readString();  // public point; derived again from the scalar
    ByteView scalar = reader.readString();
    // An mpint carries a zero byte before a scalar whose top bit is set and
    // drops leading zero bytes; bring it back to the curve's width.
    const std::size_t width = sshKeySecretLength(type);
    // For P-256 the width is 32: a 33-byte scalar with a leading zero loses that byte, and a
    // 31-byte one gets one zero in front below. A longer scalar with no leading zero keeps its
    // length and is left for fromSecret to judge.
    while (scalar.size() > width && scalar.front() == 0) {
        scalar = scalar.subspan(1);
    }
    GuardedBytes raw(width > scalar.size() ? width - scalar.size() : 0, 0);
    raw.insert(raw.end(), scalar.begin(), scalar.end());
    auto key = SSHPrivateKey::fromSecret(type, ByteView(raw.data(), raw.size()));
    if (!key) {
        throw PrivateKeyParseError::malformed(std::string(sshKeyCurveName(type)) + " scalar rejected");
    }
    return std::move(*key);
}

}  // namespace

std::string ParsedPrivateKey::algorithm() const { return SSHPrivateKeyImporter::algorithmName(openSSHPublicKey); }

namespace SSHPrivateKeyImporter {

SSHPrivateKey decodePrivateSection(const OpenSSHKeyContainer& container,
                                   std::optional<std::string_view> passphrase) {
    const bool encrypted = container.isEncrypted();
    // Declared outside the if because section and the reader only borrow these bytes, which must
    // live until the key has been read.
    GuardedBytes decrypted;
    if (encrypted) {
        decrypted = decryptSection(container, passphrase);
    }
    const GuardedBytes& section = encrypted ? decrypted : container.privateSection;

    SSHWireReader reader(ByteView(section.data(), section.size()));
    const std::uint32_t check1 = reader.readUInt32();
    const std::uint32_t check2 = reader.readUInt32();
    // The section starts with the same number written twice. After decryption with a wrong key the
    // two almost surely differ, so a mismatch means a wrong passphrase there, but damaged data in
    // a section that was never encrypted.
    if (check1 != check2) {
        if (encrypted) {
            throw PrivateKeyParseError::wrongPassphrase();
        }
        throw PrivateKeyParseError::malformed("private-key checkint mismatch");
    }
    const std::string typeName = reader.readName();
    const auto type = sshKeyTypeNamed(typeName);
    if (!type) {
        throw PrivateKeyParseError::unsupportedKeyType(typeName);
    }
    return *type == SSHKeyType::ed25519 ? readEd25519(reader) : readEcdsa(reader, *type);
}

ParsedPrivateKey parseDetailed(std::string_view pem, std::optional<std::string_view> passphrase) {
    const GuardedBytes bytes = readOpenSSHArmour(pem);
    const OpenSSHKeyContainer container = readOpenSSHContainer(ByteView(bytes.data(), bytes.size()));
    return {decodePrivateSection(container, passphrase), container.publicLine};
}

SSHPrivateKey parse(std::string_view pem, std::optional<std::string_view> passphrase) {
    return std::move(parseDetailed(pem, passphrase).privateKey);
}

KeyInfo inspect(std::string_view pem) {
    const GuardedBytes bytes = readOpenSSHArmour(pem);
    const OpenSSHKeyContainer container = readOpenSSHContainer(ByteView(bytes.data(), bytes.size()));
    return {container.publicLine, container.isEncrypted()};
}

SSHCertificate parseCertificate(std::string_view text) {
    // Trimming first keeps a trailing newline out of the Base64 field and makes blank text count
    // as empty.
    const std::string_view line = trimWhitespace(text);
    if (line.empty()) {
        throw PrivateKeyParseError::unsupportedFormat();
    }
    const auto notACertificate = [] { return PrivateKeyParseError::malformed("not an OpenSSH certificate"); };
    // "type Base64 [comment]"
    const std::size_t typeEnd = line.find_first_of(" \t");
    if (typeEnd == std::string_view::npos) {
        throw notACertificate();
    }
    const std::string_view typeName = line.substr(0, typeEnd);
    std::string_view rest = trimHorizontalSpace(line.substr(typeEnd));
    // When no comment follows, find_first_of gives npos and substr takes everything that is left.
    // A comment, if present, is ignored.
    const std::string_view encoded = rest.substr(0, rest.find_first_of(" \t"));
    const auto blob = base64Decode(encoded);
    if (!blob) {
        throw notACertificate();
    }
    SSHCertificate certificate = SSHCertificate::fromBlob(*blob);
    // The type is written twice, in the text and inside the blob, and both must agree: an Ed25519
    // blob behind an ECDSA type name is refused.
    if (certificate.typeName != typeName) {
        throw notACertificate();
    }
    return certificate;
}

std::string algorithmName(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = line.find(' ', start);
    // For "  ssh-ed25519 AAAA" start is 2 and end is 13, giving the 11 characters of the type
    // name.
    return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace SSHPrivateKeyImporter

}  // namespace orrindel
