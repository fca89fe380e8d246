#pragma once

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <type_traits>

namespace orrindel {

// A key as libssh holds it, shared: a credential is copied with its
// ConnectionSpec into every hop that offers it.
using SSHKeyHandle = std::shared_ptr<std::remove_pointer_t<ssh_key>>;

// Takes ownership of a key libssh allocated; null stays null.
SSHKeyHandle adoptSSHKey(ssh_key key);

// The one credential a connection offers.
class SSHAuth {
public:
    enum class Kind { password, privateKey, certificate };

    static SSHAuth password(std::string password);
    static SSHAuth privateKey(SSHKeyHandle key);
    // `certificate` is the OpenSSH certificate as libssh's certified public key.
    static SSHAuth certificate(SSHKeyHandle key, SSHKeyHandle certificate);

    Kind kind() const noexcept { return kind_; }
    // Empty unless kind() is password.
    const std::string& passwordText() const noexcept { return password_; }
    // Null for a password.
    const SSHKeyHandle& key() const noexcept { return key_; }
    // Null unless kind() is certificate.
    const SSHKeyHandle& certificateKey() const noexcept { return certificate_; }

    // "password" for a password, "key" for both key kinds: the word a failed
    // login reports.
    std::string methodWord() const;

private:
    SSHAuth(Kind kind, std::string password, SSHKeyHandle key, SSHKeyHandle certificate);

    Kind kind_;
    std::string password_;
    SSHKeyHandle key_;
    SSHKeyHandle certificate_;
};

}  // namespace orrindel
