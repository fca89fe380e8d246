#include <app/hosts-keys/KeyFormCheck.hpp>

#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <SSHEngine/keys/Utf8.hpp>
#include <VaultCore/Uuid.hpp>

#include <array>
#include <exception>
#include <utility>

namespace orrindel {

namespace {

using Kind = PrivateKeyParseError::Kind;

constexpr std::array<std::pair<std::string_view, KeyType>, 4> storedAlgorithms{{
    {"ssh-ed25519", KeyType::ed25519},
    {"ecdsa-sha2-nistp256", KeyType::ecdsaP256},
    {"ecdsa-sha2-nistp384", KeyType::ecdsaP384},
    {"ecdsa-sha2-nistp521", KeyType::ecdsaP521},
}};

KeyFormCheck refused(QString sentence) { return {std::nullopt, std::move(sentence)}; }

QString decryptionFailure(const PrivateKeyParseError& error) {
    switch (error.kind()) {
    case Kind::encryptedKeyUnsupported:
        return KeyFormText::cipherUnsupported;
    case Kind::wrongPassphrase:
        return KeyFormText::wrongPassphrase;
    default:
        return KeyFormText::undecryptable;
    }
}

}  // namespace

std::optional<KeyType> keyTypeForAlgorithm(std::string_view algorithm) {
    for (const auto& [name, type] : storedAlgorithms) {
        if (name == algorithm) return type;
    }
    return std::nullopt;
}

KeyFormCheck checkKeyForm(const KeyFormInput& input) {
    KeyInfo info;
    try {
        info = SSHPrivateKeyImporter::inspect(input.pem);
    } catch (const PrivateKeyParseError& error) {
        return refused(error.kind() == Kind::unsupportedFormat ? KeyFormText::notOpenSSH : KeyFormText::unparsable);
    } catch (const std::exception&) {
        return refused(KeyFormText::unparsable);
    }

    // Before the passphrase: an unsupported encrypted key is refused
    // without asking for it.
    const std::string algorithm = SSHPrivateKeyImporter::algorithmName(info.openSSHPublicKey);
    const std::optional<KeyType> type = keyTypeForAlgorithm(algorithm);
    if (!type) return refused(QString::fromStdString(algorithm) + KeyFormText::unsupportedAlgorithmTail);

    std::optional<SecretText> storedPassphrase;
    if (info.isEncrypted) {
        if (input.passphrase.empty()) return refused(KeyFormText::passphraseNeeded);
        try {
            (void)SSHPrivateKeyImporter::parse(input.pem, input.passphrase);
        } catch (const PrivateKeyParseError& error) {
            return refused(decryptionFailure(error));
        } catch (const std::exception&) {
            return refused(KeyFormText::undecryptable);
        }
        storedPassphrase = input.passphrase;
    } else {
        // The private section is read too, so a damaged key is refused now
        // rather than at its first connect.
        try {
            (void)SSHPrivateKeyImporter::parse(input.pem, std::nullopt);
        } catch (const std::exception&) {
            return refused(KeyFormText::unparsable);
        }
    }

    std::optional<std::string> certificate;
    if (const std::string_view trimmed = trimWhitespace(input.certificate); !trimmed.empty()) {
        try {
            (void)SSHPrivateKeyImporter::parseCertificate(trimmed);
        } catch (const std::exception&) {
            return refused(KeyFormText::notCertificate);
        }
        certificate = std::string(trimmed);
    }

    const std::string_view typedLine = trimWhitespace(input.publicKey);
    KeyRecord record;
    record.id = input.existing ? input.existing->id : newUuidText();
    record.name = input.name;
    record.type = *type;
    record.privatePem = input.pem;
    record.publicLine = typedLine.empty() ? info.openSSHPublicKey : std::string(typedLine);
    record.passphrase = storedPassphrase;
    record.passphrasePolicy = storedPassphrase ? PassphrasePolicy::stored : PassphrasePolicy::none;
    record.certificate = std::move(certificate);
    record.createdAt = input.existing ? input.existing->createdAt : std::string();
    record.updatedAt = std::string();
    return {std::move(record), {}};
}

}  // namespace orrindel
