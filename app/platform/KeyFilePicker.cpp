#include <app/platform/KeyFilePicker.hpp>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace orrindel {

QString keyFileStartFolder() {
    const QDir home = QDir::home();
    const QString keys = home.filePath(QStringLiteral(".ssh"));
    return QFileInfo(keys).isDir() ? keys : home.path();
}

std::optional<std::filesystem::path> DialogKeyFilePicker::choose(QWidget* parent, const QString& title) {
    // Always an existing folder: the dialog would take a missing one's last
    // part for a file name and type it in.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title, keyFileStartFolder());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The parent may have gone while the dialog ran its own event loop.
    if (!dialog) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (!accepted || files.isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(files.front()).toStdString());
}

}  // namespace orrindel
