/*
 * Wraps libsodium's XChaCha20-Poly1305 calls in functions that check lengths first and report
 * failure as an empty optional. Both sealing functions go through encrypt, and both opening ones
 * pass openable before decrypt, since the library takes bare pointers for key and nonce and cannot
 * check their sizes. Secret output is written through SecureBytesWriter directly into a
 * SecureBytes, so new keys and opened secrets don't pass through an ordinary vector.
 */
#include <VaultCore/Crypto.hpp>

#include <VaultCore/Fatal.hpp>
#include <VaultCore/detail/SecureBytesWriter.hpp>
#include <VaultCore/detail/Sodium.hpp>

#include <sodium.h>

// The header gives these lengths as plain numbers; a mismatch with the library's own constants
// stops the build here, before a buffer could be sized wrongly.
static_assert(orrindel::Crypto::keyLength == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(orrindel::Crypto::nonceLength == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(orrindel::Crypto::tagLength == crypto_aead_xchacha20poly1305_ietf_ABYTES);

namespace orrindel::Crypto {

namespace {

// Gives a definite null for an empty view, whose data pointer may be anything; the library reads
// nothing when the length is zero.
const unsigned char* nullableData(ByteView bytes) { return bytes.empty() ? nullptr : bytes.data(); }

bool encrypt(ByteView plainText, const SecureBytes& key, ByteView associatedData, const std::uint8_t* nonce,
             Bytes& out) {
    // Room for the ciphertext plus tag: 5 plain bytes need 21, and an empty text still yields 16.
    out.resize(plainText.size() + tagLength);
    unsigned long long written = 0;
    // The key is read in place from its guarded buffer; no ordinary copy.
    const int result = crypto_aead_xchacha20poly1305_ietf_encrypt(
        out.data(), &written, nullableData(plainText), plainText.size(), nullableData(associatedData),
        associatedData.size(), nullptr, nonce, key.ptr());
    if (result != 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(written));
    return true;
}

// out must have room for sealed.size() - tagLength bytes. False means the tag did not match: wrong
// key, nonce or associated data, or altered bytes.
bool decrypt(ByteView sealed, ByteView nonce, const SecureBytes& key, ByteView associatedData,
             std::uint8_t* out) {
    unsigned long long written = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, sealed.data(), sealed.size(),
                                                      nullableData(associatedData), associatedData.size(),
                                                      nonce.data(), key.ptr()) == 0;
}

// The tagLength test also keeps the callers' sealed.size() - tagLength from wrapping round to a
// huge size; exactly 16 bytes pass and give an empty text.
bool openable(ByteView sealed, ByteView nonce, const SecureBytes& key) {
    return sealed.size() >= tagLength && nonce.size() == nonceLength && key.count() == keyLength;
}

}  // namespace

Bytes random(std::ptrdiff_t count) {
    detail::ensureSodiumReady();
    if (count < 0) {
        fatalError("randombytes_buf failed");
    }
    Bytes out(static_cast<std::size_t>(count));
    if (!out.empty()) {
        randombytes_buf(out.data(), out.size());
    }
    return out;
}

SecureBytes randomKey(std::size_t count) {
    SecureBytes key(count);
    if (count != 0) {
        randombytes_buf(SecureBytesWriter::data(key), count);
    }
    return key;
}

std::optional<Sealed> seal(ByteView plainText, const SecureBytes& key, ByteView associatedData) {
    detail::ensureSodiumReady();
    if (key.count() != keyLength) {
        return std::nullopt;
    }
    Sealed result;
    result.nonce = random(nonceLength);
    if (!encrypt(plainText, key, associatedData, result.nonce.data(), result.sealed)) {
        return std::nullopt;
    }
    return result;
}

std::optional<Bytes> sealWithNonce(ByteView plainText, const SecureBytes& key, ByteView associatedData,
                                   ByteView nonce) {
    detail::ensureSodiumReady();
    if (nonce.size() != nonceLength || key.count() != keyLength) {
        return std::nullopt;
    }
    Bytes sealed;
    if (!encrypt(plainText, key, associatedData, nonce.data(), sealed)) {
        return std::nullopt;
    }
    return sealed;
}

std::optional<Bytes> open(ByteView sealed, ByteView nonce, const SecureBytes& key, ByteView associatedData) {
    detail::ensureSodiumReady();
    if (!openable(sealed, nonce, key)) {
        return std::nullopt;
    }
    Bytes plain(sealed.size() - tagLength);
    // An empty plain text has no storage of its own; the library still gets a
    // valid destination.
    std::uint8_t scratch = 0;
    if (!decrypt(sealed, nonce, key, associatedData, plain.empty() ? &scratch : plain.data())) {
        return std::nullopt;
    }
    return plain;
}

std::optional<SecureBytes> openSecret(ByteView sealed, ByteView nonce, const SecureBytes& key,
                                      ByteView associatedData) {
    detail::ensureSodiumReady();
    if (!openable(sealed, nonce, key)) {
        return std::nullopt;
    }
    SecureBytes plain(sealed.size() - tagLength);
    std::uint8_t scratch = 0;
    std::uint8_t* out = plain.count() == 0 ? &scratch : SecureBytesWriter::data(plain);
    // On failure the buffer is destroyed when the function returns, so the caller gets no bytes
    // whose tag did not match.
    if (!decrypt(sealed, nonce, key, associatedData, out)) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace orrindel::Crypto
