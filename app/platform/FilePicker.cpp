#include <app/platform/FilePicker.hpp>

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

namespace orrindel {

namespace {

QFileDialog* dialogFor(QWidget* parent, const PickedFileType& type) {
    auto* dialog = new QFileDialog(parent);
    dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(type.description, type.suffix));
    return dialog;
}

// Runs the dialog in its own event loop and deletes it. Whatever closes
// parent meanwhile deletes the dialog with it; that is a cancel.
std::optional<std::filesystem::path> run(QFileDialog* dialog) {
    const QPointer<QFileDialog> alive(dialog);
    const int answer = dialog->exec();
    if (!alive) return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    delete dialog;
    if (answer != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    // The file system's own bytes for the name, whatever its encoding.
    return std::filesystem::path(QFile::encodeName(chosen.front()).toStdString());
}

}  // namespace

std::optional<std::filesystem::path> DialogFilePicker::chooseSaveLocation(QWidget* parent, const QString& proposedName,
                                                                          const PickedFileType& type) {
    QFileDialog* dialog = dialogFor(parent, type);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(type.suffix);
    dialog->selectFile(proposedName);
    return run(dialog);
}

std::optional<std::filesystem::path> DialogFilePicker::chooseFileToOpen(QWidget* parent, const PickedFileType& type) {
    QFileDialog* dialog = dialogFor(parent, type);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return run(dialog);
}

}  // namespace orrindel
