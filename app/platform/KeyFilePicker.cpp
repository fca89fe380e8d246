#include <app/platform/KeyFilePicker.hpp>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

namespace orrindel {

std::optional<std::filesystem::path> DialogKeyFilePicker::choose(QWidget* parent, const QString& title) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title, QDir::home().filePath(QStringLiteral(".ssh")));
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
