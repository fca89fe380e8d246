/*
 * Runs the key sheet as one dialog with two views, both built in the constructor: the form, and a
 * result view that stays hidden until a key is stored. generateKey() makes the pair, starts an
 * asynchronous insert and sets busy_, and the insert's handler comes back through finishWrite(),
 * which either reopens the form with an error or passes the pair to showResult(). result_ is set
 * only there, so it marks both that the key is stored and that no second one may be made. closed_
 * is set by done() and makes a late write result leave the widgets alone.
 */
#include <app/hosts-keys/GenerateKeySheet.hpp>

#include <app/hosts-keys/KeyFormCheck.hpp>
#include <app/platform/Clipboard.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Icons.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/ManagerPaneParts.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <VaultCore/Uuid.hpp>

#include <asio/bind_executor.hpp>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTextLayout>
#include <QtMath>
#include <QValidator>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace orrindel {

namespace {

constexpr int sheetWidth = 480;
constexpr int rowGap = 14;
constexpr int resultGap = 10;
constexpr int captionGap = 4;
constexpr int boxPadding = 5;
constexpr int copySymbolSize = 14;

// Indexed by the segment chosen in kind_, so the order must match the labels given to the
// SegmentedControl in buildForm(): 0 is ED25519, 1 is ECDSA P-256.
constexpr SSHKeyGenerator::Kind kinds[] = {SSHKeyGenerator::Kind::ed25519, SSHKeyGenerator::Kind::ecdsaP256};

// A comment becomes part of the public line, one line of authorized_keys:
// line breaks typed or pasted into it are dropped.
class NoLineBreaks final : public QValidator {
public:
    using QValidator::QValidator;

    // Edits the text instead of rejecting it, so the result is always Acceptable. It walks from
    // the end because a removal then shifts only characters already checked. The cursor moves back
    // for each character removed before it: "a\nb" with the cursor at 3 becomes "ab" with the
    // cursor at 2.
    State validate(QString& input, int& position) const override {
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            if (isLineBreak(input[i])) {
                input.remove(i, 1);
                if (i < position) --position;
            }
        }
        return Acceptable;
    }

    // Covers the Unicode breaks too: next line (0x85), the line separator and the paragraph
    // separator.
    static bool isLineBreak(QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    }
};

QLineEdit* plainField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    return field;
}

}  // namespace

// Uses the effective user id. Without a password entry the user part stays empty, so on a machine
// called "box" the result is "@box" rather than, say, "ana@box".
QString defaultKeyComment() {
    QString user;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) {
        user = QString::fromLocal8Bit(entry->pw_name);
    }
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) host = QStringLiteral("localhost");
    return user + QLatin1Char('@') + host;
}

// The theme is kept by reference and must outlive the sheet. Both views have to exist before
// paint() and setBusy() run, since these reach into the spinner, the public line, the copy button
// and the name field without null checks.
GenerateKeySheet::GenerateKeySheet(VaultDatabase database, OnSaved onSaved, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), database_(std::move(database)), onSaved_(std::move(onSaved)), theme_(theme) {
    setWindowTitle(QStringLiteral("Generate key"));
    QVBoxLayout* column = sheetColumn(*this, sheetWidth, rowGap);
    QHBoxLayout* header = sheetHeader(*this, QStringLiteral("Generate key"), theme_);
    // showResult() renames this label later. The cast relies on sheetHeader() putting the title
    // label first in the row; with another widget there title_ would be null.
    title_ = qobject_cast<QLabel*>(header->itemAt(0)->widget());
    column->addLayout(header);

    column->addWidget(buildForm());
    error_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    formButtons_ = new QWidget;
    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Generate"));
    buttons.layout->setContentsMargins(0, 0, 0, 0);
    formButtons_->setLayout(buttons.layout);
    cancel_ = buttons.dismiss;
    generate_ = buttons.primary;
    spinner_ = new BusySpinner;
    spinner_->hide();
    buttons.layout->insertWidget(0, spinner_);
    column->addWidget(formButtons_);

    column->addWidget(buildResultView());
    resultView_->hide();

    connect(generate_, &QPushButton::clicked, this, &GenerateKeySheet::generateKey);
    // Passes the current state back in, only to work out again whether Generate is enabled for the
    // new name. During a write it stays disabled whatever is typed.
    connect(name_, &QLineEdit::textChanged, this, [this] { setBusy(busy_); });
    // Holds the colours that are set by hand here, so it runs once now and again on each theme
    // change.
    const auto paint = [this] {
        const Palette& palette = theme_.palette();
        spinner_->setColor(palette.textMuted);
        // The parent is the publicLineBox frame, because adding the editor to that frame's layout
        // made it the frame's child.
        publicLine_->parentWidget()->setStyleSheet(
            QStringLiteral("QFrame#publicLineBox { background: %1; border: none; border-radius: 8px; }")
                .arg(cssColor(palette.fieldBackground)));
        publicLine_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; }")
                                       .arg(cssColor(palette.teal)));
        paintCopyButton();
    };
    paint();
    connect(&theme_, &ThemeManager::currentChanged, this, paint);

    // Gives Generate its first state: disabled, because the name is still empty and its
    // placeholder does not count as text.
    setBusy(false);
    name_->setFocus(Qt::OtherFocusReason);
}

QWidget* GenerateKeySheet::buildForm() {
    form_ = new QWidget;
    auto* rows = new QVBoxLayout(form_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(rowGap);

    auto* typeBlock = new QVBoxLayout;
    typeBlock->setSpacing(captionGap);
    QLabel* typeCaption = styledLabel(QStringLiteral("Type"), QStringLiteral("muted"), QStringLiteral("caption"));
    typeBlock->addWidget(typeCaption);
    kind_ = new SegmentedControl({QStringLiteral("ED25519"), QStringLiteral("ECDSA P-256")}, theme_);
    kind_->setAccessibleName(QStringLiteral("Type"));
    typeCaption->setBuddy(kind_);
    typeBlock->addWidget(kind_, 0, Qt::AlignLeft);
    rows->addLayout(typeBlock);

    name_ = plainField(QStringLiteral("id_ed25519"));
    rows->addWidget(new LabeledField(QStringLiteral("Name"), name_, theme_));

    comment_ = plainField(QStringLiteral("user@host"));
    // The field owns the validator, so they are destroyed together.
    comment_->setValidator(new NoLineBreaks(comment_));
    comment_->setText(defaultKeyComment());
    rows->addWidget(new LabeledField(QStringLiteral("Comment"), comment_, theme_));
    return form_;
}

QWidget* GenerateKeySheet::buildResultView() {
    resultView_ = new QWidget;
    auto* rows = new QVBoxLayout(resultView_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(resultGap);

    resultText_ = styledLabel({}, QStringLiteral("muted"), QStringLiteral("footnote"));
    resultText_->setWordWrap(true);
    rows->addWidget(resultText_);

    auto* box = new QFrame;
    // The style sheet in the constructor selects the frame by this name; change both together or
    // the box loses its background.
    box->setObjectName(QStringLiteral("publicLineBox"));
    auto* inset = new QVBoxLayout(box);
    // Read-only but selectable, wrapped anywhere (Base64 has no spaces) and
    // as high as its lines; copying a selection gives the text exactly.
    publicLine_ = new PlainTextEditor({}, PlainTextEditor::InitialFocus::leave);
    publicLine_->setEditable(false);
    publicLine_->setFont(monospacedCaptionFont());
    publicLine_->setWordWrapMode(QTextOption::WrapAnywhere);
    // No scroll bars are needed because fitPublicLine() makes the editor as high as its text.
    publicLine_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    publicLine_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the buttons instead of being taken by the editor.
    publicLine_->setTabChangesFocus(true);
    publicLine_->setAccessibleName(QStringLiteral("Public key"));
    // The viewport's size is final once it hears of a resize.
    publicLine_->viewport()->installEventFilter(this);
    // The editor keeps a few points of its own around the text.
    inset->setContentsMargins(boxPadding, boxPadding, boxPadding, boxPadding);
    publicLine_->setProperty("focusRing", true);
    inset->addWidget(publicLine_);
    rows->addWidget(box);

    auto* buttonRow = new QHBoxLayout;
    copy_ = styledButton(QStringLiteral("Copy public key"), QStringLiteral("bordered"));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one then
    // takes Return. showResult() puts the focus on this button, so without this line Return would
    // copy instead of pressing Done.
    copy_->setAutoDefault(false);
    done_ = styledButton(QStringLiteral("Done"), QStringLiteral("prominent"));
    done_->setAutoDefault(false);
    buttonRow->addWidget(copy_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(done_);
    rows->addLayout(buttonRow);

    connect(copy_, &QPushButton::clicked, this, &GenerateKeySheet::copyPublicLine);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    return resultView_;
}

SSHKeyGenerator::Kind GenerateKeySheet::kind() const { return kinds[kind_->currentIndex()]; }

// Asks isHidden(), not isVisible(), so the answer depends on the label's own state and is right
// even while the sheet itself is not on screen.
QString GenerateKeySheet::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// An empty text hides the line. The sheet is resized only when the line appears or disappears.
void GenerateKeySheet::showError(const QString& text) {
    error_->setText(text);
    const bool show = !text.isEmpty();
    if (show == !error_->isHidden()) return;
    error_->setVisible(show);
    adjustSize();
}

// Besides switching the spinner and Generate, this keeps the keyboard focus across a write. The
// focused widget is noted only on the change from idle to busy, before Generate is disabled, since
// Qt moves the focus off a widget that gets disabled. On the way back it regains the focus if it
// can still take it.
void GenerateKeySheet::setBusy(bool busy) {
    if (busy && !busy_) {
        QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && isAncestorOf(focused)) focusBeforeBusy_ = focused;
    }
    busy_ = busy;
    spinner_->setVisible(busy);
    generate_->setEnabled(!busy && !name_->text().isEmpty());
    if (!busy && focusBeforeBusy_) {
        if (focusBeforeBusy_->isEnabled() && focusBeforeBusy_->isVisible()) {
            focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
        }
        focusBeforeBusy_.clear();
    }
}

void GenerateKeySheet::generateKey() {
    // Checked here as well as through the button's state, because the method is public and can be
    // called directly.
    if (busy_ || closed_ || result_ || name_->text().isEmpty()) return;
    showError({});
    GeneratedKey key;
    // Generation runs synchronously, before the sheet turns busy, so a failure only has to show
    // its line and the form stays usable.
    try {
        key = SSHKeyGenerator::generate(kind(), comment_->text().toStdString());
    } catch (const std::exception&) {
        showError(QStringLiteral("Couldn't generate a key."));
        return;
    }

    KeyRecord record;
    record.id = newUuidText();
    record.name = name_->text().toStdString();
    record.type = kind() == SSHKeyGenerator::Kind::ed25519 ? KeyType::ed25519 : KeyType::ecdsaP256;
    // Copied, not moved: the pair itself travels on in the handler and is shown once the write
    // succeeds.
    record.privatePem = key.privatePEM;
    record.publicLine = key.publicLine;
    record.passphrasePolicy = PassphrasePolicy::none;

    setBusy(true);
    // The handler may run after the sheet is destroyed, so it holds a QPointer and its own copy of
    // onSaved. A stored key is reported even if the sheet has been closed or deleted meanwhile;
    // only the view update is skipped. It is mutable so that the key can be moved out.
    auto done = [sheet = QPointer<GenerateKeySheet>(this), onSaved = onSaved_, key = std::move(key)](
                    std::exception_ptr failure, KeyRecord stored) mutable {
        if (!failure && onSaved) onSaved(stored);
        if (sheet) sheet->finishWrite(!failure, std::move(key));
    };
    // Binding the handler to the GUI executor is what lets it touch widgets.
    database_.repository<KeyRecord>().insert(std::move(record), asio::bind_executor(GuiExecutor(), std::move(done)));
}

void GenerateKeySheet::finishWrite(bool written, GeneratedKey key) {
    if (closed_) return;
    if (!written) {
        setBusy(false);
        showError(KeyFormText::saveFailed);
        return;
    }
    // Forgets the noted widget first, or setBusy(false) would give the focus back to a form that
    // showResult() is about to hide.
    focusBeforeBusy_.clear();
    setBusy(false);
    showResult(std::move(key));
}

void GenerateKeySheet::showResult(GeneratedKey key) {
    result_ = std::move(key);
    title_->setText(QStringLiteral("Key generated"));
    setWindowTitle(QStringLiteral("Key generated"));
    resultText_->setText(QStringLiteral("Saved to your vault as \u201C") + name_->text() +
                         QStringLiteral("\u201D. The private key never leaves the vault \u2014 share the public key "
                                        "below with the server admin (add it to the host's authorized_keys)."));
    publicLine_->setText(QString::fromStdString(result_->publicLine));
    fitPublicLine();
    form_->hide();
    formButtons_->hide();
    // The default role moves from Generate to Done, so Return closes the sheet from now on.
    generate_->setDefault(false);
    done_->setDefault(true);
    resultView_->show();
    copy_->setFocus(Qt::OtherFocusReason);
    adjustSize();
}

// Only watches the resize and passes the event on, so the viewport still handles it.
bool GenerateKeySheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == publicLine_->viewport() && event->type() == QEvent::Resize) fitPublicLine();
    return QDialog::eventFilter(watched, event);
}

// Lays the text out a second time with the editor's font and wrap mode and adds up the line
// heights. With an editor 40 high, a viewport 36 high and three lines of 14.5, the margins are 4
// and the text 43.5, so the wanted height is 4 + 44 + 2 = 50.
void GenerateKeySheet::fitPublicLine() {
    // A little narrower than the view, so the count never falls short.
    const int width = publicLine_->viewport()->width() - 4;
    if (width <= 0) return;
    QTextLayout layout(publicLine_->text(), publicLine_->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    qreal textHeight = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        textHeight += line.height();
    }
    layout.endLayout();
    // Measured once laid out: the editor's height beyond its viewport.
    const int margins = publicLine_->height() - publicLine_->viewport()->height();
    if (!publicLine_->isVisible() || publicLine_->viewport()->height() <= 0 || margins < 0) return;
    const int wanted = margins + qCeil(textHeight) + 2;
    // Ends the recursion: setFixedHeight() can resize the viewport, which leads back here through
    // eventFilter().
    if (publicLine_->height() == wanted) return;
    publicLine_->setFixedHeight(wanted);
    adjustSize();
}

// Copies from the stored pair, not from the editor, so the wrapping on screen plays no part.
void GenerateKeySheet::copyPublicLine() {
    if (!result_) return;
    copyPlainText(QString::fromStdString(result_->publicLine));
    copied_ = true;
    paintCopyButton();
}

// Also called on a theme change, so the label and icon are worked out from copied_ each time and
// "Copied" survives the switch.
void GenerateKeySheet::paintCopyButton() {
    const Palette& palette = theme_.palette();
    copy_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy public key"));
    copy_->setIcon(symbolIcon(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), copySymbolSize,
                              palette.textPrimary));
}

// QDialog's accept() and reject() both end here, so closed_ is set however the sheet is dismissed.
// It is never reset: a sheet serves for one showing.
void GenerateKeySheet::done(int result) {
    closed_ = true;
    QDialog::done(result);
}

}  // namespace orrindel
