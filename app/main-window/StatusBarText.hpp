#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace orrindel {

// The texts of the main window's status bar, from the values it shows.

// "Auto-lock off" when absent; whole minutes from 60 seconds on ("Auto-lock
// in 14m" for 899), seconds below ("Auto-lock in 59s").
QString autoLockText(std::optional<int> secondsUntilAutoLock);

// The terminal tab the left part reports on.
struct ActiveTerminal {
    QString title;
    bool connected = false;
};

struct StatusLeftPart {
    // The dot before the text: none when no terminal tab is active.
    enum class Dot { none, connected, idle };
    Dot dot = Dot::none;
    QString text;
};

// "Connected · title" or "Disconnected · title" for the active terminal tab;
// without one, "N hosts · M keys" (the words stay plural for 1).
StatusLeftPart statusLeftPart(const std::optional<ActiveTerminal>& activeTerminal, std::size_t hostCount,
                              std::size_t keyCount);

// "1 tunnel", "2 tunnels"; nothing while no tunnel is active.
std::optional<QString> tunnelText(int activeTunnelCount);

}  // namespace orrindel
