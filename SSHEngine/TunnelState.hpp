#pragma once

#include <SSHEngine/TunnelCounters.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace orrindel {

// A local or dynamic tunnel's lifecycle as its manager reports it. Equal when
// the case and its payload are equal.
class TunnelState {
public:
    enum class Kind { active, failed, inactive, starting };

    // The manager reports active with zero figures; live figures come from
    // the counters.
    static TunnelState active(std::int64_t connections, std::int64_t bytesUp, std::int64_t bytesDown)
    {
        return TunnelState(Kind::active, TunnelCounters{connections, bytesUp, bytesDown}, {});
    }
    static TunnelState failed(std::string message) { return TunnelState(Kind::failed, {}, std::move(message)); }
    static TunnelState inactive() { return TunnelState(Kind::inactive, {}, {}); }
    static TunnelState starting() { return TunnelState(Kind::starting, {}, {}); }

    Kind kind() const noexcept { return kind_; }
    // The payload of active; zero otherwise.
    const TunnelCounters& figures() const noexcept { return figures_; }
    // The payload of failed; empty otherwise.
    const std::string& message() const noexcept { return message_; }

    bool operator==(const TunnelState&) const = default;

private:
    TunnelState(Kind kind, TunnelCounters figures, std::string message)
        : kind_(kind), figures_(figures), message_(std::move(message))
    {
    }

    Kind kind_;
    TunnelCounters figures_;
    std::string message_;
};

}  // namespace orrindel
