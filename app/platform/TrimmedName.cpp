#include <app/platform/TrimmedName.hpp>

#include <SSHEngine/keys/Utf8.hpp>

#include <QByteArray>

#include <string_view>

namespace orrindel {

QString trimmedName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    const std::string_view all(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const std::string_view kept = trimHorizontalSpace(all);
    // Only the ends are cut, counted in the name's own units, so the middle
    // comes back exactly as it was given.
    const std::size_t headBytes = static_cast<std::size_t>(kept.data() - all.data());
    const std::size_t tailBytes = all.size() - headBytes - kept.size();
    const qsizetype head = QString::fromUtf8(all.data(), static_cast<qsizetype>(headBytes)).size();
    const qsizetype tail =
        QString::fromUtf8(all.data() + headBytes + kept.size(), static_cast<qsizetype>(tailBytes)).size();
    return name.mid(head, name.size() - head - tail);
}

}  // namespace orrindel
