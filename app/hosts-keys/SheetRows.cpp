/*
 * Builds the title row and button row of a dialog, and the style text that goes with them. Each
 * row function creates a layout without a parent, fills it, connects the dismissing button to the
 * dialog's reject() and returns the pointers. The caller has to add the layout to the dialog,
 * which then takes over its widgets. The primary button comes back unconnected, so the caller
 * decides what it does.
 */
#include <app/hosts-keys/SheetRows.hpp>

#include <app/shell/Palette.hpp>
#include <app/shell/ThemeStyle.hpp>
#include <app/shell/ThemedWidgets.hpp>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace orrindel {

SheetHeader makeSheetHeader(const QString& title, QDialog& sheet) {
    SheetHeader header{new QHBoxLayout, styledLabel(title, QStringLiteral("primary"), QStringLiteral("title3")),
                       styledButton(QStringLiteral("\u2715"), QStringLiteral("link"))};
    // Escape does what the close button does; the keyboard never stops on it.
    header.close->setFocusPolicy(Qt::NoFocus);
    // Push buttons in a dialog are auto-default unless told otherwise, so this one could become
    // the button that Return presses.
    header.close->setAutoDefault(false);
    header.close->setToolTip(QStringLiteral("Close"));
    header.close->setAccessibleName(QStringLiteral("Close"));
    QObject::connect(header.close, &QPushButton::clicked, &sheet, &QDialog::reject);
    header.row->addWidget(header.title);
    header.row->addStretch(1);
    header.row->addWidget(header.close);
    return header;
}

SheetButtons makeSheetButtons(const QString& primaryTitle, QDialog& sheet) {
    SheetButtons buttons{new QHBoxLayout, styledButton(QStringLiteral("Cancel"), QStringLiteral("bordered")),
                         styledButton(primaryTitle, QStringLiteral("prominent"))};
    // A focused Cancel must not take Return for itself.
    buttons.cancel->setAutoDefault(false);
    buttons.primary->setAutoDefault(false);
    // With auto-default off on both buttons, the default stays here when the focus moves to
    // Cancel.
    buttons.primary->setDefault(true);
    QObject::connect(buttons.cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
    buttons.row->addStretch(1);
    buttons.row->addWidget(buttons.cancel);
    buttons.row->addWidget(buttons.primary);
    return buttons;
}

QString sheetStyleSheet(const QString& objectName, const Palette& palette) {
    // The single arg() call fills all three places in one pass, so a percent sign in an inserted
    // text is not taken for another place marker.
    return QStringLiteral(
               "QDialog#%1 { background: %2; }\n"
               "QPushButton[buttonStyle=\"prominent\"]:focus, QPushButton[buttonStyle=\"bordered\"]:focus"
               " { border: 2px solid %3; padding: 7px 11px; }\n")
        .arg(objectName, cssColor(palette.raisedSurface), cssColor(palette.textPrimary));
}

}  // namespace orrindel
