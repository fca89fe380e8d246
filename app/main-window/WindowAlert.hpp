#pragma once

#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace orrindel {

// The main window's alerts, in the order they are shown when several wait.
enum class AlertKind {
    cantConnect,
    deleteHost,
    deleteVault,
    deleteGroup,
    cancelTransfers,
    discardEditorChanges,
    unsavedChanges,
};

inline constexpr std::array<AlertKind, 7> alertOrder{
    AlertKind::cantConnect,     AlertKind::deleteHost,           AlertKind::deleteVault,   AlertKind::deleteGroup,
    AlertKind::cancelTransfers, AlertKind::discardEditorChanges, AlertKind::unsavedChanges,
};

// One alert as the window shows it. Title and message are shown as plain
// text. Closing the alert by any button clears the state that raised it,
// after the button's action has run.
struct WindowAlert {
    struct Button {
        enum class Role { cancel, destructive, normal };
        QString text;
        Role role = Role::normal;
        // Runs when the button is chosen; may be empty.
        std::function<void()> action;
        // Return presses it while the keyboard has not moved to another
        // button. Without one, that is the first normal button, else the
        // cancelling one: never a destructive one unless it is named here.
        bool isDefault = false;
    };

    AlertKind kind;
    QString title;
    QString message;
    std::vector<Button> buttons;
};

}  // namespace orrindel
