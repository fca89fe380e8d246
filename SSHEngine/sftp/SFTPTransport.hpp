#pragma once

#include <VaultCore/Bytes.hpp>

#include <asio/any_io_executor.hpp>

namespace orrindel {

// The outbound side of an SFTP byte pipe: an SSH channel's "sftp" subsystem,
// or (in tests) the pipes of a local sftp-server. Its inbound side is an
// SFTPChannelHandler that reports to the same router on the same strand.
class SFTPTransport {
public:
    virtual ~SFTPTransport() = default;

    // The strand of the pipe: write() is called on it, and the handler's
    // responses and close reach the router on it.
    virtual asio::any_io_executor strand() const = 0;

    // Queues one framed packet after those written before. False when the
    // pipe has ended: nothing is sent, and no reply will come.
    virtual bool write(Bytes packet) = 0;
};

}  // namespace orrindel
