#pragma once

#include <QString>
#include <QtCore/qnamespace.h>

#include <optional>
#include <vector>

namespace orrindel {

// What the main window's toolbar holds, in order, for the window's state.

enum class ToolbarCommand { newLocalTerminal, newLocalSFTPTab, newHost, exchangeMenu, fingerprint, lock };

struct ToolbarItem {
    // The symbol is drawn in the secondary text colour, or in the connected
    // colour (fingerprint unlock enrolled).
    enum class Tint { secondary, connected };

    ToolbarCommand command;
    QString symbol;
    // The tool tip; names the shortcut where there is one.
    QString helpText;
    // With Ctrl+Shift, where the item has a shortcut.
    std::optional<Qt::Key> shortcutKey;
    bool enabled = true;
    Tint tint = Tint::secondary;
};

struct ToolbarState {
    // Whether the window can open these yet.
    bool localTerminalAvailable = false;
    bool localSFTPTabAvailable = false;
    bool hasVaults = false;
    // The fingerprint item exists only while a reader can be used.
    bool fingerprintAvailable = false;
    bool fingerprintEnrolled = false;
};

std::vector<ToolbarItem> toolbarItems(const ToolbarState& state);

}  // namespace orrindel
