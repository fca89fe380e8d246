#pragma once

#include <vault-format/VaultEnvelope.hpp>
#include <vault-format/VaultPayload.hpp>

#include <VaultCore/Bytes.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Seals a payload under a passphrase into an envelope and opens it again, and
// turns envelopes into file bytes and back. Stateless; every call may run on
// any thread. Seal and open each run one Argon2id derivation (64 MiB and three
// passes at the default cost): keep them off the GUI thread.
namespace orrindel::VaultFormatCodec {

// What can go wrong with a file. Carries no text of its own: the import sheet
// words each case.
class CodecError : public std::exception {
public:
    enum class Kind { unsupportedVersion, notOrrindel, wrongPassphraseOrCorrupt, malformed };

    static CodecError unsupportedVersion(std::int64_t version) noexcept { return {Kind::unsupportedVersion, version}; }
    static CodecError notOrrindel() noexcept { return {Kind::notOrrindel, 0}; }
    static CodecError wrongPassphraseOrCorrupt() noexcept { return {Kind::wrongPassphraseOrCorrupt, 0}; }
    static CodecError malformed() noexcept { return {Kind::malformed, 0}; }

    Kind kind() const noexcept { return kind_; }
    // The file's version, for unsupportedVersion; 0 otherwise.
    std::int64_t version() const noexcept { return version_; }

    // The case's name, for logs and test output.
    const char* what() const noexcept override;

    friend bool operator==(const CodecError& a, const CodecError& b) noexcept {
        return a.kind_ == b.kind_ && a.version_ == b.version_;
    }

private:
    CodecError(Kind kind, std::int64_t version) noexcept : kind_(kind), version_(version) {}

    Kind kind_;
    std::int64_t version_;
};

// Seals with Argon2id (3 passes, memKiB of memory, the passphrase's UTF-8 bytes
// exactly as typed) and XChaCha20-Poly1305. exportedAt is the caller's
// ISO 8601 text in whole UTC seconds (iso8601Text). Salt and nonce are drawn fresh
// unless supplied; supplied ones make the output reproducible. A cost outside
// the bounds every reader accepts, a salt that is not 16 bytes or a nonce that
// is not 24 bytes throws CodecError::malformed(); a payload that JSON cannot
// carry throws JsonWriteError.
VaultEnvelope seal(const VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB,
                   std::string exportedAt, std::optional<std::string> device, std::optional<std::string> appVersion,
                   std::optional<Bytes> salt = std::nullopt, std::optional<Bytes> nonce = std::nullopt);

// Checks, in this order: the format tag (notOrrindel), the version
// (unsupportedVersion), the Base64 of salt, nonce and payload and the stored
// cost (malformed), the derivation (malformed), the decryption
// (wrongPassphraseOrCorrupt), the payload (malformed). Throws CodecError.
VaultPayload open(const VaultEnvelope& envelope, std::string_view passphrase);

// The file bytes: compact UTF-8 JSON, members sorted. Throws JsonWriteError
// for text that is not UTF-8.
Bytes encodeEnvelope(const VaultEnvelope& envelope);

// Reads the JSON shape only; format and version are open's business. Throws
// CodecError::malformed().
VaultEnvelope decodeEnvelope(ByteView bytes);

}  // namespace orrindel::VaultFormatCodec
