#include <SSHEngine/keys/OpenSSHKeyCrypto.hpp>

#include <SSHEngine/keys/SSHWire.hpp>
#include <bcrypt/BcryptPbkdf.hpp>

#include <openssl/evp.h>

#include <array>
#include <climits>
#include <memory>

namespace orrindel::OpenSSHKeyCrypto {

namespace {

struct NamedCipher {
    std::string_view name;
    CipherParameters parameters;
};

constexpr std::size_t aesBlockLength = 16;

constexpr std::array<NamedCipher, 5> cipherTable = {{
    {"aes256-ctr", {32, 16, Mode::ctr}},
    {"aes192-ctr", {24, 16, Mode::ctr}},
    {"aes128-ctr", {16, 16, Mode::ctr}},
    {"aes256-cbc", {32, 16, Mode::cbc}},
    {"aes128-cbc", {16, 16, Mode::cbc}},
}};

const EVP_CIPHER* evpCipher(Mode mode, std::size_t keyLength) {
    switch (keyLength) {
    case 16:
        return mode == Mode::ctr ? EVP_aes_128_ctr() : EVP_aes_128_cbc();
    case 24:
        return mode == Mode::ctr ? EVP_aes_192_ctr() : EVP_aes_192_cbc();
    case 32:
        return mode == Mode::ctr ? EVP_aes_256_ctr() : EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

std::optional<CipherParameters> cipherParameters(std::string_view cipherName) noexcept {
    for (const auto& cipher : cipherTable) {
        if (cipher.name == cipherName) {
            return cipher.parameters;
        }
    }
    return std::nullopt;
}

GuardedBytes decrypt(std::string_view cipherName, ByteView salt, std::uint32_t rounds, std::string_view passphrase,
                     ByteView data) {
    const auto parameters = cipherParameters(cipherName);
    if (!parameters) {
        throw CryptoError::unsupportedCipher(std::string(cipherName));
    }
    GuardedBytes derived(parameters->keyLength + parameters->ivLength);
    if (!bcryptPbkdf(byteViewOf(passphrase), salt, rounds, derived)) {
        throw CryptoError::decryptFailed();
    }
    const ByteView keyAndIv(derived.data(), derived.size());
    return aesDecrypt(parameters->mode, keyAndIv.first(parameters->keyLength),
                      keyAndIv.subspan(parameters->keyLength), data);
}

GuardedBytes aesDecrypt(Mode mode, ByteView key, ByteView iv, ByteView data) {
    const EVP_CIPHER* cipher = evpCipher(mode, key.size());
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (cipher == nullptr || !context || iv.size() != aesBlockLength || data.size() > INT_MAX - aesBlockLength ||
        EVP_DecryptInit_ex(context.get(), cipher, nullptr, key.data(), iv.data()) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        throw CryptoError::decryptFailed();
    }
    // Room for a block more than the input, as libcrypto asks of callers.
    GuardedBytes out(data.size() + aesBlockLength);
    int produced = 0;
    if (EVP_DecryptUpdate(context.get(), out.data(), &produced, data.data(), static_cast<int>(data.size())) != 1) {
        throw CryptoError::decryptFailed();
    }
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

}  // namespace orrindel::OpenSSHKeyCrypto
