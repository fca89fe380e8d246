/*
 * Turns a countdown, the active terminal or the counts, and a number of tunnels into status bar
 * wording; the functions share no state, so they can be called in any order.
 */
#include <app/main-window/StatusBarText.hpp>

namespace orrindel {

QString autoLockText(std::optional<int> secondsUntilAutoLock) {
    if (!secondsUntilAutoLock) return QStringLiteral("Auto-lock off");
    const int seconds = *secondsUntilAutoLock;
    // Integer division drops the remainder: 119 seconds still reads 1m.
    if (seconds >= 60) return QStringLiteral("Auto-lock in %1m").arg(seconds / 60);
    return QStringLiteral("Auto-lock in %1s").arg(seconds);
}

StatusLeftPart statusLeftPart(const std::optional<ActiveTerminal>& activeTerminal, std::size_t hostCount,
                              std::size_t keyCount) {
    if (!activeTerminal) {
        return {StatusLeftPart::Dot::none, QStringLiteral("%1 hosts · %2 keys").arg(hostCount).arg(keyCount)};
    }
    if (activeTerminal->connected) {
        return {StatusLeftPart::Dot::connected, QStringLiteral("Connected · ") + activeTerminal->title};
    }
    return {StatusLeftPart::Dot::idle, QStringLiteral("Disconnected · ") + activeTerminal->title};
}

std::optional<QString> tunnelText(int activeTunnelCount) {
    // Zero and negative counts both give no text, so the plural test below only sees 1 or more.
    if (activeTunnelCount < 1) return std::nullopt;
    return QStringLiteral("%1 tunnel%2").arg(activeTunnelCount).arg(activeTunnelCount == 1 ? "" : "s");
}

}  // namespace orrindel
