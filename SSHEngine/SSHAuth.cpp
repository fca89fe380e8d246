#include <SSHEngine/SSHAuth.hpp>

#include <utility>

namespace orrindel {

SSHKeyHandle adoptSSHKey(ssh_key key)
{
    if (key == nullptr) return {};
    return SSHKeyHandle(key, [](ssh_key k) { ssh_key_free(k); });
}

SSHAuth::SSHAuth(Kind kind, std::string password, SSHKeyHandle key, SSHKeyHandle certificate)
    : kind_(kind), password_(std::move(password)), key_(std::move(key)), certificate_(std::move(certificate))
{
}

SSHAuth SSHAuth::password(std::string password)
{
    return SSHAuth(Kind::password, std::move(password), {}, {});
}

SSHAuth SSHAuth::privateKey(SSHKeyHandle key)
{
    return SSHAuth(Kind::privateKey, {}, std::move(key), {});
}

SSHAuth SSHAuth::certificate(SSHKeyHandle key, SSHKeyHandle certificate)
{
    return SSHAuth(Kind::certificate, {}, std::move(key), std::move(certificate));
}

std::string SSHAuth::methodWord() const
{
    return kind_ == Kind::password ? "password" : "key";
}

}  // namespace orrindel
