/*
 * Turns a failure kind, with an optional text or port, into the sentence shown to the user. The
 * sentence is composed once, in the constructor, and the factories fill in only the argument their
 * kind needs.
 */
#include <SSHEngine/SSHEngineError.hpp>

#include <utility>

namespace orrindel {
namespace {

// Only authFailed and protocolError read text, and only tunnelBindFailed reads port.
std::string sentenceFor(SSHEngineError::Kind kind, const std::string& text, std::int64_t port)
{
    using Kind = SSHEngineError::Kind;
    switch (kind) {
    case Kind::authFailed:
        // An exact match: any other method text gets the password sentence.
        if (text == "key") {
            return "Authentication failed. The server rejected the key \u2014 check the username and that this "
                   "exact key is in the server\u2019s ~/.ssh/authorized_keys.";
        }
        return "Authentication failed \u2014 check the username and password.";
    case Kind::tunnelBindFailed:
        return "Couldn\u2019t bind local port " + std::to_string(port) + ".";
    case Kind::protocolError:
        // The full stop is added here, so the detail should come without one.
        return "SSH protocol error: " + text + ".";
    case Kind::dnsFailure:
        return "Couldn\u2019t resolve the server\u2019s address.";
    case Kind::unreachable:
        return "The server is unreachable.";
    case Kind::timeout:
        return "The connection timed out.";
    case Kind::notConnected:
        return "Not connected to the server.";
    case Kind::hostKeyRejected:
        return "Host key verification was rejected.";
    case Kind::channelDenied:
        return "The server refused to open the channel.";
    case Kind::ptyRefused:
        return "The server refused to open a terminal (pty) for this login.";
    case Kind::shellRefused:
        return "The server refused to start a shell for this login.";
    }
    // Reached only by a value outside the listed kinds, which yields an empty sentence.
    return {};
}

}  // namespace

// The sentence is built from the members because text has been moved from by then, so userMessage_
// must be declared after the other three.
SSHEngineError::SSHEngineError(Kind kind, std::string text, std::int64_t port)
    : kind_(kind), text_(std::move(text)), port_(port), userMessage_(sentenceFor(kind_, text_, port_))
{
}

SSHEngineError SSHEngineError::authFailed(std::string method)
{
    return SSHEngineError(Kind::authFailed, std::move(method), 0);
}

// Port 8080, for example, gives "Couldn’t bind local port 8080."
SSHEngineError SSHEngineError::tunnelBindFailed(std::int64_t port)
{
    return SSHEngineError(Kind::tunnelBindFailed, {}, port);
}

SSHEngineError SSHEngineError::protocolError(std::string detail)
{
    return SSHEngineError(Kind::protocolError, std::move(detail), 0);
}

}  // namespace orrindel
