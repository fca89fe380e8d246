/*
 * Creates, opens and re-seals the wrapped master key. A password and salt give a wrapping key
 * through deriveWrappingKey, that key seals or opens the master key, and fileFor stores the result
 * as base64 text with the costs needed to repeat the derivation. create runs createWith with
 * default primitives and stops the program on failure, while unwrap and rewrap answer nothing.
 * rewrap starts with unwrap, so the master key itself stays the same and data sealed under it is
 * unaffected.
 */
#include <VaultCore/Keyslot.hpp>

#include <VaultCore/Base64.hpp>
#include <VaultCore/Crypto.hpp>
#include <VaultCore/Fatal.hpp>
#include <VaultCore/Kdf.hpp>
#include <VaultCore/Timestamps.hpp>
#include <VaultCore/detail/KeyslotPrimitives.hpp>

namespace orrindel::Keyslot {

namespace {

// A view into the caller's password, not a copy; it must not outlive that text.
ByteView bytesOfPassword(std::string_view password) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
}

// Derivation for a keyslot: the fixed or stored operations cost and a memory
// cost that a reader of the file will accept.
template <class Derive>
std::optional<SecureBytes> deriveWrappingKey(const Derive& derive, std::string_view password, ByteView salt,
                                             std::int64_t iterations, std::int64_t memKiB) {
    // Checked before the multiplication below, whose result then stays between 8192 and 1073741824
    // bytes.
    if (!Kdf::storedCostWithinBounds(iterations, memKiB)) {
        return std::nullopt;
    }
    return derive(bytesOfPassword(password), salt, iterations, memKiB * 1024, Kdf::keyLength);
}

KeyslotFile fileFor(std::int64_t memKiB, ByteView salt, const Crypto::Sealed& sealed, std::string createdAt) {
    KeyslotFile file;
    file.version = fileVersion;
    // Records Kdf::iterations, so a caller must have derived the wrapping key with that same count
    // or the file cannot be opened. The 1 is the parallelism.
    file.kdf = KdfParams{std::string(kdfAlgo), memKiB, Kdf::iterations, 1, base64Encode(salt)};
    file.wrap = WrapParams{std::string(wrapAlgo), base64Encode(sealed.nonce)};
    file.wrappedMasterKey = base64Encode(sealed.sealed);
    file.createdAt = std::move(createdAt);
    return file;
}

}  // namespace

namespace detail {

NewKeyslot createWith(const Primitives& primitives, std::string_view password, std::int64_t memKiB, bool calibrate,
                      std::chrono::system_clock::time_point createdAt) {
    if (calibrate) {
        memKiB = primitives.calibrate(Kdf::calibrationTargetMs);
    }
    const Bytes salt = Crypto::random(Kdf::saltLength);
    const auto wrappingKey = deriveWrappingKey(primitives.derive, password, salt, Kdf::iterations, memKiB);
    if (!wrappingKey) {
        fatalError("KDF failed during keyslot creation");
    }
    SecureBytes masterKey = Crypto::randomKey(masterKeyLength);
    const auto sealed = masterKey.withUnsafeBytes([&](ByteView key) { return primitives.seal(key, *wrappingKey); });
    if (!sealed) {
        fatalError("master key wrap failed during keyslot creation");
    }
    return NewKeyslot{fileFor(memKiB, salt, *sealed, iso8601Text(createdAt)), std::move(masterKey)};
}

}  // namespace detail

NewKeyslot create(std::string_view password, std::int64_t memKiB, bool calibrate,
                  std::chrono::system_clock::time_point createdAt) {
    return detail::createWith(detail::Primitives{}, password, memKiB, calibrate, createdAt);
}

std::optional<SecureBytes> unwrap(std::string_view password, const KeyslotFile& file) {
    const auto salt = base64Decode(file.kdf.salt);
    const auto nonce = base64Decode(file.wrap.nonce);
    const auto wrapped = base64Decode(file.wrappedMasterKey);
    // openSecret would refuse a wrong nonce length too, but testing it here spares a slow
    // derivation.
    if (!salt || !nonce || !wrapped || nonce->size() != Crypto::nonceLength) {
        return std::nullopt;
    }
    // The stored costs are used, not the current constants, so a file written with other values
    // inside the bounds still opens.
    const auto wrappingKey = deriveWrappingKey(&Kdf::derive, password, *salt, file.kdf.iterations, file.kdf.memKiB);
    if (!wrappingKey) {
        return std::nullopt;
    }
    return Crypto::openSecret(*wrapped, *nonce, *wrappingKey);
}

std::optional<KeyslotFile> rewrap(std::string_view oldPassword, std::string_view newPassword,
                                  const KeyslotFile& file, std::int64_t memKiB, bool keepMemKiB) {
    const auto masterKey = unwrap(oldPassword, file);
    if (!masterKey) {
        return std::nullopt;
    }
    // keepMemKiB carries the old file's memory cost over; the iterations become Kdf::iterations in
    // either case, matching what fileFor records.
    const std::int64_t newMemKiB = keepMemKiB ? file.kdf.memKiB : memKiB;
    const Bytes salt = Crypto::random(Kdf::saltLength);
    const auto wrappingKey = deriveWrappingKey(&Kdf::derive, newPassword, salt, Kdf::iterations, newMemKiB);
    if (!wrappingKey) {
        return std::nullopt;
    }
    const auto sealed =
        masterKey->withUnsafeBytes([&](ByteView key) { return Crypto::seal(key, *wrappingKey); });
    if (!sealed) {
        return std::nullopt;
    }
    return fileFor(newMemKiB, salt, *sealed, file.createdAt);
}

}  // namespace orrindel::Keyslot
