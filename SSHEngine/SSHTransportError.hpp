#pragma once

#include <stdexcept>
#include <string>

namespace orrindel {

// A failure of the SSH transport or of a request on it, with libssh's own
// description. The session turns these into its SSHEngineError.
class SSHTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The version or key exchange failed (the server closed or reset the
// connection, sent no banner or something that is not SSH, or no algorithm
// was agreed): nothing of the authentication was sent. what() is libssh's
// own description.
class SSHHandshakeError : public SSHTransportError {
public:
    using SSHTransportError::SSHTransportError;
};

}  // namespace orrindel
