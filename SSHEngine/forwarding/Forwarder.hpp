#pragma once

#include <SSHEngine/TunnelStats.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace orrindel {

// A local listener whose accepted connections travel through one SSH
// connection. start() and stop() are called one at a time by one owner.
class Forwarder {
public:
    virtual ~Forwarder() = default;

    // Opens the listener. Throws std::system_error when the bind host does
    // not resolve or the bind is refused, std::out_of_range ("port out of
    // range") for a port the forwarder cannot use.
    virtual asio::awaitable<void> start() = 0;
    // Closes the listener; connections already accepted run on. Never fails.
    virtual asio::awaitable<void> stop() = 0;
    // The listener's local port; absent while there is no listener.
    virtual std::optional<std::uint16_t> boundPort() const = 0;
    // The same object for the forwarder's whole life.
    virtual const std::shared_ptr<TunnelStats>& stats() const noexcept = 0;
};

}  // namespace orrindel
