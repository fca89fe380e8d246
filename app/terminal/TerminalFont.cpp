/*
 * Builds the terminal's font from the preferences, with the platform's fixed-pitch font as the
 * fallback.
 */
#include <app/terminal/TerminalFont.hpp>

#include <app/platform/Preferences.hpp>

#include <QFontDatabase>

namespace orrindel {

QFont terminalFontFromDefaults(const Preferences& preferences) {
    const double size = preferences.terminalFontSize();
    const QString family = preferences.terminalFontName();
    // Checked first, because QFont quietly substitutes another family, perhaps a proportional one,
    // for a name that is not installed.
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        QFont font(family);
        font.setPointSizeF(size);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    // Clears any weight or slant the system font brings along.
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

}  // namespace orrindel
