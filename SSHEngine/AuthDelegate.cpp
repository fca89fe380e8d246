/*
 * Drives SSH user authentication as a loop between libssh and a delegate holding one credential.
 * authenticate() sends a "none" request, reads the methods the server accepts and asks nextOffer()
 * what to send. The answer to that offer goes back through the same loop, so a refusal leads to a
 * second nextOffer() call, which logs the rejection and ends the login. The offered_ flag
 * therefore bounds the loop as well as the number of credentials sent.
 */
#include <SSHEngine/AuthDelegate.hpp>

#include <SSHEngine/LibsshPublicKey.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHTransportError.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <SSHEngine/keys/LibsshKey.hpp>
#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHCertificate.hpp>

#include <libssh/libssh.h>

#include <utility>

namespace orrindel {
namespace {

std::string quoted(const std::string& text)
{
    return "\u201c" + text + "\u201d";
}

// Our own reading of the certificate, not libssh's: libssh takes a plain key
// for a certificate without complaint.
std::optional<SSHCertificate> readCertificate(ssh_key certificate)
{
    // Only a parse failure becomes an empty result, which offerCertificate() turns into no offer.
    // Other exceptions pass through to whoever awaits authenticate().
    try {
        return SSHCertificate::fromBlob(publicKeyBlob(certificate));
    } catch (const PrivateKeyParseError&) {
        return std::nullopt;
    }
}

// The login's own libssh key with `certificate` attached, as libssh offers
// it in a certificate login.
SSHKeyHandle certified(SSHKeyHandle key, const SSHCertificate& certificate)
{
    const LibsshKey certificateKey = toLibsshCertificate(certificate);
    // The null tests come first so that an empty handle never reaches libssh. On success the
    // certificate is attached to `key` in place, and that same handle is returned.
    if (!certificateKey || !key || ssh_pki_copy_cert_to_privkey(certificateKey.get(), key.get()) != SSH_OK) {
        return {};
    }
    return key;
}

}  // namespace

AuthMethods AuthMethods::fromLibssh(int bits) noexcept
{
    // Bits for other methods are dropped: a server that accepts only keyboard-interactive gives
    // three false fields, which listText() reports as "none".
    return AuthMethods{(bits & SSH_AUTH_METHOD_PASSWORD) != 0, (bits & SSH_AUTH_METHOD_PUBLICKEY) != 0,
                       (bits & SSH_AUTH_METHOD_HOSTBASED) != 0};
}

std::string AuthMethods::listText() const
{
    std::string list;
    const auto add = [&list](const char* word) {
        if (!list.empty()) list += ", ";
        list += word;
    };
    if (password) add("password");
    if (publicKey) add("publickey");
    if (hostBased) add("hostbased");
    return list.empty() ? "none" : list;
}

AuthDelegate::AuthDelegate(std::string username, SSHAuth auth, Log log)
    : username_(std::move(username)), auth_(std::move(auth)), log_(std::move(log))
{
}

std::optional<AuthOffer> AuthDelegate::nextOffer(AuthMethods methods)
{
    if (offered_) {
        write("\u2022 Server rejected " + auth_.methodWord() + " for " + quoted(username_) +
              ". Server still offers: " + methods.listText() + ".");
        return std::nullopt;
    }
    // Set before the method and key checks, so an attempt that ends without an offer uses up the
    // delegate too.
    offered_ = true;
    switch (auth_.kind()) {
    case SSHAuth::Kind::password:
        if (!methods.password) {
            write("\u2022 Server doesn\u2019t offer password auth (offers: " + methods.listText() + ").");
            return std::nullopt;
        }
        write("\u2022 Authenticating as " + quoted(username_) + " with password");
        // The offer borrows the password text, so the delegate must outlive the request that sends
        // it.
        return AuthOffer{AuthOffer::Kind::password, auth_.passwordText().data(), {}};
    case SSHAuth::Kind::privateKey:
        return offerKey(methods);
    case SSHAuth::Kind::certificate:
        return offerCertificate(methods);
    }
    // Every case above returns, so only a kind without a case gets here, and it offers nothing.
    return std::nullopt;
}

std::optional<AuthOffer> AuthDelegate::offerKey(AuthMethods methods)
{
    if (!methods.publicKey) {
        write("\u2022 Server doesn\u2019t offer publickey auth (offers: " + methods.listText() + ").");
        return std::nullopt;
    }
    SSHKeyHandle key = auth_.key();
    if (!key) return std::nullopt;
    // The fingerprint is taken from the public blob while `key` still owns its handle; the return
    // below moves it into the offer.
    write("\u2022 Authenticating as " + quoted(username_) + " with key " +
          HostKeyFingerprint::sha256(publicKeyBlob(key.get())));
    return AuthOffer{AuthOffer::Kind::publicKey, nullptr, std::move(key)};
}

std::optional<AuthOffer> AuthDelegate::offerCertificate(AuthMethods methods)
{
    if (!methods.publicKey) {
        write("\u2022 Server doesn\u2019t offer publickey auth (offers: " + methods.listText() + ").");
        return std::nullopt;
    }
    // Something that is not a certificate for this very key is not offered
    // at all: offering the bare key instead would be a different login.
    const auto certificate = readCertificate(auth_.certificateKey().get());
    // Neither this exit nor the one after certified() writes a log line; authenticate() just
    // answers false.
    if (!certificate) return std::nullopt;
    SSHKeyHandle key = certified(auth_.key(), *certificate);
    if (!key) return std::nullopt;
    write("\u2022 Authenticating as " + quoted(username_) + " with certificate (key " + quoted(certificate->keyId) +
          ")");
    return AuthOffer{AuthOffer::Kind::publicKey, nullptr, std::move(key)};
}

void AuthDelegate::write(const std::string& line) const
{
    // Calling an empty std::function would throw, so a delegate without a log stays silent.
    if (log_) log_(line);
}

asio::awaitable<bool> authenticate(std::shared_ptr<SSHConnection> connection, AuthDelegate& delegate)
{
    ssh_session session = connection->session();
    // A null user name makes libssh use the one set in the session's options, here and in the
    // requests below.
    const auto askNone = [session] { return ssh_userauth_none(session, nullptr); };
    int answer = co_await connection->retry(askNone);
    for (;;) {
        if (answer == SSH_AUTH_SUCCESS) co_return true;
        if (answer == SSH_AUTH_ERROR) {
            throw SSHTransportError(std::string("user authentication failed: ") + ssh_get_error(session));
        }
        // libssh knows the method list only once the server has answered a request, so it is read
        // after the "none" request and again after a refused offer.
        const auto methods = AuthMethods::fromLibssh(ssh_userauth_list(session, nullptr));
        auto offer = delegate.nextOffer(methods);
        if (!offer) co_return false;
        if (offer->kind == AuthOffer::Kind::password) {
            const char* password = offer->password;
            const auto sendPassword = [session, password] { return ssh_userauth_password(session, nullptr, password); };
            answer = co_await connection->retry(sendPassword);
        } else {
            // The callable holds a raw pointer; `offer` owns the key and lives until the end of
            // this iteration, past the await.
            ssh_key key = offer->key.get();
            const auto sendKey = [session, key] { return ssh_userauth_publickey(session, nullptr, key); };
            answer = co_await connection->retry(sendKey);
        }
    }
}

}  // namespace orrindel
