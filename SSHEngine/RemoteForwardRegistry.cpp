/*
 * Maps listening ports to forward targets under one mutex, handing out copies and shared counters
 * so that callers work on them without the lock.
 */
#include <SSHEngine/RemoteForwardRegistry.hpp>

#include <utility>

namespace orrindel {

std::shared_ptr<TunnelStats> RemoteForwardRegistry::registerForward(std::int64_t listeningPort, std::string host,
                                                                    std::int64_t port)
{
    auto stats = std::make_shared<TunnelStats>();
    Entry entry{std::move(host), port, stats};
    const std::lock_guard lock(mutex_);
    box_.insert_or_assign(listeningPort, std::move(entry));
    return stats;
}

std::optional<RemoteForwardRegistry::Entry> RemoteForwardRegistry::lookup(std::int64_t listeningPort) const
{
    const std::lock_guard lock(mutex_);
    const auto found = box_.find(listeningPort);
    if (found == box_.end()) return std::nullopt;
    // Copied while the lock is held, so a later remove() or replacement cannot invalidate what the
    // caller reads.
    return found->second;
}

void RemoteForwardRegistry::remove(std::int64_t listeningPort)
{
    const std::lock_guard lock(mutex_);
    // An unknown port is a no-op; copies from earlier lookups keep their counters alive.
    box_.erase(listeningPort);
}

}  // namespace orrindel
