#pragma once

#include <VaultCore/SecureBytes.hpp>

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace orrindel {

// A key as libssh holds it, shared: a credential is copied with its
// ConnectionSpec into every hop that offers it.
using SSHKeyHandle = std::shared_ptr<std::remove_pointer_t<ssh_key>>;

// Takes ownership of a key libssh allocated; null stays null.
SSHKeyHandle adoptSSHKey(ssh_key key);

// The one credential a connection offers. A password is copied into guarded
// memory, shared by every copy of the credential (a terminal keeps its own
// for reconnects as long as it is open) and wiped when the last one goes.
class SSHAuth {
public:
    enum class Kind { password, privateKey, certificate };

    static SSHAuth password(std::string_view password);
    static SSHAuth privateKey(SSHKeyHandle key);
    // `certificate` is the OpenSSH certificate as libssh's certified public key.
    static SSHAuth certificate(SSHKeyHandle key, SSHKeyHandle certificate);

    Kind kind() const noexcept { return kind_; }
    // Empty unless kind() is password; followed by a NUL, for libssh. Valid
    // while this credential lives.
    std::string_view passwordText() const noexcept;
    // Null for a password.
    const SSHKeyHandle& key() const noexcept { return key_; }
    // Null unless kind() is certificate.
    const SSHKeyHandle& certificateKey() const noexcept { return certificate_; }

    // "password" for a password, "key" for both key kinds: the word a failed
    // login reports.
    std::string methodWord() const;

private:
    SSHAuth(Kind kind, std::shared_ptr<const SecureBytes> password, SSHKeyHandle key, SSHKeyHandle certificate);

    Kind kind_;
    std::shared_ptr<const SecureBytes> password_;  // with a NUL after the text
    SSHKeyHandle key_;
    SSHKeyHandle certificate_;
};

}  // namespace orrindel
