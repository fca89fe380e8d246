#pragma once

#include <SSHEngine/SSHAuth.hpp>

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orrindel {

class SSHConnection;

// The user-authentication methods a server says it still accepts.
struct AuthMethods {
    bool password = false;
    bool publicKey = false;
    bool hostBased = false;

    // From libssh's ssh_userauth_list bits.
    static AuthMethods fromLibssh(int bits) noexcept;
    // "password, publickey, hostbased" with only the accepted ones, or "none".
    std::string listText() const;
};

// One offer: a password, or a key for a public-key login (a certificate
// login's key carries its certificate), made for this offer alone.
struct AuthOffer {
    enum class Kind { password, publicKey };

    Kind kind = Kind::password;
    const char* password = nullptr;  // the delegate's own credential, a C string
    SSHKeyHandle key;
};

// Decides what a connection offers for user authentication: its one
// credential, once, and only when the server accepts that kind of
// credential; nothing else, and never twice. Writes the progress lines.
class AuthDelegate {
public:
    using Log = std::function<void(const std::string&)>;

    AuthDelegate(std::string username, SSHAuth auth, Log log);

    AuthDelegate(const AuthDelegate&) = delete;
    AuthDelegate& operator=(const AuthDelegate&) = delete;

    // The next offer, given the methods the server accepts now; nothing once
    // the one offer was made (the server refused it) or when the server does
    // not accept the credential's method.
    std::optional<AuthOffer> nextOffer(AuthMethods methods);

    bool offered() const noexcept { return offered_; }

private:
    std::optional<AuthOffer> offerKey(AuthMethods methods);
    std::optional<AuthOffer> offerCertificate(AuthMethods methods);
    void write(const std::string& line) const;

    std::string username_;
    SSHAuth auth_;
    Log log_;
    bool offered_ = false;
};

// User authentication on a connection whose handshake is done: a "none"
// request (which also tells the server's methods), then what the delegate
// offers. Answers whether the server accepted; throws SSHTransportError when
// the transport ends meanwhile. Await it on the connection's strand.
asio::awaitable<bool> authenticate(std::shared_ptr<SSHConnection> connection, AuthDelegate& delegate);

}  // namespace orrindel
