/*
 * Collects the fixed-pitch families from Qt's font database and reduces them to a sorted list of
 * distinct names.
 */
#include <app/shell/settings/MonospacedFontFamilies.hpp>

#include <QFontDatabase>
#include <QRegularExpression>

#include <algorithm>

namespace orrindel {

QStringList monospacedFontFamilies() {
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) families.append(family);
    }
    return familyNamesOnly(families);
}

QStringList familyNamesOnly(const QStringList& qtFamilies) {
    // Matches one bracketed part at the very end, with the space before it: "Fixed [Misc]" becomes
    // "Fixed", while brackets earlier in a name stay.
    static const QRegularExpression foundry(QStringLiteral(R"( \[[^\[\]]*\]$)"));
    QStringList names;
    for (QString family : qtFamilies) names.append(family.remove(foundry));
    std::sort(names.begin(), names.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace orrindel
