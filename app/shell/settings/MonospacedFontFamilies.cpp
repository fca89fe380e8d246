#include <app/shell/settings/MonospacedFontFamilies.hpp>

#include <QFontDatabase>

#include <algorithm>

namespace orrindel {

QStringList monospacedFontFamilies() {
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) families.append(family);
    }
    std::sort(families.begin(), families.end());
    return families;
}

}  // namespace orrindel
