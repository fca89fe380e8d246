#include <SSHEngine/TunnelStats.hpp>

namespace orrindel {

// The operations are noexcept: a mutex that fails to lock is an internal
// impossibility and ends the program.

void TunnelStats::countConnection() noexcept
{
    std::lock_guard lock(mutex_);
    ++box_.connections;
}

void TunnelStats::addBytesUp(std::int64_t count) noexcept
{
    std::lock_guard lock(mutex_);
    box_.bytesUp += count;
}

void TunnelStats::addBytesDown(std::int64_t count) noexcept
{
    std::lock_guard lock(mutex_);
    box_.bytesDown += count;
}

TunnelCounters TunnelStats::snapshot() const noexcept
{
    std::lock_guard lock(mutex_);
    return box_;
}

}  // namespace orrindel
