#pragma once

#include <cstdint>
#include <string>

namespace orrindel {

// What libssh is told about one hop beyond its file descriptor.
struct SSHConnectionOptions {
    // The name the user asked for. libssh only needs some name (the socket is
    // already connected); one its syntax check refuses is replaced by the
    // loopback address, which changes nothing on the wire.
    std::string host;
    std::int64_t port = 22;
    std::string username;
    // Host-key algorithms in order of preference (hostKeyAlgorithmPreference);
    // empty keeps libssh's own list.
    std::string hostKeyAlgorithms;
    // Ciphers for both directions, in libssh's list syntax; empty keeps
    // libssh's own list.
    std::string ciphers;
};

}  // namespace orrindel
