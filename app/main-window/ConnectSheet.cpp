/*
 * Lays out a login form in one column and passes the typed texts to the caller's callback. The
 * user name field controls whether the Connect button is enabled; the password is passed on
 * unchecked. A click on Connect runs the callback and then accepts the dialog.
 */
#include <app/main-window/ConnectSheet.hpp>

#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orrindel {

ConnectSheet::ConnectSheet(const HostRecord& host, OnConnect onConnect, ThemeManager& theme, QWidget* parent)
    : QDialog(parent),
      onConnect_(std::move(onConnect)),
      username_(new QLineEdit),
      password_(new RevealableSecureField(QStringLiteral("password"), theme)) {
    setObjectName(QStringLiteral("connectSheet"));
    QVBoxLayout* column = sheetColumn(*this, width, 14);
    column->addWidget(styledLabel(QStringLiteral("Connect to ") + QString::fromStdString(host.label),
                                  QStringLiteral("primary"), QStringLiteral("title3")));
    // The port in plain digits, never grouped.
    column->addWidget(styledLabel(QString::fromStdString(host.address) + QLatin1Char(':') +
                                      QString::number(static_cast<qlonglong>(host.port)),
                                  QStringLiteral("muted"), QStringLiteral("callout")));
    username_->setPlaceholderText(QStringLiteral("user"));
    username_->setFrame(false);
    column->addWidget(new LabeledField(QStringLiteral("Username"), username_, theme));
    column->addWidget(new LabeledField(QStringLiteral("Password"), password_, theme));
    const SheetClosingRow row = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Connect"));
    // Set only here, not in the initializer list; the connections below depend on it.
    connect_ = row.primary;
    column->addLayout(row.layout);

    // A user name of blanks counts as typed; the password may stay empty.
    connect_->setEnabled(false);
    // textChanged reports changes only, so the empty field at the start needs the explicit
    // disabling above.
    connect(username_, &QLineEdit::textChanged, connect_,
            [this](const QString& text) { connect_->setEnabled(!text.isEmpty()); });
    connect(connect_, &QPushButton::clicked, this, [this] {
        // connectButton() hands the button out, so its enabled state is not the only guard against
        // an empty name.
        if (username_->text().isEmpty()) return;
        // An empty std::function throws when called, hence the test. The callback runs before
        // accept(), while the sheet is still open.
        if (onConnect_) onConnect_(username_->text(), password_->text());
        accept();
    });
    setTabOrder(username_, password_->input());
    username_->setFocus();
}

}  // namespace orrindel
