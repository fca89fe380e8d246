#include <app/sftp-panes/LocalFolderAccess.hpp>

#include <app/platform/Preferences.hpp>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <unistd.h>

#include <utility>

namespace orrindel {

namespace {

// The absolute path of a folder with no "." or ".." pieces and no trailing
// "/", or none for anything else (relative, empty, holding a NUL).
std::optional<QString> folderPath(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) return std::nullopt;
    return QDir::cleanPath(path);
}

bool namesFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

// What is kept for a folder: its path, made only while it names a folder.
std::optional<QByteArray> makeBookmark(const QString& path) {
    if (!namesFolder(path)) return std::nullopt;
    return path.toUtf8();
}

// The folder a kept entry stands for, none when it names none.
std::optional<QString> resolve(const QByteArray& bookmark) {
    const QString text = QString::fromUtf8(bookmark);
    if (text.toUtf8() != bookmark) return std::nullopt;  // not UTF-8 text
    const std::optional<QString> path = folderPath(text);
    if (!path || *path != text || !namesFolder(*path)) return std::nullopt;
    return path;
}

// There are no folder grants here: access is what the file system allows.
// Whether the folder can be read and entered is not acted on; a pane that
// cannot list it shows why.
void startAccess(const QString& path) {
    (void)::access(QFile::encodeName(path).constData(), R_OK | X_OK);
}

}  // namespace

DialogFolderPicker::DialogFolderPicker(QWidget* window) : window_(window) {}

void DialogFolderPicker::pickFolder(const std::optional<QString>& start, Answer answer) {
    if (!window_) return;  // the window is gone: nobody waits for an answer
    auto* dialog = new QFileDialog(window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Grant Access"));
    if (start) dialog->setDirectory(*start);
    dialog->setWindowModality(Qt::WindowModal);
    auto pending = std::make_shared<Answer>(std::move(answer));
    const auto finish = [pending](std::optional<QString> folder) {
        if (Answer once = std::exchange(*pending, {})) once(std::move(folder));
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [finish](const QString& folder) {
        finish(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [finish] { finish(std::nullopt); });
    dialog->open();
}

LocalFolderAccess::LocalFolderAccess(std::shared_ptr<Preferences> preferences, std::shared_ptr<FolderPicker> picker)
    : preferences_(std::move(preferences)), picker_(std::move(picker)) {}

std::optional<QString> LocalFolderAccess::resolveBookmark(const QString& path) const {
    const QMap<QString, QByteArray> bookmarks = preferences_->sftpLocalBookmarks();
    const auto found = bookmarks.constFind(path);
    if (found == bookmarks.cend()) return std::nullopt;
    const std::optional<QString> folder = resolve(found.value());
    if (!folder) return std::nullopt;  // gone or replaced: asked again, kept as it is
    startAccess(*folder);
    return folder;
}

void LocalFolderAccess::chooseFolder(const std::optional<QString>& start, Answer answer) {
    // The answer holds the preferences, not this object, which may be gone
    // by then.
    picker_->pickFolder(start, [preferences = preferences_, answer = std::move(answer)](
                                   std::optional<QString> chosen) {
        const std::optional<QString> folder = chosen ? folderPath(*chosen) : std::nullopt;
        if (!folder) {
            if (answer) answer(std::nullopt);
            return;
        }
        if (const std::optional<QByteArray> bookmark = makeBookmark(*folder)) {
            QMap<QString, QByteArray> bookmarks = preferences->sftpLocalBookmarks();
            bookmarks.insert(*folder, *bookmark);
            preferences->setSftpLocalBookmarks(bookmarks);
        }
        preferences->setSftpLastLocalFolder(*folder);
        startAccess(*folder);
        if (answer) answer(folder);
    });
}

bool LocalFolderAccess::hasBookmarkForLastFolder() const {
    const std::optional<QString> last = preferences_->sftpLastLocalFolder();
    return last && preferences_->sftpLocalBookmarks().contains(*last);
}

std::optional<QString> LocalFolderAccess::lastFolder() const { return preferences_->sftpLastLocalFolder(); }

}  // namespace orrindel
