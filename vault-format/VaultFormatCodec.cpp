/*
 * Turns a payload into a sealed envelope and back, and an envelope into JSON file bytes and back.
 * Sealing writes the payload as JSON, derives a key from passphrase and salt, encrypts, and stores
 * salt, nonce and cost beside the ciphertext. Opening reads those stored values to derive the same
 * key again. Both directions must pass identical associated data, or decryption fails.
 */
#include <vault-format/VaultFormatCodec.hpp>

#include <vault-format/VaultFormat.hpp>
#include <vault-format/detail/JsonMembers.hpp>
#include <vault-format/detail/PayloadJson.hpp>
#include <vault-format/detail/SecretJson.hpp>

#include <VaultCore/Base64.hpp>
#include <VaultCore/Crypto.hpp>
#include <VaultCore/Kdf.hpp>

#include <nlohmann/json.hpp>

#include <utility>

namespace orrindel::VaultFormatCodec {

namespace {

using nlohmann::json;

ByteView utf8Bytes(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The passphrase is hashed straight from the caller's text, so no copy of it
// is ever made here.
std::optional<SecureBytes> deriveKey(std::string_view passphrase, ByteView salt, std::int64_t iterations,
                                     std::int64_t memKiB) {
    // Within the bounds memKiB * 1024 cannot overflow.
    if (!Kdf::storedCostWithinBounds(iterations, memKiB)) return std::nullopt;
    // The file states the cost in KiB and the derivation takes bytes: the default 65536 becomes
    // 67108864.
    return Kdf::derive(utf8Bytes(passphrase), salt, iterations, memKiB * 1024, Kdf::keyLength);
}

}  // namespace

const char* CodecError::what() const noexcept {
    switch (kind_) {
        case Kind::unsupportedVersion: return "unsupportedVersion";
        case Kind::notOrrindel: return "notOrrindel";
        case Kind::wrongPassphraseOrCorrupt: return "wrongPassphraseOrCorrupt";
        case Kind::malformed: return "malformed";
    }
    // Reached only if kind_ holds a value outside the enumerators; leaving out a default label
    // lets the compiler warn when a new kind has no case.
    return "malformed";
}

VaultEnvelope seal(const VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB,
                   std::string exportedAt, std::optional<std::string> device, std::optional<std::string> appVersion,
                   std::optional<Bytes> salt, std::optional<Bytes> nonce) {
    // Written before the key is derived, so a payload that JSON cannot carry throws before any
    // hashing time is spent.
    const detail::SecretString plainText = detail::writePayloadJson(payload);
    if (!salt) salt = Crypto::random(Kdf::saltLength);

    const auto key = deriveKey(passphrase, *salt, VaultFormat::sealIterations, memKiB);
    if (!key) throw CodecError::malformed();

    const ByteView plainBytes = utf8Bytes(plainText);
    Bytes sealed;
    // A supplied nonce must never be used again with the same key for another payload; a fresh
    // salt gives another key, so the risk arises when the caller fixes both.
    if (nonce) {
        auto result = Crypto::sealWithNonce(plainBytes, *key, VaultFormat::associatedData(), *nonce);
        if (!result) throw CodecError::malformed();
        sealed = std::move(*result);
    } else {
        auto result = Crypto::seal(plainBytes, *key, VaultFormat::associatedData());
        if (!result) throw CodecError::malformed();
        sealed = std::move(result->sealed);
        // Stored back into the parameter so that the envelope below finds a nonce whichever branch
        // ran.
        nonce = std::move(result->nonce);
    }

    return VaultEnvelope{
        .format = std::string(VaultFormat::formatTag),
        .version = VaultFormat::version,
        .exportedAt = std::move(exportedAt),
        .device = std::move(device),
        .appVersion = std::move(appVersion),
        .kdf = KdfParams{.algo = std::string(VaultFormat::kdfAlgorithm),
                         .memKiB = memKiB,
                         .iterations = VaultFormat::sealIterations,
                         .parallelism = VaultFormat::sealParallelism,
                         .salt = base64Encode(*salt)},
        .cipher = WrapParams{.algo = std::string(VaultFormat::cipherAlgorithm), .nonce = base64Encode(*nonce)},
        .payload = base64Encode(sealed),
    };
}

VaultPayload open(const VaultEnvelope& envelope, std::string_view passphrase) {
    // Tested ahead of the version, so a foreign file is reported as notOrrindel whatever number it
    // carries.
    if (envelope.format != VaultFormat::formatTag) throw CodecError::notOrrindel();
    if (envelope.version > VaultFormat::version) throw CodecError::unsupportedVersion(envelope.version);

    // All three texts are decoded before the derivation, so a damaged file fails without the cost
    // of a hash.
    const auto salt = base64Decode(envelope.kdf.salt);
    if (!salt) throw CodecError::malformed();
    const auto nonce = base64Decode(envelope.cipher.nonce);
    if (!nonce) throw CodecError::malformed();
    const auto sealed = base64Decode(envelope.payload);
    if (!sealed) throw CodecError::malformed();

    // A file names its own cost; unbounded, it could ask for terabytes of
    // memory or years of hashing before the passphrase is even checked.
    const auto key = deriveKey(passphrase, *salt, envelope.kdf.iterations, envelope.kdf.memKiB);
    if (!key) throw CodecError::malformed();

    const auto plainText = Crypto::openSecret(*sealed, *nonce, *key, VaultFormat::associatedData());
    // A wrong key and altered ciphertext both show up as a failed tag check and cannot be told
    // apart, hence one error for the two.
    if (!plainText) throw CodecError::wrongPassphraseOrCorrupt();

    // From here on the passphrase has proved right, so a payload that does not decode is
    // malformed.
    try {
        return plainText->withUnsafeBytes([](ByteView bytes) { return decodePayloadJson(bytes); });
    } catch (const DecodingError&) {
        throw CodecError::malformed();
    }
}

Bytes encodeEnvelope(const VaultEnvelope& envelope) {
    json object = json::object();
    object["format"] = envelope.format;
    object["version"] = envelope.version;
    object["exportedAt"] = envelope.exportedAt;
    // An absent optional leaves its member out of the file altogether; no null is written.
    if (envelope.device) object["device"] = *envelope.device;
    if (envelope.appVersion) object["appVersion"] = *envelope.appVersion;
    // Indexing creates the member as null, and to_json then fills it in place.
    to_json(object["kdf"], envelope.kdf);
    to_json(object["cipher"], envelope.cipher);
    object["payload"] = envelope.payload;
    const std::string text = detail::writeCompactJson(object);
    return bytesOf(text);
}

VaultEnvelope decodeEnvelope(ByteView bytes) {
    // Two families of exception can arise here, from the JSON library and from the member reader;
    // both become malformed, so callers handle CodecError alone.
    try {
        const json object = json::parse(bytes.begin(), bytes.end());
        const detail::JsonMembers<json> m(object, "envelope");
        VaultEnvelope envelope;
        envelope.format = m.text("format");
        envelope.version = m.integer("version");
        envelope.exportedAt = m.text("exportedAt");
        envelope.device = m.optionalText("device");
        envelope.appVersion = m.optionalText("appVersion");
        from_json(m.required("kdf"), envelope.kdf);
        from_json(m.required("cipher"), envelope.cipher);
        envelope.payload = m.text("payload");
        return envelope;
    } catch (const nlohmann::json::exception&) {
        throw CodecError::malformed();
    } catch (const DecodingError&) {
        throw CodecError::malformed();
    }
}

}  // namespace orrindel::VaultFormatCodec
