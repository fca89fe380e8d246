#pragma once

#include <SSHEngine/TunnelStats.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orrindel {

// The remote forwards of one session: for each port the server listens on,
// where its connections go and their counters. Keyed by the port alone; the
// address the server listens on plays no part. Safe from any thread; no
// operation waits on anything but its own lock.
class RemoteForwardRegistry {
public:
    struct Entry {
        std::string host;
        std::int64_t port = 0;
        // Shared with the bridges of all the forward's connections.
        std::shared_ptr<TunnelStats> stats;
    };

    // Replaces any entry of `listeningPort` (its counters are then out of
    // reach) and answers the new entry's zeroed counters.
    std::shared_ptr<TunnelStats> registerForward(std::int64_t listeningPort, std::string host, std::int64_t port);
    // A copy that shares the entry's counters.
    std::optional<Entry> lookup(std::int64_t listeningPort) const;
    void remove(std::int64_t listeningPort);

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, Entry> box_;
};

}  // namespace orrindel
