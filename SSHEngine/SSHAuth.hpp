#pragma once

#include <SSHEngine/keys/SSHPrivateKey.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace orrindel {

// A key as libssh holds it, shared while one login offers it.
using SSHKeyHandle = std::shared_ptr<std::remove_pointer_t<ssh_key>>;

// Takes ownership of a key libssh allocated; null stays null.
SSHKeyHandle adoptSSHKey(ssh_key key);

// The one credential a connection offers. A password or a private key is
// kept in guarded memory, shared by every copy of the credential (a terminal
// keeps its own for reconnects as long as it is open) and wiped when the last
// one goes. libssh's own key object, whose secret lies in the ordinary heap,
// is made for one login at a time (key()) and goes with it.
class SSHAuth {
public:
    enum class Kind { password, privateKey, certificate };

    static SSHAuth password(std::string_view password);
    static SSHAuth privateKey(SSHPrivateKey key);
    // `certificate` is the OpenSSH certificate as libssh's certified public key.
    static SSHAuth certificate(SSHPrivateKey key, SSHKeyHandle certificate);

    Kind kind() const noexcept { return kind_; }
    // Empty unless kind() is password; followed by a NUL, for libssh. Valid
    // while this credential lives.
    std::string_view passwordText() const noexcept;
    // A new libssh key for one login, to be let go when it is done; null for
    // a password.
    SSHKeyHandle key() const;
    // Null for a password.
    const SSHPrivateKey* privateKey() const noexcept { return key_.get(); }
    // Null unless kind() is certificate.
    const SSHKeyHandle& certificateKey() const noexcept { return certificate_; }

    // "password" for a password, "key" for both key kinds: the word a failed
    // login reports.
    std::string methodWord() const;

private:
    SSHAuth(Kind kind, std::shared_ptr<const SecureBytes> password, std::shared_ptr<const SSHPrivateKey> key,
            SSHKeyHandle certificate);

    Kind kind_;
    std::shared_ptr<const SecureBytes> password_;  // with a NUL after the text
    std::shared_ptr<const SSHPrivateKey> key_;
    SSHKeyHandle certificate_;
};

}  // namespace orrindel
