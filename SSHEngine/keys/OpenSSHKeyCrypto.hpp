#pragma once

#include <SSHEngine/keys/GuardedBytes.hpp>
#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Decrypts the private section of a passphrase-protected OpenSSH key:
// bcrypt_pbkdf derives the AES key and IV, then AES-CTR or AES-CBC.
namespace orrindel::OpenSSHKeyCrypto {

enum class Mode { ctr, cbc };

struct CipherParameters {
    std::size_t keyLength;
    std::size_t ivLength;
    Mode mode;
};

// The ciphers we read, matched on the exact name: "aes256-ctr",
// "aes192-ctr", "aes128-ctr", "aes256-cbc", "aes128-cbc".
std::optional<CipherParameters> cipherParameters(std::string_view cipherName) noexcept;

class CryptoError final : public std::exception {
public:
    enum class Kind { unsupportedCipher, decryptFailed };

    static CryptoError unsupportedCipher(std::string cipherName) {
        return {Kind::unsupportedCipher, std::move(cipherName)};
    }
    static CryptoError decryptFailed() { return {Kind::decryptFailed, {}}; }

    Kind kind() const noexcept { return kind_; }
    // The refused name for unsupportedCipher, empty otherwise.
    const std::string& cipherName() const noexcept { return cipherName_; }
    const char* what() const noexcept override {
        return kind_ == Kind::unsupportedCipher ? "unsupported key cipher" : "key decryption failed";
    }

    friend bool operator==(const CryptoError& a, const CryptoError& b) noexcept {
        return a.kind_ == b.kind_ && a.cipherName_ == b.cipherName_;
    }

private:
    CryptoError(Kind kind, std::string cipherName) : kind_(kind), cipherName_(std::move(cipherName)) {}

    Kind kind_;
    std::string cipherName_;
};

// Looks the cipher up before deriving anything (unsupportedCipher), derives
// key and IV from the passphrase's UTF-8 bytes, salt and rounds, and
// decrypts. Zero rounds or a libcrypto failure throw decryptFailed. A wrong
// passphrase is not detected here: it decrypts to meaningless bytes.
GuardedBytes decrypt(std::string_view cipherName, ByteView salt, std::uint32_t rounds, std::string_view passphrase,
                     ByteView data);

// One update over the whole input and no final step: nothing is flushed and
// no padding removed. CTR counts the IV up as one 128-bit big-endian number;
// CBC returns only whole blocks. Throws decryptFailed.
GuardedBytes aesDecrypt(Mode mode, ByteView key, ByteView iv, ByteView data);

}  // namespace orrindel::OpenSSHKeyCrypto
