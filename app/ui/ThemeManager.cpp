/*
 * Holds the current theme in memory, starting from the stored raw value, and looks colours up in
 * the palette current at the call, so a colour already handed out does not follow a later change.
 */
#include <app/ui/ThemeManager.hpp>

#include <app/platform/AppNotifications.hpp>

namespace orrindel {

ThemeManager::ThemeManager(std::shared_ptr<Preferences> preferences, AppNotifications& notifications, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), notifications_(notifications) {
    current_ = themeIDFromRawValue(preferences_->themeID()).value_or(ThemeID::midnight);
}

ThemeManager& ThemeManager::shared() {
    static ThemeManager* manager = new ThemeManager(std::make_shared<Preferences>(), AppNotifications::shared());
    return *manager;
}

void ThemeManager::setCurrent(ThemeID id) {
    if (id == current_) return;
    // Set before the signal, so slots that read palette() already get the new theme.
    current_ = id;
    emit currentChanged();
    preferences_->setThemeID(rawValue(id));
    emit notifications_.themeChanged();
}

QColor ThemeManager::vaultColor(const QString& name) const {
    const Palette& p = palette();
    return p.vaultColors.value(name, p.accent);
}

QColor vaultColor(const QString& name) { return ThemeManager::shared().vaultColor(name); }

}  // namespace orrindel
