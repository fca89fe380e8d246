/*
 * Edits the scrollback length in a spin box and passes each change on. The preference is read
 * once, at construction; from then on valueChanged drives storeScrollback. Both references must
 * outlive the widget.
 */
#include <app/shell/settings/TerminalSettings.hpp>

#include <app/platform/AppNotifications.hpp>
#include <app/platform/Preferences.hpp>
#include <app/shell/settings/SettingsForm.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QLabel>
#include <QSpinBox>

namespace orrindel {

TerminalSettings::TerminalSettings(Preferences& preferences, AppNotifications& notifications, QWidget* parent)
    : QWidget(parent), preferences_(preferences), notifications_(notifications), scrollback_(new QSpinBox) {
    scrollback_->setRange(0, 50000);
    scrollback_->setSingleStep(500);
    // setValue clamps to the range above, so a stored 60000 shows as 50000.
    scrollback_->setValue(preferences_.terminalScrollback());

    auto* form = new SettingsForm(this);
    form->addSection(QStringLiteral("Scrollback"),
                     {rowOf({plainLabel(QStringLiteral("Lines")), nullptr, scrollback_}),
                      styledLabel(QStringLiteral("Applies to open terminals immediately."),
                                  QStringLiteral("secondary"), QStringLiteral("caption"))});
    // Connected after setValue, so showing the stored value neither writes it back nor announces
    // it.
    connect(scrollback_, &QSpinBox::valueChanged, this, &TerminalSettings::storeScrollback);
}

void TerminalSettings::storeScrollback(int lines) {
    preferences_.setTerminalScrollback(lines);
    // TerminalController reads the preference again on this signal, so the new value must already
    // be there.
    emit notifications_.terminalPrefsChanged();
}

}  // namespace orrindel
