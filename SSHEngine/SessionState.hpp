#pragma once

#include <optional>
#include <string>
#include <utility>

namespace orrindel {

// What a session reports on its state stream. Equal when the case is the
// same and, for closed, both reasons are absent or both present and equal
// (an absent reason never equals the empty one).
class SessionState {
public:
    enum class Kind { closed, connecting, verifyingHostKey, authenticating, connected };

    // No reason means the user disconnected.
    static SessionState closed(std::optional<std::string> reason = std::nullopt);
    static SessionState connecting() { return SessionState(Kind::connecting, std::nullopt); }
    static SessionState verifyingHostKey() { return SessionState(Kind::verifyingHostKey, std::nullopt); }
    static SessionState authenticating() { return SessionState(Kind::authenticating, std::nullopt); }
    static SessionState connected() { return SessionState(Kind::connected, std::nullopt); }

    Kind kind() const noexcept { return kind_; }
    const std::optional<std::string>& reason() const noexcept { return reason_; }

    bool operator==(const SessionState&) const = default;

private:
    SessionState(Kind kind, std::optional<std::string> reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_;
    std::optional<std::string> reason_;
};

}  // namespace orrindel
