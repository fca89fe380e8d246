#pragma once

#include <cstdint>

namespace orrindel {

// A tunnel's figures at one instant. Up runs from the local side towards the
// SSH server, down back.
struct TunnelCounters {
    std::int64_t connections = 0;
    std::int64_t bytesUp = 0;
    std::int64_t bytesDown = 0;

    bool operator==(const TunnelCounters&) const = default;
};

}  // namespace orrindel
