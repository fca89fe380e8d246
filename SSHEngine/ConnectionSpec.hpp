#pragma once

#include <SSHEngine/SSHAuth.hpp>

#include <cstdint>
#include <string>

namespace orrindel {

// Everything one SSH connection needs. For a hop behind a jump host, host
// and port are what the jump host connects to.
struct ConnectionSpec {
    std::string host;
    std::int64_t port = 22;
    std::string username;
    SSHAuth auth;
    // The terminal size of the pty request at connect time; later changes
    // go through the session's resize.
    std::int64_t cols = 80;
    std::int64_t rows = 24;
    // Whether a terminal runs on this session: only then does the connect
    // ask for a pty and a shell. A session for file browsing, forwards, a
    // connection test or a jump hop is connected once logged in, so it also
    // works where the server refuses terminals or shells.
    bool terminal = false;
};

}  // namespace orrindel
