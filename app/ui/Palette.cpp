/*
 * Holds the colour tables of the themes and turns them into Palette objects. A ThemeID selects a
 * palette through palette(), whose first request for a theme runs fromHex on that theme's numbers
 * and keeps the result in a function-local static; later requests return a reference to the same
 * object. The tables are positional, so the order of the numbers must match the order of the
 * fields in fromHex. Interface colours become QColor values, while terminal colours stay plain
 * numbers.
 */
#include <app/ui/Palette.hpp>

namespace orrindel {

// themeIDFromRawValue compares against these texts, so changing one makes text written with the
// old spelling unrecognised. The return after the switch is reached only by a value outside the
// enum.
QString rawValue(ThemeID id) {
    switch (id) {
    case ThemeID::midnight: return QStringLiteral("midnight");
    case ThemeID::daylight: return QStringLiteral("daylight");
    case ThemeID::nord: return QStringLiteral("nord");
    case ThemeID::tokyoNight: return QStringLiteral("tokyoNight");
    case ThemeID::dracula: return QStringLiteral("dracula");
    case ThemeID::gruvbox: return QStringLiteral("gruvbox");
    }
    return {};
}

// Searches by calling rawValue on each theme, so there is no second table to keep in step; a new
// theme must be added to allThemeIDs to be found here.
std::optional<ThemeID> themeIDFromRawValue(const QString& raw) {
    for (ThemeID id : allThemeIDs) {
        if (rawValue(id) == raw) return id;
    }
    return std::nullopt;
}

QString displayName(ThemeID id) {
    switch (id) {
    case ThemeID::midnight: return QStringLiteral("Midnight");
    case ThemeID::daylight: return QStringLiteral("Daylight");
    case ThemeID::nord: return QStringLiteral("Nord");
    case ThemeID::tokyoNight: return QStringLiteral("Tokyo Night");
    case ThemeID::dracula: return QStringLiteral("Dracula");
    case ThemeID::gruvbox: return QStringLiteral("Gruvbox");
    }
    return {};
}

// Each byte is shifted down, masked and divided by 255: 0x7F77DD gives 127, 119 and 221, or about
// 0.498, 0.467 and 0.867. Bits above the lower 24 are ignored.
QColor colorFromHex(std::uint32_t value) {
    return QColor::fromRgbF(static_cast<float>(((value >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((value >> 8) & 0xFF) / 255.0),
                            static_cast<float>((value & 0xFF) / 255.0), 1.0f);
}

// The map sorts by name, so the table's order is lost, and a name listed twice keeps its last
// colour.
QMap<QString, QColor> Palette::vaultColorsFromHex(const VaultColorHex& table) {
    QMap<QString, QColor> colors;
    for (const auto& [name, value] : table) colors.insert(name, colorFromHex(value));
    return colors;
}

Palette Palette::fromHex(bool isDark, const std::array<std::uint32_t, 21>& c, const VaultColorHex& vaultColors,
                         std::uint32_t termForeground, std::uint32_t termCaret, std::uint32_t termSelection,
                         const std::array<std::uint32_t, 16>& ansi) {
    Palette p;
    p.isDark = isDark;
    // Pairs each position of c with a field, in the order the struct declares them. A new
    // interface colour needs an entry here, a larger array size in the signature and a number at
    // the same position in each theme; two swapped entries would still compile and only show as
    // wrong colours.
    QColor* fields[] = {&p.windowBackground, &p.raisedSurface, &p.sidebar, &p.terminalBackground,
                        &p.fieldBackground, &p.borderStrong, &p.borderSubtle, &p.textPrimary,
                        &p.textSecondary, &p.textMuted, &p.textFaint, &p.accent,
                        &p.accentHover, &p.accentLight, &p.teal, &p.connected,
                        &p.reconnecting, &p.dangerText, &p.idleDot, &p.selectionBackground,
                        &p.selectionText};
    for (std::size_t i = 0; i < c.size(); ++i) *fields[i] = colorFromHex(c[i]);
    p.vaultColors = vaultColorsFromHex(vaultColors);
    // Position 3 is also terminalBackground, so the terminal and the interface around it share one
    // number; for midnight both come from 0x15161B.
    p.termBackground = c[3];
    p.termForeground = termForeground;
    p.termCaret = termCaret;
    p.termSelection = termSelection;
    p.ansi = ansi;
    return p;
}

// Built on the first call and kept until the program ends, so the reference stays valid; C++ makes
// that first initialisation safe between threads.
const VaultColorHex& Palette::darkVaultColors() {
    static const VaultColorHex table{{"purple", 0x7F77DD}, {"teal", 0x5DCAA5}, {"coral", 0xF0997B}, {"pink", 0xED93B1}, {"blue", 0x85B7EB}, {"green", 0x97C459}, {"amber", 0xFAC775}, {"gray", 0xB4B2A9}};
    return table;
}

// The same eight names as the dark table, so a colour looked up by name exists in either; daylight
// uses this one.
const VaultColorHex& Palette::lightVaultColors() {
    static const VaultColorHex table{{"purple", 0x8839EF}, {"teal", 0x179299}, {"coral", 0xE8590C}, {"pink", 0xE64980}, {"blue", 0x1971C2}, {"green", 0x2F9E44}, {"amber", 0xE8950C}, {"gray", 0x6C6F85}};
    return table;
}

// Reading the rows by position: the twelfth number, 0x534AB7, is the accent and recurs as the
// twentieth, the selection background, and again as the terminal selection. The caret takes the
// light accent, 0xAFA9EC.
const Palette& Palette::midnight() {
    static const Palette palette = fromHex(
        true,
        {0x1A1C22, 0x22242C, 0x1F2129, 0x15161B, 0x1A1C22, 0x34374A, 0x2A2D38,
         0xE8E9ED, 0xA3A6B1, 0x8A8D99, 0x6B6E7A, 0x534AB7, 0x5F56C9, 0xAFA9EC,
         0x9FE1CB, 0x34C759, 0xFEBC2E, 0xF09595, 0x4A4D5A, 0x534AB7, 0xFFFFFF},
        darkVaultColors(), 0xE8E9ED, 0xAFA9EC, 0x534AB7,
        {0x2A2D38, 0xF09595, 0x97C459, 0xFAC775, 0x85B7EB, 0x7F77DD, 0x9FE1CB, 0xE8E9ED,
         0x6B6E7A, 0xF5AEAE, 0xB0D77E, 0xFFD98C, 0xA6CBF2, 0xAFA9EC, 0xBDEBDC, 0xFFFFFF});
    return palette;
}

// The one palette with isDark false. Its fields are white, lighter than the window, and the raised
// surface and sidebar share 0xE6E9EF.
const Palette& Palette::daylight() {
    static const Palette palette = fromHex(
        false,
        {0xEFF1F5, 0xE6E9EF, 0xE6E9EF, 0xEFF1F5, 0xFFFFFF, 0xBCC0CC, 0xCCD0DA,
         0x4C4F69, 0x5C5F77, 0x6C6F85, 0x9CA0B0, 0x8839EF, 0x7C2EE0, 0x7287FD,
         0x179299, 0x40A02B, 0xDF8E1D, 0xD20F39, 0x9CA0B0, 0x8839EF, 0xFFFFFF},
        lightVaultColors(), 0x4C4F69, 0x8839EF, 0xB4C4E4,
        {0x5C5F77, 0xD20F39, 0x40A02B, 0xDF8E1D, 0x1E66F5, 0xEA76CB, 0x179299, 0xACB0BE,
         0x6C6F85, 0xDE293E, 0x49AF3D, 0xEEA02D, 0x456EFF, 0xFE85D8, 0x2D9FA8, 0xBCC0CC});
    return palette;
}

// The sidebar equals the window background, while the terminal is darker than both. ANSI entries 9
// to 13 repeat 1 to 5, so bright red to bright magenta look like the normal ones.
const Palette& Palette::nord() {
    static const Palette palette = fromHex(
        true,
        {0x2E3440, 0x3B4252, 0x2E3440, 0x272C36, 0x3B4252, 0x4C566A, 0x434C5E,
         0xECEFF4, 0xD8DEE9, 0x9DA6B5, 0x6C7686, 0x88C0D0, 0x8FBCBB, 0xA9D0D8,
         0x8FBCBB, 0xA3BE8C, 0xEBCB8B, 0xBF616A, 0x4C566A, 0x5E81AC, 0xECEFF4},
        darkVaultColors(), 0xD8DEE9, 0x88C0D0, 0x5E6A82,
        {0x3B4252, 0xBF616A, 0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x88C0D0, 0xE5E9F0,
         0x4C566A, 0xBF616A, 0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x8FBCBB, 0xECEFF4});
    return palette;
}

// ANSI entries 9 to 14 repeat 1 to 6; only black and white have a distinct bright form.
const Palette& Palette::tokyoNight() {
    static const Palette palette = fromHex(
        true,
        {0x1A1B26, 0x24283B, 0x16161E, 0x1A1B26, 0x24283B, 0x414868, 0x292E42,
         0xC0CAF5, 0xA9B1D6, 0x787C99, 0x565F89, 0x7AA2F7, 0x89B4FF, 0xBB9AF7,
         0x1ABC9C, 0x9ECE6A, 0xE0AF68, 0xF7768E, 0x414868, 0x3D59A1, 0xFFFFFF},
        darkVaultColors(), 0xC0CAF5, 0x7AA2F7, 0x33467C,
        {0x15161E, 0xF7768E, 0x9ECE6A, 0xE0AF68, 0x7AA2F7, 0xBB9AF7, 0x7DCFFF, 0xA9B1D6,
         0x414868, 0xF7768E, 0x9ECE6A, 0xE0AF68, 0x7AA2F7, 0xBB9AF7, 0x7DCFFF, 0xC0CAF5});
    return palette;
}

// The caret uses the terminal's text colour, not an accent as in the other themes. Raised surface,
// field background and subtle border share 0x343746.
const Palette& Palette::dracula() {
    static const Palette palette = fromHex(
        true,
        {0x282A36, 0x343746, 0x21222C, 0x282A36, 0x343746, 0x44475A, 0x343746,
         0xF8F8F2, 0xC8C9D0, 0x9395A5, 0x6272A4, 0xBD93F9, 0xC9A6FF, 0xFF79C6,
         0x8BE9FD, 0x50FA7B, 0xFFB86C, 0xFF5555, 0x44475A, 0x6272A4, 0xF8F8F2},
        darkVaultColors(), 0xF8F8F2, 0xF8F8F2, 0x565973,
        {0x21222C, 0xFF5555, 0x50FA7B, 0xF1FA8C, 0xBD93F9, 0xFF79C6, 0x8BE9FD, 0xF8F8F2,
         0x6272A4, 0xFF6E6E, 0x69FF94, 0xFFFFA5, 0xD6ACFF, 0xFF92DF, 0xA4FFFF, 0xFFFFFF});
    return palette;
}

// Raised surface, field background and subtle border share 0x3C3836, and the caret takes the
// accent, 0xFE8019.
const Palette& Palette::gruvbox() {
    static const Palette palette = fromHex(
        true,
        {0x282828, 0x3C3836, 0x32302F, 0x282828, 0x3C3836, 0x504945, 0x3C3836,
         0xEBDBB2, 0xD5C4A1, 0xA89984, 0x928374, 0xFE8019, 0xFF9540, 0xFABD2F,
         0x8EC07C, 0xB8BB26, 0xFABD2F, 0xFB4934, 0x504945, 0x665C54, 0xFBF1C7},
        darkVaultColors(), 0xEBDBB2, 0xFE8019, 0x665C54,
        {0x282828, 0xCC241D, 0x98971A, 0xD79921, 0x458588, 0xB16286, 0x689D6A, 0xA89984,
         0x928374, 0xFB4934, 0xB8BB26, 0xFABD2F, 0x83A598, 0xD3869B, 0x8EC07C, 0xEBDBB2});
    return palette;
}

// No default label, so compilers can warn when a new theme lacks a case; a value outside the enum
// falls back to midnight, which keeps the returned reference valid.
const Palette& palette(ThemeID id) {
    switch (id) {
    case ThemeID::midnight: return Palette::midnight();
    case ThemeID::daylight: return Palette::daylight();
    case ThemeID::nord: return Palette::nord();
    case ThemeID::tokyoNight: return Palette::tokyoNight();
    case ThemeID::dracula: return Palette::dracula();
    case ThemeID::gruvbox: return Palette::gruvbox();
    }
    return Palette::midnight();
}

}  // namespace orrindel
