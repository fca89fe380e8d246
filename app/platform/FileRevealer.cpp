/*
 * Shows a file or folder in the desktop's file manager: it asks over the session bus and falls
 * back to opening the containing folder when there is no bus or the call returns an error. The bus
 * call is asynchronous, so reveal returns before its outcome is known.
 */
#include <app/platform/FileRevealer.hpp>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <system_error>

namespace orrindel {

namespace {

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

void openParentFolder(const std::filesystem::path& item) {
    QDesktopServices::openUrl(fileUrl(item.parent_path()));
}

}  // namespace

void DesktopFileRevealer::reveal(const std::filesystem::path& item) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParentFolder(item);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUrl(item).toString()} << QString();
    // Asynchronous: starting a file manager may take a while, and the GUI
    // thread never waits on the bus.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The item is captured by value because the reply comes after reveal has returned. The watcher
    // has no parent and must delete itself, through deleteLater since it is still emitting this
    // signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [item](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) openParentFolder(item);
        finished->deleteLater();
    });
}

void createAndRevealFolder(const std::filesystem::path& folder, FileRevealer& revealer) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    revealer.reveal(folder);
}

}  // namespace orrindel
