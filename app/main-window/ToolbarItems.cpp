/*
 * Builds the toolbar's item list from a snapshot of the window's state. An action that can't be
 * used yet stays in its place but disabled, while the fingerprint item is left out altogether. The
 * list keeps no link to the state, so a change shows only after another call.
 */
#include <app/main-window/ToolbarItems.hpp>

namespace orrindel {

std::vector<ToolbarItem> toolbarItems(const ToolbarState& state) {
    using Tint = ToolbarItem::Tint;
    std::vector<ToolbarItem> items{
        {ToolbarCommand::newLocalTerminal, QStringLiteral("apple.terminal"),
         QStringLiteral("New local terminal (Ctrl+Shift+T)"), Qt::Key_T, state.localTerminalAvailable, Tint::secondary},
        {ToolbarCommand::newLocalSFTPTab, QStringLiteral("arrow.up.arrow.down"), QStringLiteral("New SFTP tab (local)"),
         std::nullopt, state.localSFTPTabAvailable, Tint::secondary},
        {ToolbarCommand::newHost, QStringLiteral("rectangle.badge.plus"), QStringLiteral("New host (Ctrl+Shift+N)"),
         Qt::Key_N, state.hasVaults, Tint::secondary},
        {ToolbarCommand::exchangeMenu, QStringLiteral("square.and.arrow.up.on.square"),
         QStringLiteral("Export / import / backups"), std::nullopt, true, Tint::secondary},
    };
    // Availability decides alone: with no usable reader the list has five items, even if
    // fingerprintEnrolled is set; otherwise six.
    if (state.fingerprintAvailable) {
        items.push_back({ToolbarCommand::fingerprint, QStringLiteral("touchid"),
                         state.fingerprintEnrolled ? QStringLiteral("Fingerprint unlock (enabled)")
                                                   : QStringLiteral("Enable fingerprint unlock"),
                         std::nullopt, true, state.fingerprintEnrolled ? Tint::connected : Tint::secondary});
    }
    // Appended after the optional item so that lock stays last either way.
    items.push_back({ToolbarCommand::lock, QStringLiteral("lock"), QStringLiteral("Lock (Ctrl+Shift+L)"), Qt::Key_L,
                     true, Tint::secondary});
    return items;
}

}  // namespace orrindel
