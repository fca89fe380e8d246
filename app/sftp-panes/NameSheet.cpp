/*
 * Builds the name dialog and takes its answer once. Edits to the field switch the action button on
 * or off; the button and Return both lead to commit, which trims the text, hands it on and closes
 * the sheet.
 */
#include <app/sftp-panes/NameSheet.hpp>

#include <app/platform/TrimmedName.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orrindel {

namespace {

constexpr int sheetWidth = 340;
constexpr int sheetSpacing = 14;

}  // namespace

NameSheet::NameSheet(const QString& title, const QString& actionLabel, const QString& text, OnCommit onCommit,
                     ThemeManager& theme, QWidget* parent)
    : QDialog(parent), onCommit_(std::move(onCommit)), field_(new QLineEdit(text)) {
    setObjectName(QStringLiteral("nameSheet"));
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, sheetSpacing);
    layout->addLayout(sheetHeader(*this, title, theme));

    field_->setPlaceholderText(QStringLiteral("Name"));
    field_->setAccessibleName(QStringLiteral("Name"));
    layout->addWidget(field_);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), actionLabel);
    cancel_ = buttons.dismiss;
    action_ = buttons.primary;
    layout->addLayout(buttons.layout);

    connect(action_, &QPushButton::clicked, this, &NameSheet::commit);
    connect(field_, &QLineEdit::returnPressed, this, &NameSheet::commit);
    connect(field_, &QLineEdit::textChanged, this, &NameSheet::refreshAction);
    // The starting text was set before textChanged was connected, so the button needs this first
    // check.
    refreshAction();
    field_->setFocus();
}

void NameSheet::refreshAction() { action_->setEnabled(!trimmedName(field_->text()).isEmpty()); }

void NameSheet::commit() {
    // Return in the field also reaches the default button: one commit.
    if (committed_) return;
    const QString name = trimmedName(field_->text());
    // Return in the field can get here while the button is disabled.
    if (name.isEmpty()) return;
    // Set before the callback, so a commit made from inside it returns at once.
    committed_ = true;
    // The callback may delete the sheet; the pointer is then null and accept is skipped.
    const QPointer<NameSheet> alive(this);
    if (onCommit_) onCommit_(name);
    if (alive) accept();
}

}  // namespace orrindel
