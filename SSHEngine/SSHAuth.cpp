/*
 * Builds the credential a login offers and turns it into what libssh takes. Each factory fills
 * only the fields of its kind, so the accessors test for a null pointer instead of the kind.
 * Copies share one secret, while each key() call converts it into a new libssh key.
 */
#include <SSHEngine/SSHAuth.hpp>

#include <SSHEngine/keys/LibsshKey.hpp>
#include <VaultCore/StackWipe.hpp>

#include <sodium.h>

#include <utility>

namespace orrindel {

SSHKeyHandle adoptSSHKey(ssh_key key)
{
    // A shared_ptr made from null with a deleter would still run that deleter; an empty handle has
    // none.
    if (key == nullptr) return {};
    return SSHKeyHandle(key, [](ssh_key k) { ssh_key_free(k); });
}

SSHAuth::SSHAuth(Kind kind, std::shared_ptr<const SecureBytes> password, std::shared_ptr<const SSHPrivateKey> key,
                 SSHKeyHandle certificate)
    : kind_(kind), password_(std::move(password)), key_(std::move(key)), certificate_(std::move(certificate))
{
}

SSHAuth SSHAuth::password(std::string_view password)
{
    Bytes text(password.begin(), password.end());
    text.push_back(0);  // libssh takes a C string
    auto bytes = std::make_shared<const SecureBytes>(ByteView(text));
    sodium_memzero(text.data(), text.size());
    return SSHAuth(Kind::password, std::move(bytes), {}, {});
}

std::string_view SSHAuth::passwordText() const noexcept
{
    if (!password_) return {};
    // Leaves out the stored NUL: "abc" is held as 4 bytes and answered as 3, an empty password as
    // 1 and 0.
    return {reinterpret_cast<const char*>(password_->ptr()), password_->count() - 1};
}

SSHAuth SSHAuth::privateKey(SSHPrivateKey key)
{
    return SSHAuth(Kind::privateKey, {}, std::make_shared<const SSHPrivateKey>(std::move(key)), {});
}

SSHAuth SSHAuth::certificate(SSHPrivateKey key, SSHKeyHandle certificate)
{
    return SSHAuth(Kind::certificate, {}, std::make_shared<const SSHPrivateKey>(std::move(key)),
                   std::move(certificate));
}

SSHKeyHandle SSHAuth::key() const
{
    if (!key_) return {};
    // release() gives up the raw key, leaving the new handle to free it.
    SSHKeyHandle key = adoptSSHKey(toLibsshKey(*key_).release());
    // libssh's parsing leaves pieces of the key in the locals of its frames.
    wipeStackBelow();
    return key;
}

std::string SSHAuth::methodWord() const
{
    return kind_ == Kind::password ? "password" : "key";
}

}  // namespace orrindel
