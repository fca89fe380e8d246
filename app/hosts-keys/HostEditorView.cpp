/*
 * Builds the host editor sheet and keeps its widgets in step with a HostEditorModel. An edit goes
 * from a widget's signal to a model setter; the model's changed signal then comes back, and the
 * refresh functions redraw from fields(). refreshRows has to follow the refreshes that show or
 * hide things, because it sets the tab order and measures the sheet's height. Key and rule sheets
 * answer through guarded pointers, since an answer can come after this sheet is gone. The
 * connection test runs apart from the sheet and reports back only if the sheet still exists.
 */
#include <app/hosts-keys/HostEditorView.hpp>

#include <app/forwarding/ForwardingRuleEditor.hpp>
#include <app/hosts-keys/GenerateKeySheet.hpp>
#include <app/hosts-keys/KeyFormSheet.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/ManagerPaneParts.hpp>
#include <app/ui/PasswordBytes.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <tuple>

namespace orrindel {

namespace {

// Also the width refreshRows measures the height for, so wrapped notes are counted at the width
// the sheet really has.
constexpr int sheetWidth = 440;
constexpr int rowGap = 16;
constexpr int pairGap = 12;
constexpr int portWidth = 70;
constexpr int commandsHeight = 56;
constexpr int calloutPixels = 14;
constexpr int inlineLoginGap = 8;
constexpr int captionGap = 4;
constexpr int ruleGap = 8;
constexpr int boltSize = 10;
constexpr qreal fieldRadius = 8;

// Compares through tuples of references, so no record is copied. A field left out here would let
// refreshRules keep a row that shows an old value.
bool sameRule(const ForwardingRuleRecord& a, const ForwardingRuleRecord& b) {
    return std::tie(a.id, a.hostId, a.type, a.bindAddr, a.bindPort, a.destAddr, a.destPort, a.enabled, a.createdAt,
                    a.updatedAt) == std::tie(b.id, b.hostId, b.type, b.bindAddr, b.bindPort, b.destAddr, b.destPort,
                                             b.enabled, b.createdAt, b.updatedAt);
}

// Passing both ends makes lists of different length unequal instead of reading past the shorter
// one. Order counts: the same rules rearranged are a change.
bool sameRules(const std::vector<ForwardingRuleRecord>& a, const std::vector<ForwardingRuleRecord>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRule);
}

// The position in this table is the segment's index: buildLoginSection names the segments in this
// order, a click looks the method up by index, and refreshLogin searches back from the method to
// its index. The names go through fromLatin1, so they must stay within Latin-1.
constexpr std::array<std::pair<AuthMethod, const char*>, 3> methods{{
    {AuthMethod::password, "Password"},
    {AuthMethod::key, "Key"},
    {AuthMethod::prompt, "Ask each time"},
}};

// The Type picker is filled in this order and its handler indexes this table with the chosen row,
// so the picker must not be sorted or given rows of its own.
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

// Sized for eight characters instead of the longest entry, so a long host or key name does not
// push the sheet wider.
QComboBox* picker() {
    auto* box = new QComboBox;
    box->setFrame(false);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

QVBoxLayout* column(QWidget* holder, int spacing) {
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Wrapping makes the label's height depend on its width, which is why refreshRows prefers
// heightForWidth to the plain size hint.
QLabel* note(const QString& text, const QString& tone) {
    QLabel* label = styledLabel(text, tone, QStringLiteral("footnote"));
    label->setWordWrap(true);
    return label;
}

// One option of a picker; an empty id stands for "none".
struct PickerEntry {
    QString text;
    QString id;
    // Both members count, so a renamed key or host refills the picker although its id stayed the
    // same.
    bool operator==(const PickerEntry&) const = default;
};

// Shows the entries (refilled only when they changed, so an open list is
// left alone) with `chosen` selected: the "none" entry when it is absent,
// no entry at all when it names none of them.
void showEntries(QComboBox* box, const std::vector<PickerEntry>& entries, const std::optional<std::string>& chosen) {
    // The count is compared first, so the loop cannot index past the end of the entries.
    bool same = box->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < box->count(); ++i) {
        same = PickerEntry{box->itemText(i), box->itemData(i).toString()} == entries[static_cast<std::size_t>(i)];
    }
    if (!same) {
        // Clearing and refilling move the current index by themselves; blocking keeps those steps
        // from being signalled.
        const QSignalBlocker quiet(box);
        box->clear();
        for (const PickerEntry& entry : entries) box->addItem(entry.text, entry.id);
    }
    const QString wanted = chosen ? qText(*chosen) : QString();
    // -1 means no selection. A picker without a "none" entry, such as the key picker, ends up
    // there when nothing is chosen.
    int index = -1;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).toString() == wanted) index = i;
    }
    // A refill leaves the first entry selected, so the index may need putting right even when the
    // chosen id did not change.
    if (box->currentIndex() != index) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    }
}

// The reverse of showEntries: the empty id of a "none" entry becomes no value. An index of -1 has
// no data and gives the same.
std::optional<std::string> chosenID(const QComboBox* box, int index) {
    const QString id = box->itemData(index).toString();
    if (id.isEmpty()) return std::nullopt;
    return id.toStdString();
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
        // An item is a nested layout, a widget or a spacer, and a spacer matches neither branch.
        // Widgets placed outside a layout, such as RefusedOutline, are not reached.
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) {
            collectInReadingOrder(inner, out);
        } else if (QWidget* widget = item->widget()) {
            // Tests the Tab bit, so a click-only widget is left out while Qt::StrongFocus passes.
            // A widget with a focus proxy is skipped because the proxy takes the focus for it; its
            // inner layout is still walked and can yield the proxy.
            if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr) out.append(widget);
            if (widget->layout() != nullptr) collectInReadingOrder(widget->layout(), out);
        }
    }
}

// The danger outline over a field box whose text the form refuses: drawn
// over the box's own outline, letting every click through to the field.
class RefusedOutline final : public QWidget {
public:
    // As a child of the box the outline moves and dies with it. It sits in no layout, so it starts
    // at the box's size and then follows it through the event filter.
    RefusedOutline(QWidget* box, ThemeManager& theme) : QWidget(box), theme_(theme) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        box->installEventFilter(this);
        setGeometry(box->rect());
        connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter only watches: returning false lets the box handle its own resize as usual.
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainterPath shape;
        // The pen is 1.5 wide and centred on the path, so an inset of half that keeps the whole
        // stroke inside the widget. At a width of 70 the path runs from 0.75 to 69.25 and the
        // stroke covers 0 to 70.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), fieldRadius, fieldRadius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(shape, QPen(theme_.palette().dangerText, 1.5));
    }

private:
    ThemeManager& theme_;
};

}  // namespace

// The widgets are built first because the refresh functions use them. The signals are connected
// next, and then the refreshes run once by hand, as no change has been signalled yet. The model is
// a child of the sheet and dies with it, which is why callbacks handed to other sheets hold it
// through QPointer.
HostEditorView::HostEditorView(VaultDatabase database, HostEditorInputs inputs, std::function<void()> onSaved,
                               ThemeManager& theme, QWidget* parent, KeySheetServices keyServices)
    : QDialog(parent),
      theme_(theme),
      keyServices_(std::move(keyServices)),
      model_(new HostEditorModel(std::move(database), std::move(inputs), std::move(onSaved), this)) {
    const QString title = model_->isNew() ? QStringLiteral("New host") : QStringLiteral("Edit host");
    setWindowTitle(title);
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, rowGap);
    QHBoxLayout* header = sheetHeader(*this, title, theme_);
    // Relies on sheetHeader putting the title label first in its row; another kind of widget there
    // would leave title_ null.
    title_ = qobject_cast<QLabel*>(header->itemAt(0)->widget());
    layout->addLayout(header);

    buildForm(theme);
    layout->addWidget(form_);

    error_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    error_->setWordWrap(true);
    // Hidden, the line takes no room in the layout until refreshSaving has an error to show.
    error_->hide();
    layout->addWidget(error_);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"),
                                                    model_->isNew() ? QStringLiteral("Add host") : QStringLiteral("Save"));
    cancel_ = buttons.dismiss;
    primary_ = buttons.primary;
    // The click goes straight to the model, which ignores it when the form cannot be saved or a
    // save is running, so this does not depend on the button's enabled state.
    connect(primary_, &QPushButton::clicked, model_, &HostEditorModel::save);
    layout->addLayout(buttons.layout);

    // One change can touch several parts: adopting a key sets the method, the key list and the
    // chosen key together. So everything is redrawn, and refreshRows comes after the refreshes
    // that show and hide rows because it measures the result.
    connect(model_, &HostEditorModel::changed, this, [this] {
        refreshPort();
        refreshLogin();
        refreshJumpHost();
        refreshRules();
        refreshTest();
        refreshRows();
        refreshButtons();
    });
    connect(model_, &HostEditorModel::savingChanged, this, &HostEditorView::refreshSaving);
    // accept leads to done, which closes the model before the dialog finishes.
    connect(model_, &HostEditorModel::saveSucceeded, this, &QDialog::accept);
    connect(&theme_, &ThemeManager::currentChanged, this, [this] {
        applyTheme();
        // The bolt is drawn in the theme's colour.
        shownRules_.clear();
        refreshRules();
        refreshTest();
        refreshRows();
    });

    // refreshTest is not in this list because buildTestSection has already run it.
    applyTheme();
    refreshPort();
    refreshLogin();
    refreshJumpHost();
    refreshRules();
    refreshRows();
    refreshButtons();
    label_->setFocus(Qt::OtherFocusReason);
}

// Label, address, port and commands get their text once, here, and from then on only report what
// is typed. The refresh functions do not write them back, which leaves the cursor where it is.
void HostEditorView::buildForm(ThemeManager& theme) {
    const HostEditorFields& fields = model_->fields();
    form_ = new QWidget;
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(rowGap);

    label_ = plainField(QStringLiteral("web-prod"));
    label_->setText(qText(fields.label));
    // textEdited fires for the user's typing and not for setText, so seeding a field does not
    // count as an edit.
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
        // The item just added is the last one, so its index is count() - 1; for Telnet, the second
        // kind, that is 1.
        if (kind == fields.connType) type_->setCurrentIndex(type_->count() - 1);
    }
    // activated reports only a choice made by the user, so selecting the seeded entry in code
    // leaves the model alone.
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
    // The error line sits under the address and port with a narrow gap of its own. Hiding
    // addressRow_ takes the fields and the error away together.
    QVBoxLayout* addressColumn = column(addressRow_, captionGap);
    QHBoxLayout* addressAndPort = pairRow();
    addressColumn->addLayout(addressAndPort);
    addressAndPort->addWidget(new LabeledField(QStringLiteral("Address"), address_, theme), 1);
    auto* portField = new LabeledField(QStringLiteral("Port"), port_, theme);
    portOutline_ = new RefusedOutline(portField->box(), theme);
    addressAndPort->addWidget(portField, 0);
    portError_ = styledLabel(QString::fromLatin1(portRangeText.data(), static_cast<qsizetype>(portRangeText.size())),
                             QStringLiteral("danger"), QStringLiteral("footnote"));
    portError_->setAlignment(Qt::AlignRight);
    portError_->hide();
    addressColumn->addWidget(portError_);
    form->addWidget(addressRow_);

    // Makes an empty holder that fixes a section's place in the form. The build functions fill it
    // later through section(), which casts this layout back to QVBoxLayout, so its type must not
    // change.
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
    buildLoginSection();
    buildJumpHostSection();
    buildForwardingSection();

    commands_ = new PlainTextEditor(qText(fields.initialCommands), PlainTextEditor::InitialFocus::leave);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(calloutPixels);
    commands_->setFont(mono);
    commands_->setFixedHeight(commandsHeight);
    connect(commands_, &PlainTextEditor::textEdited, model_,
            [this](const QString& text) { model_->setInitialCommands(text.toStdString()); });
    commandsRow_ = new LabeledField(QStringLiteral("Run after login"), commands_, theme);
    form->addWidget(commandsRow_);

    // Added after the commands so that the test row comes last; buildTestSection needs the holder
    // to exist already.
    addSection(Section::test);
    buildTestSection();
}

// Builds both faces of the login, the inline form and the saved-login picker, without values.
// refreshLogin fills them and shows one of them, so switching needs no rebuilding.
void HostEditorView::buildLoginSection() {
    QVBoxLayout* login = section(Section::login);

    inlineLogin_ = new QWidget;
    QVBoxLayout* inlineColumn = column(inlineLogin_, inlineLoginGap);
    auto* methodBox = new QVBoxLayout;
    methodBox->setSpacing(captionGap);
    methodBox->addWidget(styledLabel(QStringLiteral("Authentication"), QStringLiteral("muted"), QStringLiteral("caption")));
    QStringList methodNames;
    for (const auto& [method, name] : methods) methodNames << QString::fromLatin1(name);
    method_ = new SegmentedControl(methodNames, theme_);
    method_->setAccessibleName(QStringLiteral("Authentication"));
    connect(method_, &SegmentedControl::currentChanged, model_, [this](int index) {
        model_->setMethod(methods[static_cast<std::size_t>(index)].first);
    });
    methodBox->addWidget(method_);
    inlineColumn->addLayout(methodBox);

    username_ = plainField(QStringLiteral("root"));
    connect(username_, &QLineEdit::textEdited, model_,
            [this](const QString& text) { model_->setUsername(text.toStdString()); });
    usernameRow_ = new LabeledField(QStringLiteral("Username"), username_, theme_);
    inlineColumn->addWidget(usernameRow_);

    password_ = new RevealableSecureField(QStringLiteral("password"), theme_);
    // Unlike the other texts, this one goes to the model as a SecretText and not as a plain
    // std::string.
    connect(password_, &RevealableSecureField::textChanged, model_,
            [this](const QString& text) { model_->setPassword(secretText(text)); });
    passwordRow_ = new LabeledField(QStringLiteral("Password"), password_, theme_);
    inlineColumn->addWidget(passwordRow_);

    keyRow_ = new QWidget;
    QVBoxLayout* keyColumn = column(keyRow_, captionGap);
    keyPicker_ = picker();
    connect(keyPicker_, &QComboBox::activated, model_,
            [this](int index) { model_->setAuthKeyID(chosenID(keyPicker_, index)); });
    keyField_ = new LabeledField(QStringLiteral("Key"), keyPicker_, theme_);
    generateKey_ = linkButton(QStringLiteral("Generate\u2026"));
    importKey_ = linkButton(QStringLiteral("Import\u2026"));
    // The links belong to the title row, so they stay usable while the picker's box is hidden for
    // want of keys.
    keyField_->addTitleAccessory(generateKey_);
    keyField_->addTitleAccessory(importKey_);
    connect(generateKey_, &QPushButton::clicked, this, &HostEditorView::openGenerateKey);
    connect(importKey_, &QPushButton::clicked, this, &HostEditorView::openImportKey);
    keyColumn->addWidget(keyField_);
    noKeysNote_ = note(QStringLiteral("No keys yet \u2014 generate or import one above."), QStringLiteral("muted"));
    keyColumn->addWidget(noKeysNote_);
    inlineColumn->addWidget(keyRow_);

    promptNote_ = note(QStringLiteral("You'll be asked for a username and credentials each time you connect."),
                       QStringLiteral("muted"));
    inlineColumn->addWidget(promptNote_);
    reuseLogin_ = linkButton(QStringLiteral("Reuse a saved login instead"));
    connect(reuseLogin_, &QPushButton::clicked, model_, [this] { model_->setAuthMode(AuthMode::saved); });
    inlineColumn->addWidget(reuseLogin_, 0, Qt::AlignLeft);
    login->addWidget(inlineLogin_);

    savedLogin_ = new QWidget;
    QVBoxLayout* savedColumn = column(savedLogin_, captionGap);
    savedPicker_ = picker();
    connect(savedPicker_, &QComboBox::activated, model_,
            [this](int index) { model_->setIdentityID(chosenID(savedPicker_, index)); });
    auto* savedField = new LabeledField(QStringLiteral("Saved login"), savedPicker_, theme_);
    setUpLogin_ = linkButton(QStringLiteral("Set up a login here instead"));
    connect(setUpLogin_, &QPushButton::clicked, model_, [this] { model_->setAuthMode(AuthMode::inlineLogin); });
    savedField->addTitleAccessory(setUpLogin_);
    savedColumn->addWidget(savedField);
    login->addWidget(savedLogin_);
}

// Writes the model's login into both faces, the hidden one too, so either is current when it is
// shown. The rows inside the inline face depend on the method alone, since hiding the face hides
// them as well.
void HostEditorView::refreshLogin() {
    const HostEditorFields& fields = model_->fields();
    const bool saved = fields.authMode == AuthMode::saved;
    // The button that switched the face goes away with it: the focus goes
    // to the button that switches back.
    const bool moveFocus = (saved && focusWidget() == reuseLogin_) || (!saved && focusWidget() == setUpLogin_);
    // Comes after moveFocus is worked out, because hiding a focused button already sends the focus
    // elsewhere.
    inlineLogin_->setVisible(!saved);
    savedLogin_->setVisible(saved);
    if (moveFocus) (saved ? setUpLogin_ : reuseLogin_)->setFocus(Qt::OtherFocusReason);

    for (std::size_t i = 0; i < methods.size(); ++i) {
        if (methods[i].first == fields.method) method_->setCurrentIndex(static_cast<int>(i));
    }
    // setText puts the cursor at the end, so it is skipped while the text matches. Without the
    // check, typing in the middle of a name would throw the cursor to its end.
    if (username_->text().toStdString() != fields.username) username_->setText(qText(fields.username));
    password_->setSecret(fields.password.view());
    usernameRow_->setVisible(fields.method != AuthMethod::prompt);
    passwordRow_->setVisible(fields.method == AuthMethod::password);
    keyRow_->setVisible(fields.method == AuthMethod::key);
    promptNote_->setVisible(fields.method == AuthMethod::prompt);
    // With no saved logins there is nothing to switch to, so the link stays hidden.
    reuseLogin_->setVisible(!fields.identities.empty());

    std::vector<PickerEntry> keys;
    for (const KeyRecord& key : fields.keys) keys.push_back({qText(key.name), qText(key.id)});
    showEntries(keyPicker_, keys, fields.authKeyID);
    // Only the picker's box goes when there are no keys; the note takes its place and points to
    // the links in the title.
    keyField_->box()->setVisible(!keys.empty());
    noKeysNote_->setVisible(keys.empty());

    // The leading entry has an empty id, so picking it clears identityID by way of chosenID.
    std::vector<PickerEntry> logins{{QStringLiteral("Choose\u2026"), {}}};
    for (const IdentityRecord& identity : fields.identities) {
        logins.push_back({qText(identity.label) + QStringLiteral(" \u00b7 ") + qText(identity.username), qText(identity.id)});
    }
    showEntries(savedPicker_, logins, fields.identityID);
}

ForwardingRuleEditor* HostEditorView::ruleEditor() const { return ruleSheet_.data(); }
GenerateKeySheet* HostEditorView::generateKeySheet() const { return generateSheet_.data(); }
KeyFormSheet* HostEditorView::importKeySheet() const { return importSheet_.data(); }

// The rule sheet counts as well. Each function that opens a sheet asks this first, so those calls
// put up one child sheet at a time.
bool HostEditorView::keySheetOpen() const { return generateSheet_ || importSheet_ || ruleSheet_; }

// The key a sheet stored is chosen here, and the window reloads its lists,
// also when this sheet closed meanwhile.
std::function<void(const KeyRecord&)> HostEditorView::keyAdopter() {
    // Captures a copy of onKeyStored_ and a guarded pointer to the model, not the view, because
    // the view may be gone when the key arrives. The window is told first, whether or not there is
    // still a model to adopt the key.
    return [model = QPointer<HostEditorModel>(model_), onKeyStored = onKeyStored_](const KeyRecord& key) {
        if (onKeyStored) onKeyStored();
        if (model) model->adoptSavedKey(key);
    };
}

void HostEditorView::openGenerateKey() {
    if (keySheetOpen()) return;
    auto* sheet = new GenerateKeySheet(model_->database(), keyAdopter(), theme_, this);
    // Deletion on close empties generateSheet_, so keySheetOpen turns false and another sheet can
    // be opened.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    generateSheet_ = sheet;
    sheet->open();
}

void HostEditorView::openImportKey() {
    if (keySheetOpen()) return;
    auto* sheet =
        new KeyFormSheet(model_->database(), std::nullopt, {}, {}, keyAdopter(), theme_, keyServices_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    importSheet_ = sheet;
    sheet->open();
}

void HostEditorView::buildJumpHostSection() {
    QVBoxLayout* jump = section(Section::jumpHost);
    jump->setSpacing(captionGap);
    jumpPicker_ = picker();
    connect(jumpPicker_, &QComboBox::activated, model_,
            [this](int index) { model_->setJumpHostID(chosenID(jumpPicker_, index)); });
    jump->addWidget(new LabeledField(QStringLiteral("Jump host (ProxyJump)"), jumpPicker_, theme_));
    noJumpNote_ = note(QStringLiteral("Add another SSH host first to use it as a jump host."), QStringLiteral("faint"));
    jump->addWidget(noJumpNote_);
}

void HostEditorView::refreshJumpHost() {
    // Passing the subject's record id keeps the edited host from being offered as its own jump
    // host.
    const std::vector<HostRecord> candidates = jumpHostCandidates(model_->hosts(), model_->subject().recordID);
    std::vector<PickerEntry> entries{{QStringLiteral("None (connect directly)"), {}}};
    for (const HostRecord& host : candidates) entries.push_back({hostPickerRowText(host), qText(host.id)});
    // An id that names no candidate shows as no choice and is kept.
    showEntries(jumpPicker_, entries, model_->fields().jumpHostID);
    // Goes by the candidates and not the entries: the picker has its "None" entry even when there
    // is no other SSH host.
    noJumpNote_->setVisible(candidates.empty());
}

void HostEditorView::buildForwardingSection() {
    QVBoxLayout* forwarding = section(Section::forwarding);
    forwarding->setSpacing(captionGap);
    auto* header = new QHBoxLayout;
    header->addWidget(styledLabel(QStringLiteral("Port forwarding"), QStringLiteral("muted"), QStringLiteral("caption")));
    header->addStretch(1);
    addRule_ = linkButton(QStringLiteral("Add rule\u2026"));
    connect(addRule_, &QPushButton::clicked, this, &HostEditorView::addRule);
    header->addWidget(addRule_);
    forwarding->addLayout(header);
    rulesList_ = new QWidget;
    // Gives the list its layout now, because refreshRules adds rows to rulesList_->layout() and
    // does not create one.
    column(rulesList_, captionGap);
    forwarding->addWidget(rulesList_);
    noRulesNote_ = note(QStringLiteral("No tunnels. Add -L / -R / -D rules to open on connect."), QStringLiteral("faint"));
    forwarding->addWidget(noRulesNote_);
}

// Rebuilds all rows when the rules differ from shownRules_, the copy of what the rows show, and
// otherwise leaves them alone, so an edit elsewhere in the form does not disturb them. Emptying
// shownRules_ while there are rules forces a rebuild, which is how a theme change recolours the
// bolts.
void HostEditorView::refreshRules() {
    const std::vector<ForwardingRuleRecord>& rules = model_->fields().rules;
    noRulesNote_->setVisible(rules.empty());
    if (sameRules(rules, shownRules_) && ruleRows_.size() == rules.size()) return;

    // The focus stays on the row it was in, or the nearest one left.
    std::optional<std::size_t> focusedRow;
    for (std::size_t i = 0; i < ruleRows_.size(); ++i) {
        if (ruleRows_[i].row->isAncestorOf(focusWidget())) focusedRow = i;
    }
    const bool focusOnRemove = focusedRow && focusWidget() == ruleRows_[*focusedRow].remove;
    // Parks the focus on a button that survives the rebuild. If no rule is left, it stays there.
    if (focusedRow) addRule_->setFocus(Qt::OtherFocusReason);
    // A row's own button may be the one running this: the rows go later.
    for (const RuleRow& row : ruleRows_) {
        // Hidden and taken out of the layout at once, because deleteLater acts only when control
        // is back in the event loop and refreshRows may measure the height before that.
        row.row->hide();
        rulesList_->layout()->removeWidget(row.row);
        row.row->deleteLater();
    }
    ruleRows_.clear();

    const Palette& palette = theme_.palette();
    QLayout* list = rulesList_->layout();
    for (const ForwardingRuleRecord& rule : rules) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(ruleGap);
        const auto raw = rawValue(rule.type);
        auto* badge = new CapsuleLabel(
            QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())).toUpper(), theme_,
            CapsuleLabel::Look::accent);
        line->addWidget(badge);
        QLabel* summary = styledLabel(qText(ruleSummary(rule)), QStringLiteral("secondary"), {});
        summary->setFont(monospacedCaptionFont());
        line->addWidget(summary, 1);
        auto* bolt = new QLabel;
        bolt->setPixmap(symbolPixmap(QStringLiteral("bolt.fill"), boltSize, palette.connected, devicePixelRatioF()));
        bolt->setAccessibleName(QStringLiteral("Enabled"));
        bolt->setVisible(rule.enabled);
        line->addWidget(bolt);
        auto* edit = new SymbolButton(QStringLiteral("pencil"), QStringLiteral("Edit rule"), theme_);
        // Holds the id instead of the record and looks it up at the click, so the sheet opens with
        // the rule as the model has it then. An id that is no longer listed does nothing.
        connect(edit, &QPushButton::clicked, this, [this, id = rule.id] {
            for (const ForwardingRuleRecord& listed : model_->fields().rules) {
                if (listed.id == id) return editRule(listed);
            }
        });
        line->addWidget(edit);
        auto* remove = new SymbolButton(QStringLiteral("trash"), QStringLiteral("Delete rule"), theme_);
        connect(remove, &QPushButton::clicked, this, [this, id = rule.id] { deleteRule(id); });
        line->addWidget(remove);
        list->addWidget(row);
        // Shown now, not on the next turn of the loop: the height is
        // measured right after.
        row->show();
        ruleRows_.push_back({row, badge, summary, bolt, edit, remove});
    }
    // Set together with ruleRows_, because the next call compares against it to decide whether the
    // rows can stay.
    shownRules_ = rules;
    if (focusedRow && !ruleRows_.empty()) {
        // If the last of three rows is deleted, focusedRow is 2 and two rows remain, so min(2, 1)
        // picks the new last row. If the first is deleted, 0 stays valid and is now the rule that
        // followed it.
        const RuleRow& row = ruleRows_[std::min(*focusedRow, ruleRows_.size() - 1)];
        (focusOnRemove ? row.remove : row.edit)->setFocus(Qt::OtherFocusReason);
    }
}

// Removes no widget itself; it relies on the model's changed signal to bring refreshRules round.
void HostEditorView::deleteRule(const std::string& ruleID) { model_->deleteRule(ruleID); }

// The blank rule is not in the model's list yet. It joins only when the rule sheet saves it, so
// cancelling leaves nothing behind.
void HostEditorView::addRule() { editRule(blankRule(model_->subject().recordID)); }

void HostEditorView::editRule(const ForwardingRuleRecord& rule) {
    if (keySheetOpen()) return;
    // The model's list is keyed by rule id, so an edited rule replaces its old entry and one from
    // addRule is appended. The pointer is checked because the model may be gone by then.
    auto onSave = [model = QPointer<HostEditorModel>(model_)](const ForwardingRuleRecord& saved) {
        if (model) model->upsertRule(saved);
    };
    // No host list: the rule stays on this host.
    auto* sheet = new ForwardingRuleEditor(rule, model_->subject().recordID, {}, std::move(onSave), theme_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    ruleSheet_ = sheet;
    sheet->open();
}

void HostEditorView::buildTestSection() {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    testButton_ = styledButton(QStringLiteral("Test Connection"), QStringLiteral("bordered"));
    // Push buttons in a dialog are auto-default, so Enter could otherwise start a test.
    testButton_->setAutoDefault(false);
    connect(testButton_, &QPushButton::clicked, this, &HostEditorView::runTest);
    testSpinner_ = new BusySpinner;
    testSpinner_->hide();
    testResultIcon_ = new QLabel;
    testResultText_ = styledLabel({}, {}, QStringLiteral("caption"));
    testHint_ = styledLabel(QStringLiteral("Set a saved password or key to test."), QStringLiteral("faint"),
                            QStringLiteral("caption"));
    row->addWidget(testButton_);
    row->addWidget(testSpinner_);
    row->addWidget(testResultIcon_);
    row->addWidget(testResultText_);
    row->addWidget(testHint_);
    row->addStretch(1);
    section(Section::test)->addLayout(row);
    refreshTest();
}

// Shows the spinner in place of the button while a test runs, and beside them either the last
// result or, when no test is possible, the hint saying why. It is called on each model change, so
// the button follows the form as it is typed.
void HostEditorView::refreshTest() {
    // Does nothing until buildTestSection has made the row's widgets.
    if (testButton_ == nullptr) return;
    const bool testable = makeTestInput().has_value();
    // The spinner stands in for the button while a test runs; the keyboard
    // moves on to the form rather than getting lost.
    if (testing_ && testButton_->hasFocus()) focusNextChild();
    testButton_->setVisible(!testing_);
    testSpinner_->setVisible(testing_);
    testButton_->setEnabled(!testing_ && testable);
    const std::string_view hint = untestableHint(model_->fields());
    setPlainText(*testHint_, QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size())));
    // A result takes the hint's place, even if the form has become untestable since.
    testHint_->setVisible(!testResult_ && !testable);
    testResultIcon_->setVisible(testResult_.has_value());
    testResultText_->setVisible(testResult_.has_value());
    if (testResult_) {
        const Palette& palette = theme_.palette();
        const bool ok = testResult_->kind == HostTestResult::Kind::ok;
        // The colour is fixed into both the icon and the text's style sheet, so the theme handler
        // has to run refreshTest again.
        const QColor colour = ok ? palette.connected : palette.dangerText;
        testResultIcon_->setPixmap(symbolPixmap(ok ? QStringLiteral("checkmark.circle.fill")
                                                   : QStringLiteral("xmark.circle.fill"),
                                                12, colour, testResultIcon_->devicePixelRatioF()));
        setPlainText(*testResultText_, QString::fromStdString(testResult_->text));
        testResultText_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour)));
    }
}

void HostEditorView::runTest() {
    // Built from the form at the click and then moved into the coroutine, so the test gets these
    // values and not later edits.
    std::optional<HostTestInput> input = makeTestInput();
    // Nothing starts without input, during another test, or when no test function has been set.
    if (!input || testing_ || !testConnection_) return;
    testing_ = true;
    // The old result goes before refreshTest, or it would stand beside the spinner of the new
    // test.
    testResult_.reset();
    refreshTest();
    // Not owned by the sheet: the test runs to its end (and disconnects)
    // when the sheet closes, and its result then goes nowhere.
    spawnOnGui(awaitTest(QPointer<HostEditorView>(this), testConnection_, std::move(*input)));
}

// Takes its arguments by value: a coroutine keeps its parameters in its own frame, while a
// reference or a plain view pointer could dangle across the co_await.
asio::awaitable<void> HostEditorView::awaitTest(QPointer<HostEditorView> view, TestConnection test,
                                                HostTestInput input) {
    HostTestResult result = co_await test(std::move(input));
    // The sheet may have gone during the wait, so the pointer is checked here, before a member is
    // touched.
    if (!view) co_return;
    view->testResult_ = std::move(result);
    view->testing_ = false;
    view->refreshTest();
}

// The cast is unchecked and holds because addSection gives each holder a QVBoxLayout. The section
// must have been added first.
QVBoxLayout* HostEditorView::section(Section which) const {
    return static_cast<QVBoxLayout*>(sections_[static_cast<int>(which)]->layout());
}

void HostEditorView::fillVaultPicker() {
    vault_->clear();
    const std::string& chosen = model_->fields().vaultID;
    // QComboBox selects the first item added to an empty box by itself. The index is therefore set
    // at the end even when it is -1; otherwise the form would show a vault the model does not
    // hold.
    int current = -1;
    for (const VaultRecord& vault : model_->vaults()) {
        vault_->addItem(qText(vault.name), qText(vault.id));
        if (vault.id == chosen) current = vault_->count() - 1;
    }
    // An id that names no vault shows as no choice, and stays the model's.
    vault_->setCurrentIndex(current);
}

// A refused port shows as an outline, as a line under the field and as the field's description for
// screen readers. All three follow portRefused, which is false for a local shell, so they clear
// when the port is hidden.
void HostEditorView::refreshPort() {
    const bool refused = portRefused(model_->fields());
    portOutline_->setVisible(refused);
    // Raised so that it paints above the box's other children.
    if (refused) portOutline_->raise();
    portError_->setVisible(refused);
    port_->setAccessibleDescription(refused ? portError_->text() : QString());
}

// Shows the rows this kind of host has, then chains the Tab order, then fits the height, which
// depends on what is visible by then.
void HostEditorView::refreshRows() {
    const ConnType kind = model_->fields().connType;
    const bool ssh = kind == ConnType::ssh;
    addressRow_->setVisible(kind != ConnType::localshell);
    commandsRow_->setVisible(ssh);
    // Login, jump host, forwarding and test are for SSH only. A section with nothing in it is
    // hidden too, so it leaves no gap in the form.
    for (QWidget* holder : sections_) holder->setVisible(ssh && holder->layout()->count() > 0);

    QList<QWidget*> order;
    collectInReadingOrder(layout(), order);
    // setTabOrder links two widgets at a time, so A, B, C is chained as A to B and then B to C.
    // Rule rows are made anew on a rebuild, and a new widget starts at the end of the chain, so
    // the order has to be set again.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // Measured now, not on the next layout pass: the cached size hints of
    // the form go first.
    for (QLayout* inner : findChildren<QLayout*>()) inner->invalidate();
    form_->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    // A fixed height makes the sheet grow and shrink with its rows. With wrapped text the height
    // must be asked for at sheetWidth, as the plain hint may assume another width.
    setFixedHeight(hasHeightForWidth() ? heightForWidth(sheetWidth) : sizeHint().height());
}

// Called for changed as well as savingChanged, since either can alter one of the two conditions.
void HostEditorView::refreshButtons() { primary_->setEnabled(model_->canSave() && !model_->saving()); }

void HostEditorView::refreshSaving() {
    const bool busy = model_->saving();
    // Disabling the form takes the focus away from a field in it, so the focused widget is noted
    // first. A focus outside this sheet is not recorded.
    if (busy) {
        QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && isAncestorOf(focused)) focusBeforeSave_ = focused;
    }
    form_->setEnabled(!busy);
    refreshButtons();
    // Comes after the form and the save button have been updated, because a disabled widget cannot
    // take the focus.
    if (!busy && focusBeforeSave_) {
        focusBeforeSave_->setFocus(Qt::OtherFocusReason);
        focusBeforeSave_.clear();
    }
    // Read at the start and at the end of a save; an empty text hides the line.
    error_->setText(model_->errorText());
    error_->setVisible(!model_->errorText().isEmpty());
    // Showing or hiding the error line changes the height, so the sheet is measured again.
    refreshRows();
}

// The application's button styles draw no focus; the sheet rings the
// focused button itself.
void HostEditorView::applyTheme() {
    // The colour is written into the style sheet as text, so the theme handler has to call this
    // again after a change of theme.
    setStyleSheet(QStringLiteral("QPushButton[buttonStyle=\"prominent\"]:focus, "
                                 "QPushButton[buttonStyle=\"bordered\"]:focus"
                                 " { border: 2px solid %1; padding: 7px 11px; }")
                      .arg(cssColor(theme_.palette().textPrimary)));
}

void HostEditorView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing reloads. The reload reads this host's rules again, and by a later
    // showing the user may have edited them.
    if (shown_) return;
    shown_ = true;
    model_->reloadLists();
}

// accept and reject both end here, so one place covers saving, cancelling and closing the window.
// The model is closed first, so that answers still on their way are dropped.
void HostEditorView::done(int result) {
    model_->close();
    QDialog::done(result);
}

}  // namespace orrindel
