#include <app/sftp-panes/PathBytes.hpp>

#include <QMimeData>

namespace orrindel {

namespace {

const QString plainText = QStringLiteral("text/plain");

}  // namespace

QString pathKey(std::string_view path) { return QString::fromLatin1(path.data(), static_cast<qsizetype>(path.size())); }

std::unique_ptr<QMimeData> pathDragData(const std::string& path) {
    auto data = std::make_unique<QMimeData>();
    data->setData(plainText, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    return data;
}

std::string droppedPath(const QMimeData& data) {
    const QByteArray bytes = data.data(plainText);
    // Another program may offer its text only in a form Qt converts.
    if (bytes.isEmpty()) return data.text().toStdString();
    return bytes.toStdString();
}

}  // namespace orrindel
