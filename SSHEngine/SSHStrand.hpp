#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

namespace orrindel {

// The executor of one SSH connection: every libssh call for the connection
// and its channels runs on it.
using SSHStrand = asio::strand<asio::any_io_executor>;

}  // namespace orrindel

#include <VaultCore/Fatal.hpp>

namespace orrindel {

// libssh is not thread-safe per session: a call off the session's strand is a
// bug that would race, so it stops the program where it happens.
inline void requireStrand(const SSHStrand& strand)
{
    if (!strand.running_in_this_thread()) fatalError("libssh call off its connection's strand");
}

}  // namespace orrindel
