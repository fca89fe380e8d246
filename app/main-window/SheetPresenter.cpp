/*
 * Keeps two dialogs in step with two values of the model, in both directions. A change in the
 * model opens or closes a dialog, and a dialog that finishes clears its value in the model. Each
 * path empties its own pointer before it closes the dialog or writes to the model, so a call that
 * comes back finds nothing left to close.
 */
#include <app/main-window/SheetPresenter.hpp>

#include <app/main-window/MainWindowModel.hpp>

#include <QDialog>

#include <utility>

namespace orrindel {

namespace {

// Closes a dialog whose end no longer means anything to the window.
void discard(QDialog* dialog, QObject* listener) {
    // reject() emits finished. Were the listener still connected, its handler could clear the
    // model's value, which by now may be the next sheet.
    QObject::disconnect(dialog, nullptr, listener, nullptr);
    dialog->reject();
    dialog->deleteLater();
}

}  // namespace

SheetPresenter::SheetPresenter(MainWindowModel& model, QWidget& host) : QObject(&host), model_(model), host_(host) {
    connect(&model_, &MainWindowModel::sheetChanged, this, &SheetPresenter::presentSheet);
    connect(&model_, &MainWindowModel::showSecurityChanged, this, &SheetPresenter::presentSecurity);
}

void SheetPresenter::setFactory(SidebarSheet::Kind kind, Factory factory) { factories_[kind] = std::move(factory); }

QDialog* SheetPresenter::sheetDialog() const { return sheetDialog_.data(); }

QDialog* SheetPresenter::securityDialog() const { return securityDialog_.data(); }

void SheetPresenter::presentSheet() {
    const std::optional<SidebarSheet>& sheet = model_.sheet();
    if (sheet && sheetDialog_ && sheet->identifier() == shownIdentifier_) return;
    closeSheetDialog();
    if (!sheet) return;

    const auto factory = factories_.find(sheet->kind());
    // An empty function counts as no factory, since calling it would throw.
    if (factory == factories_.end() || !factory->second) {
        model_.setSheet(std::nullopt);
        return;
    }
    QDialog* dialog = factory->second(*sheet, &host_);
    if (!dialog) {
        model_.setSheet(std::nullopt);
        return;
    }
    sheetDialog_ = dialog;
    shownIdentifier_ = sheet->identifier();
    connect(dialog, &QDialog::finished, this, [this, dialog] { sheetFinished(dialog); });
    // open() returns at once, so the result arrives through finished.
    dialog->open();
}

void SheetPresenter::closeSheetDialog() {
    if (!sheetDialog_) return;
    QDialog* dialog = sheetDialog_;
    sheetDialog_ = nullptr;
    shownIdentifier_.clear();
    discard(dialog, this);
}

void SheetPresenter::sheetFinished(QDialog* dialog) {
    // Ignores a dialog that is no longer the current one; otherwise its end would clear its
    // successor's value.
    if (dialog != sheetDialog_) return;
    sheetDialog_ = nullptr;
    shownIdentifier_.clear();
    dialog->deleteLater();
    model_.setSheet(std::nullopt);
}

void SheetPresenter::presentSecurity() {
    if (!model_.showSecurity()) {
        if (QDialog* dialog = securityDialog_) {
            securityDialog_ = nullptr;
            discard(dialog, this);
        }
        return;
    }
    // A repeated signal while the dialog is open must not stack a second one.
    if (securityDialog_) return;
    const MainWindowEnvironment& env = model_.environment();
    auto* dialog = env.app.securitySheet(&host_);
    securityDialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] { securityFinished(dialog); });
    dialog->open();
}

void SheetPresenter::securityFinished(QDialog* dialog) {
    if (dialog != securityDialog_) return;
    securityDialog_ = nullptr;
    dialog->deleteLater();
    model_.setShowSecurity(false);
}

}  // namespace orrindel
