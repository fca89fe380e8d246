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

}  // namespace orrindel
