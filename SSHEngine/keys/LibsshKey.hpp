#pragma once

#include <SSHEngine/keys/SSHCertificate.hpp>
#include <SSHEngine/keys/SSHPrivateKey.hpp>

#include <libssh/libssh.h>

#include <memory>
#include <type_traits>

// Hands our keys to libssh for signing. libssh never sees a key file or a
// passphrase: it reads an unencrypted key text that we write into guarded
// memory and that is wiped as soon as libssh has parsed it.
namespace orrindel {

struct LibsshKeyFree {
    void operator()(ssh_key key) const noexcept { ssh_key_free(key); }
};
using LibsshKey = std::unique_ptr<std::remove_pointer_t<ssh_key>, LibsshKeyFree>;

// The private key as libssh's key; null when libssh refuses it.
LibsshKey toLibsshKey(const SSHPrivateKey& key);

// The certificate as libssh's certified public key; null when libssh
// refuses it.
LibsshKey toLibsshCertificate(const SSHCertificate& certificate);

// The private key with the certificate attached, ready for a certificate
// login; null when libssh refuses either or the certificate is not for
// this key.
LibsshKey toLibsshCertifiedKey(const SSHPrivateKey& key, const SSHCertificate& certificate);

}  // namespace orrindel
