#pragma once

#include <app/main-window/SidebarSheet.hpp>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

class QDialog;
class QWidget;

namespace orrindel {

class MainWindowModel;

// Shows the main window's sheets as window-modal dialogs over `host`,
// following the model: `sheet` through the factory registered for its kind,
// `showSecurity` as the fingerprint sheet.
//
// A new sheet value with the identifier of the open dialog keeps that
// dialog; another one rejects the open dialog (no completion runs) and opens
// the new one; none closes it. A dialog that finishes clears the value. A
// kind without a factory (or whose factory builds nothing) cannot be shown:
// its value is cleared at once.
class SheetPresenter final : public QObject {
    Q_OBJECT
public:
    // Builds the dialog for a sheet value, as a child of parent. The dialog
    // runs its own completion (a reload, usually) before it closes.
    using Factory = std::function<QDialog*(const SidebarSheet& sheet, QWidget* parent)>;

    SheetPresenter(MainWindowModel& model, QWidget& host);

    void setFactory(SidebarSheet::Kind kind, Factory factory);

    // The dialog of `sheet`, and the fingerprint sheet, while open.
    QDialog* sheetDialog() const;
    QDialog* securityDialog() const;

private:
    void presentSheet();
    void closeSheetDialog();
    void sheetFinished(QDialog* dialog);
    void presentSecurity();
    void securityFinished(QDialog* dialog);

    MainWindowModel& model_;
    QWidget& host_;
    std::map<SidebarSheet::Kind, Factory> factories_;
    QPointer<QDialog> sheetDialog_;
    QString shownIdentifier_;
    QPointer<QDialog> securityDialog_;
};

}  // namespace orrindel
