#include <app/hosts-keys/HostEditorView.hpp>

#include <app/hosts-keys/PlainTextEditor.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>
#include <app/shell/ThemedWidgets.hpp>

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace orrindel {

namespace {

constexpr int sheetWidth = 440;
constexpr int rowGap = 16;
constexpr int pairGap = 12;
constexpr int portWidth = 70;
constexpr int commandsHeight = 56;
constexpr int calloutPixels = 14;

constexpr std::array<std::pair<ConnType, const char*>, 3> kinds{{
    {ConnType::ssh, "SSH"},
    {ConnType::telnet, "Telnet"},
    {ConnType::localshell, "Local shell"},
}};

QString qText(const std::string& text) { return QString::fromStdString(text); }

QLineEdit* plainField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    return field;
}

QComboBox* picker() {
    auto* box = new QComboBox;
    box->setFrame(false);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

QHBoxLayout* pairRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(pairGap);
    return row;
}

// Every widget the keyboard can reach, in the order the layouts show them.
void collectInReadingOrder(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) {
            collectInReadingOrder(inner, out);
        } else if (QWidget* widget = item->widget()) {
            if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr) out.append(widget);
            if (widget->layout() != nullptr) collectInReadingOrder(widget->layout(), out);
        }
    }
}

}  // namespace

HostEditorView::HostEditorView(VaultDatabase database, HostEditorInputs inputs, std::function<void()> onSaved,
                               ThemeManager& theme, QWidget* parent)
    : QDialog(parent),
      theme_(theme),
      model_(new HostEditorModel(std::move(database), std::move(inputs), std::move(onSaved), this)) {
    const QString title = model_->isNew() ? QStringLiteral("New host") : QStringLiteral("Edit host");
    setWindowTitle(title);
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, rowGap);
    QHBoxLayout* header = sheetHeader(*this, title, theme_);
    title_ = qobject_cast<QLabel*>(header->itemAt(0)->widget());
    layout->addLayout(header);

    buildForm(theme);
    layout->addWidget(form_);

    error_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"),
                                                    model_->isNew() ? QStringLiteral("Add host") : QStringLiteral("Save"));
    cancel_ = buttons.dismiss;
    primary_ = buttons.primary;
    connect(primary_, &QPushButton::clicked, model_, &HostEditorModel::save);
    layout->addLayout(buttons.layout);

    connect(model_, &HostEditorModel::changed, this, [this] {
        refreshRows();
        refreshButtons();
    });
    connect(model_, &HostEditorModel::savingChanged, this, &HostEditorView::refreshSaving);
    connect(model_, &HostEditorModel::saveSucceeded, this, &QDialog::accept);
    connect(&theme_, &ThemeManager::currentChanged, this, &HostEditorView::applyTheme);

    applyTheme();
    refreshRows();
    refreshButtons();
    label_->setFocus(Qt::OtherFocusReason);
}

void HostEditorView::buildForm(ThemeManager& theme) {
    const HostEditorFields& fields = model_->fields();
    form_ = new QWidget;
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(rowGap);

    label_ = plainField(QStringLiteral("web-prod"));
    label_->setText(qText(fields.label));
    connect(label_, &QLineEdit::textEdited, model_, [this](const QString& text) { model_->setLabel(text.toStdString()); });
    form->addWidget(new LabeledField(QStringLiteral("Label"), label_, theme));

    vault_ = picker();
    fillVaultPicker();
    connect(vault_, &QComboBox::activated, model_, [this](int index) {
        model_->setVaultID(vault_->itemData(index).toString().toStdString());
    });
    type_ = picker();
    for (const auto& [kind, name] : kinds) {
        const auto raw = rawValue(kind);
        type_->addItem(QString::fromLatin1(name), QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
        if (kind == fields.connType) type_->setCurrentIndex(type_->count() - 1);
    }
    connect(type_, &QComboBox::activated, model_, [this](int index) {
        model_->setConnType(kinds[static_cast<std::size_t>(index)].first);
    });
    QHBoxLayout* vaultAndType = pairRow();
    vaultAndType->addWidget(new LabeledField(QStringLiteral("Vault"), vault_, theme), 1);
    vaultAndType->addWidget(new LabeledField(QStringLiteral("Type"), type_, theme), 1);
    form->addLayout(vaultAndType);

    address_ = plainField(QStringLiteral("203.0.113.10"));
    address_->setText(qText(fields.address));
    connect(address_, &QLineEdit::textEdited, model_,
            [this](const QString& text) { model_->setAddress(text.toStdString()); });
    port_ = plainField(QStringLiteral("22"));
    port_->setFixedWidth(portWidth);
    port_->setText(qText(fields.port));
    connect(port_, &QLineEdit::textEdited, model_, [this](const QString& text) { model_->setPort(text.toStdString()); });
    addressRow_ = new QWidget;
    QHBoxLayout* addressAndPort = pairRow();
    addressRow_->setLayout(addressAndPort);
    addressAndPort->addWidget(new LabeledField(QStringLiteral("Address"), address_, theme), 1);
    addressAndPort->addWidget(new LabeledField(QStringLiteral("Port"), port_, theme), 0);
    form->addWidget(addressRow_);

    const auto addSection = [&](Section which) {
        auto* holder = new QWidget;
        auto* inner = new QVBoxLayout(holder);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(rowGap);
        sections_[static_cast<int>(which)] = holder;
        form->addWidget(holder);
    };
    addSection(Section::login);
    addSection(Section::jumpHost);
    addSection(Section::forwarding);

    commands_ = new PlainTextEditor(qText(fields.initialCommands), PlainTextEditor::InitialFocus::leave);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(calloutPixels);
    commands_->setFont(mono);
    commands_->setFixedHeight(commandsHeight);
    connect(commands_, &PlainTextEditor::textEdited, model_,
            [this](const QString& text) { model_->setInitialCommands(text.toStdString()); });
    commandsRow_ = new LabeledField(QStringLiteral("Run after login"), commands_, theme);
    form->addWidget(commandsRow_);

    addSection(Section::test);
}

QVBoxLayout* HostEditorView::section(Section which) const {
    return static_cast<QVBoxLayout*>(sections_[static_cast<int>(which)]->layout());
}

void HostEditorView::fillVaultPicker() {
    vault_->clear();
    const std::string& chosen = model_->fields().vaultID;
    int current = -1;
    for (const VaultRecord& vault : model_->vaults()) {
        vault_->addItem(qText(vault.name), qText(vault.id));
        if (vault.id == chosen) current = vault_->count() - 1;
    }
    // An id that names no vault shows as no choice, and stays the model's.
    vault_->setCurrentIndex(current);
}

void HostEditorView::refreshRows() {
    const ConnType kind = model_->fields().connType;
    const bool ssh = kind == ConnType::ssh;
    addressRow_->setVisible(kind != ConnType::localshell);
    commandsRow_->setVisible(ssh);
    for (QWidget* holder : sections_) holder->setVisible(ssh && holder->layout()->count() > 0);

    QList<QWidget*> order;
    collectInReadingOrder(layout(), order);
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // Measured now, not on the next layout pass: the cached size hints of
    // the form go first.
    form_->layout()->invalidate();
    form_->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    setFixedHeight(hasHeightForWidth() ? heightForWidth(sheetWidth) : sizeHint().height());
}

void HostEditorView::refreshButtons() { primary_->setEnabled(model_->canSave() && !model_->saving()); }

void HostEditorView::refreshSaving() {
    const bool busy = model_->saving();
    if (busy) {
        QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && isAncestorOf(focused)) focusBeforeSave_ = focused;
    }
    form_->setEnabled(!busy);
    refreshButtons();
    if (!busy && focusBeforeSave_) {
        focusBeforeSave_->setFocus(Qt::OtherFocusReason);
        focusBeforeSave_.clear();
    }
    error_->setText(model_->errorText());
    error_->setVisible(!model_->errorText().isEmpty());
    refreshRows();
}

// The application's button styles draw no focus; the sheet rings the
// focused button itself.
void HostEditorView::applyTheme() {
    setStyleSheet(QStringLiteral("QPushButton[buttonStyle=\"prominent\"]:focus, "
                                 "QPushButton[buttonStyle=\"bordered\"]:focus"
                                 " { border: 2px solid %1; padding: 7px 11px; }")
                      .arg(cssColor(theme_.palette().textPrimary)));
}

void HostEditorView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_) return;
    shown_ = true;
    model_->reloadLists();
}

void HostEditorView::done(int result) {
    model_->close();
    QDialog::done(result);
}

}  // namespace orrindel
