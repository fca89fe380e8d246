#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orrindel {

// The engine's error: one fixed sentence per case for the user. Equal when
// the case and the associated value are equal.
class SSHEngineError : public std::exception {
public:
    enum class Kind {
        authFailed,
        tunnelBindFailed,
        protocolError,
        dnsFailure,
        unreachable,
        timeout,
        notConnected,
        hostKeyRejected,
        channelDenied,
        // The server accepted the login but refused the terminal the shell
        // needs (e.g. sshd's PermitTTY no).
        ptyRefused,
        // The server granted the terminal but refused to start the shell.
        shellRefused,
    };

    static SSHEngineError authFailed(std::string method);
    static SSHEngineError tunnelBindFailed(std::int64_t port);
    static SSHEngineError protocolError(std::string detail);
    static SSHEngineError dnsFailure() { return SSHEngineError(Kind::dnsFailure, {}, 0); }
    static SSHEngineError unreachable() { return SSHEngineError(Kind::unreachable, {}, 0); }
    static SSHEngineError timeout() { return SSHEngineError(Kind::timeout, {}, 0); }
    static SSHEngineError notConnected() { return SSHEngineError(Kind::notConnected, {}, 0); }
    static SSHEngineError hostKeyRejected() { return SSHEngineError(Kind::hostKeyRejected, {}, 0); }
    static SSHEngineError channelDenied() { return SSHEngineError(Kind::channelDenied, {}, 0); }
    static SSHEngineError ptyRefused() { return SSHEngineError(Kind::ptyRefused, {}, 0); }
    static SSHEngineError shellRefused() { return SSHEngineError(Kind::shellRefused, {}, 0); }

    Kind kind() const noexcept { return kind_; }
    // The method of authFailed, the detail of protocolError; empty otherwise.
    const std::string& text() const noexcept { return text_; }
    // The port of tunnelBindFailed; 0 otherwise.
    std::int64_t port() const noexcept { return port_; }

    const std::string& userMessage() const noexcept { return userMessage_; }
    const char* what() const noexcept override { return userMessage_.c_str(); }

    friend bool operator==(const SSHEngineError& a, const SSHEngineError& b) noexcept
    {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.port_ == b.port_;
    }

private:
    SSHEngineError(Kind kind, std::string text, std::int64_t port);

    Kind kind_;
    std::string text_;
    std::int64_t port_;
    std::string userMessage_;
};

}  // namespace orrindel
