#pragma once

#include <QColor>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orrindel {

enum class ThemeID { midnight, daylight, nord, tokyoNight, dracula, gruvbox };

// The six themes in the order the theme picker shows them.
inline constexpr std::array<ThemeID, 6> allThemeIDs{ThemeID::midnight, ThemeID::daylight, ThemeID::nord,
                                                    ThemeID::tokyoNight, ThemeID::dracula, ThemeID::gruvbox};

QString rawValue(ThemeID id);
// Exactly the six raw values, case-sensitive; nothing for any other text.
std::optional<ThemeID> themeIDFromRawValue(const QString& raw);
QString displayName(ThemeID id);

using VaultColorHex = std::vector<std::pair<QString, std::uint32_t>>;

// A theme's colours. Reads hand out the stored palette; nothing is built on a read.
struct Palette {
    bool isDark = false;

    QColor windowBackground;
    QColor raisedSurface;
    QColor sidebar;
    QColor terminalBackground;
    QColor fieldBackground;
    QColor borderStrong;
    QColor borderSubtle;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor textFaint;
    QColor accent;
    QColor accentHover;
    QColor accentLight;
    QColor teal;
    QColor connected;
    QColor reconnecting;
    QColor dangerText;
    QColor idleDot;
    QColor selectionBackground;
    QColor selectionText;

    QMap<QString, QColor> vaultColors;

    // The terminal keeps its colours as 0xRRGGBB numbers.
    std::uint32_t termBackground = 0;
    std::uint32_t termForeground = 0;
    std::uint32_t termCaret = 0;
    std::uint32_t termSelection = 0;
    std::array<std::uint32_t, 16> ansi{};

    // interface: the 21 interface colours in field order.
    static Palette fromHex(bool isDark, const std::array<std::uint32_t, 21>& interface, const VaultColorHex& vaultColors,
                           std::uint32_t termForeground, std::uint32_t termCaret, std::uint32_t termSelection,
                           const std::array<std::uint32_t, 16>& ansi);
    static QMap<QString, QColor> vaultColorsFromHex(const VaultColorHex& table);

    static const VaultColorHex& darkVaultColors();
    static const VaultColorHex& lightVaultColors();

    static const Palette& midnight();
    static const Palette& daylight();
    static const Palette& nord();
    static const Palette& tokyoNight();
    static const Palette& dracula();
    static const Palette& gruvbox();
};

// An sRGB colour of opacity 1 from 0xRRGGBB.
QColor colorFromHex(std::uint32_t value);

const Palette& palette(ThemeID id);

}  // namespace orrindel
