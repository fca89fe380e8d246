#pragma once

#include <vault-records/VaultRecords.hpp>

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace orrindel {

// The stored kind of an OpenSSH algorithm name, compared exactly: the four
// kinds the store accepts; nothing for any other name (RSA and certificate
// algorithms included).
std::optional<KeyType> keyTypeForAlgorithm(std::string_view algorithm);

// The key form's fields as they stood when Save was pressed.
struct KeyFormInput {
    std::optional<KeyRecord> existing;
    std::string name;
    SecretText pem;
    SecretText passphrase;
    std::string publicKey;
    std::string certificate;
};

// Either the record to write or the one sentence saying why not.
struct KeyFormCheck {
    std::optional<KeyRecord> record;
    QString error;
};

// The key form's checks, in this order: the container is read
// (inspection), its algorithm must be one the store accepts, an encrypted
// key needs its passphrase and must decrypt with it while an unencrypted
// one must parse, a non-blank certificate must be an OpenSSH certificate.
// The record keeps name and private key as typed, the public line and the
// certificate trimmed, the passphrase only for an encrypted key; an edit
// keeps its id and creation time. Blocking (one bcrypt derivation for an
// encrypted key): run it off the GUI thread. Safe on any thread.
KeyFormCheck checkKeyForm(const KeyFormInput& input);

// The form's sentences.
namespace KeyFormText {
inline const QString unreadableFile = QStringLiteral("Couldn't read that file as text.");
inline const QString notOpenSSH =
    QStringLiteral("Not an OpenSSH private key. Paste a \u201CBEGIN OPENSSH PRIVATE KEY\u201D block.");
inline const QString unparsable = QStringLiteral("Couldn't parse this key.");
inline const QString unsupportedAlgorithmTail = QStringLiteral(" keys aren't supported for storage yet (ed25519 or ECDSA).");
inline const QString passphraseNeeded = QStringLiteral("This key is passphrase-protected \u2014 enter its passphrase.");
inline const QString cipherUnsupported =
    QStringLiteral("This key's cipher/KDF isn't supported (need bcrypt with AES-CTR/CBC).");
inline const QString wrongPassphrase = QStringLiteral("Incorrect passphrase.");
inline const QString undecryptable = QStringLiteral("Couldn't decrypt this key.");
inline const QString notCertificate =
    QStringLiteral("That doesn't look like an OpenSSH certificate (\u2026-cert-v01@openssh.com \u2026).");
inline const QString saveFailed = QStringLiteral("Couldn't save the key.");
}  // namespace KeyFormText

}  // namespace orrindel
