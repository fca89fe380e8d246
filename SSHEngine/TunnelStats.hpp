#pragma once

#include <SSHEngine/TunnelCounters.hpp>

#include <cstdint>
#include <mutex>

namespace orrindel {

// The live counters of one tunnel, shared by all its connection handlers on
// the loop threads and read by its owner. Each operation is one short locked
// step that allocates nothing.
class TunnelStats {
public:
    void countConnection() noexcept;
    void addBytesUp(std::int64_t count) noexcept;
    void addBytesDown(std::int64_t count) noexcept;
    TunnelCounters snapshot() const noexcept;

private:
    mutable std::mutex mutex_;
    TunnelCounters box_;
};

}  // namespace orrindel
