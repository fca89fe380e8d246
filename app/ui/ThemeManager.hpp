#pragma once

#include <app/platform/Preferences.hpp>
#include <app/ui/Palette.hpp>

#include <QObject>

#include <memory>

namespace orrindel {

class AppNotifications;

// The one current theme of the process, persisted under "themeID".
class ThemeManager final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* key = "themeID";

    // Reads the stored theme; midnight when nothing valid is stored. Writes nothing.
    ThemeManager(std::shared_ptr<Preferences> preferences, AppNotifications& notifications,
                 QObject* parent = nullptr);

    // The process-wide manager over the user's settings file.
    static ThemeManager& shared();

    ThemeID current() const noexcept { return current_; }
    const Palette& palette() const { return orrindel::palette(current_); }

    // A different theme is stored, announced by currentChanged, written to the
    // preferences and then posted as themeChanged; the same theme does nothing.
    void setCurrent(ThemeID id);

    // The colour of a vault colour name in the current theme; accent for an unknown name.
    QColor vaultColor(const QString& name) const;

signals:
    void currentChanged();

private:
    std::shared_ptr<Preferences> preferences_;
    AppNotifications& notifications_;
    ThemeID current_ = ThemeID::midnight;
};

// vaultColor of the process-wide manager.
QColor vaultColor(const QString& name);

}  // namespace orrindel
