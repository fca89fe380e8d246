/*
 * Carries an import from a chosen file either to a full replacement of the store or to a merge
 * that is previewed before it is applied. chooseFile reads the envelope in the background,
 * previewOrReplace starts the work for the selected mode, and applyMerge writes the plan that
 * finishPreview stored. The members for file, envelope, plan, mode, error and busy flags hold the
 * state, and refresh derives what is shown from them, so a change of state has to be followed by a
 * refresh. Answers from the background change the sheet only while closed_ is unset.
 */
#include <app/exchange/ImportSheet.hpp>

#include <app/exchange/PassphraseField.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/PasswordBytes.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <vault-format/VaultFormatCodec.hpp>

#include <VaultCore/Timestamps.hpp>

#include <QByteArray>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace orrindel {

namespace {

constexpr int spacing = 14;
constexpr int sectionSpacing = 6;
constexpr int sheetMargin = 20;
constexpr int symbolSize = 14;
// What the file button's padding, border, symbol and gap take from its width.
constexpr int fileButtonChrome = 2 * 12 + 2 + symbolSize + 8;

const QString chooseText = QStringLiteral("Choose a .orrindel file…");
const QString replaceWarning = QStringLiteral(
    "Replace erases the current vault and loads the file's contents in its place. This can't be undone.");
const QString mergeExplanation = QStringLiteral(
    "Merge keeps newer records on both sides and adds anything missing; you'll see a summary before it's applied.");

QString fromUtf8(const std::string& text) {
    // The length is passed along so that a NUL inside the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The first count user-perceived characters of text.
QString leadingCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        // Gives -1 past the end. For "abc" and a count of 5 the boundaries are 1, 2, 3 and then
        // -1, so the whole text comes back. Cutting only at boundaries keeps an accented letter or
        // a joined emoji in one piece.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

QString fileNameOf(const std::filesystem::path& path) {
    // path.string() yields the name's bytes; decodeName is Qt's own conversion for local file
    // names.
    return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
}

QPushButton* segment(const QString& title, const char* position) {
    auto* button = new QPushButton(title);
    button->setCheckable(true);
    // Exclusive among siblings only, so the two segments must share a parent; section() gives them
    // one.
    button->setAutoExclusive(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // a segment.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // Matched by the style sheet in applyTheme, which rounds the outer corners of "first" and
    // "last".
    button->setProperty("segment", QString::fromLatin1(position));
    return button;
}

QWidget* section(QLayout* layout) {
    auto* widget = new QWidget;
    // The wrapper lets refresh show or hide a whole group with one call. Without its own margins
    // the group stays aligned with the rest of the column.
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setLayout(layout);
    return widget;
}

// Readable text on a fill: white, or a near-black where white stands out less.
QColor textOnFill(const QColor& fill) {
    const QColor dark(0x1A, 0x1C, 0x22);
    return contrastRatio(Qt::white, fill) >= contrastRatio(dark, fill) ? QColor(Qt::white) : dark;
}

}  // namespace

QString ImportSheet::errorMessage(const std::exception_ptr& failure) {
    using CodecError = VaultFormatCodec::CodecError;
    try {
        // Needs a real failure, as rethrowing a null pointer is undefined; the callers here test
        // for one first.
        std::rethrow_exception(failure);
    } catch (const CodecError& error) {
        switch (error.kind()) {
        case CodecError::Kind::unsupportedVersion:
            return QStringLiteral("This file needs a newer version (format v%1).").arg(error.version());
        case CodecError::Kind::notOrrindel: return QStringLiteral("That isn't an Orrindel file.");
        case CodecError::Kind::wrongPassphraseOrCorrupt:
            return QStringLiteral("Incorrect passphrase, or the file is corrupt.");
        case CodecError::Kind::malformed: return QStringLiteral("The file is malformed.");
        }
    } catch (...) {
    }
    // Reached by anything that is not a CodecError and by a codec kind without a case above.
    // failureDescription rethrows the same pointer to get its text.
    return QStringLiteral("Import failed: ") + failureDescription(failure);
}

QString ImportSheet::exportedCaption(const VaultEnvelope& envelope) {
    // In an ISO 8601 timestamp the first 19 characters are yyyy-MM-ddTHH:mm:ss, so a fraction or
    // zone is dropped. A shorter text is shown whole.
    QString caption = QStringLiteral("Exported ") + leadingCharacters(fromUtf8(envelope.exportedAt), 19);
    if (envelope.device) caption += QStringLiteral(" · ") + fromUtf8(*envelope.device);
    return caption;
}

std::vector<ImportSheet::CountRow> ImportSheet::countRows(const MergePlan& plan) {
    const auto count = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
    // These three rows stand even at zero, the later ones only when they have something to count.
    // A plan with 2 inserts, no updates, 5 skips and 1 deletion gives four rows: 2, 0, 5 and 1.
    std::vector<CountRow> rows{{QStringLiteral("Add"), count(plan.inserts)},
                               {QStringLiteral("Update"), count(plan.updates)},
                               {QStringLiteral("Unchanged / older (skipped)"), count(plan.skips)}};
    const CountRow optional[] = {{QStringLiteral("Delete (removed remotely)"), count(plan.deletions)},
                                 {QStringLiteral("Repaired references"), count(plan.referentialRepairs)},
                                 {QStringLiteral("Known-host conflicts (local kept)"), count(plan.knownHostConflicts)}};
    for (const CountRow& row : optional) {
        if (row.count != 0) rows.push_back(row);
    }
    return rows;
}

QStringList ImportSheet::conflictLines(const MergePlan& plan) {
    QStringList lines;
    for (const KnownHostConflict& conflict : plan.knownHostConflicts) {
        lines.append(QStringLiteral("• %1:%2").arg(fromUtf8(conflict.local.hostname)).arg(conflict.local.port));
    }
    return lines;
}

ImportSheet::ImportSheet(VaultDatabase database, std::function<void()> onImported, ExchangeServices services,
                         ThemeManager& theme, QWidget* parent)
    : QDialog(parent),
      database_(std::move(database)),
      onImported_(std::move(onImported)),
      services_(std::move(services)),
      theme_(theme),
      focus_(*this) {
    setObjectName(QStringLiteral("importSheet"));
    setWindowTitle(QStringLiteral("Import vault"));
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, spacing);
    layout->addLayout(
        sheetHeader(*this, QStringLiteral("Import vault"), theme_, QStringLiteral("square.and.arrow.down")));

    auto* fileLayout = new QVBoxLayout;
    fileLayout->setSpacing(sectionSpacing);
    fileButton_ = styledButton(chooseText, QStringLiteral("bordered"));
    fileButton_->setObjectName(QStringLiteral("fileButton"));
    fileButton_->setAutoDefault(false);
    fileLayout->addWidget(fileButton_, 0, Qt::AlignLeft);
    exported_ = styledLabel({}, QStringLiteral("faint"), QStringLiteral("caption"));
    exported_->setObjectName(QStringLiteral("exportedCaption"));
    fileLayout->addWidget(exported_);
    fileSection_ = section(fileLayout);
    layout->addWidget(fileSection_);

    const PassphraseField field = passphraseField(QStringLiteral("Passphrase"), theme_);
    passphrase_ = field.input;
    // The row is kept besides its input so that refresh can hide the whole line, not just the
    // field.
    passphraseRow_ = field.row;
    layout->addWidget(passphraseRow_);

    auto* modeLayout = new QHBoxLayout;
    modeLayout->setSpacing(0);
    merge_ = segment(QStringLiteral("Merge"), "first");
    replace_ = segment(QStringLiteral("Replace"), "last");
    merge_->setChecked(true);
    modeLayout->addWidget(merge_, 1);
    modeLayout->addWidget(replace_, 1);
    modeRow_ = section(modeLayout);
    modeRow_->setObjectName(QStringLiteral("modePicker"));
    layout->addWidget(modeRow_);

    auto* explanationLayout = new QHBoxLayout;
    explanationLayout->setSpacing(6);
    warningSymbol_ = new QLabel;
    explanationLayout->addWidget(warningSymbol_, 0, Qt::AlignTop);
    explanation_ = styledLabel({}, QStringLiteral("muted"), QStringLiteral("footnote"));
    explanation_->setObjectName(QStringLiteral("modeExplanation"));
    explanation_->setWordWrap(true);
    explanationLayout->addWidget(explanation_, 1);
    explanationRow_ = section(explanationLayout);
    layout->addWidget(explanationRow_);

    auto* previewLayout = new QVBoxLayout;
    previewLayout->setSpacing(sectionSpacing);
    QLabel* previewTitle =
        styledLabel(QStringLiteral("Merge preview"), QStringLiteral("secondary"), QStringLiteral("callout"));
    previewTitle->setObjectName(QStringLiteral("previewTitle"));
    previewLayout->addWidget(previewTitle);
    previewRows_ = new QVBoxLayout;
    previewRows_->setSpacing(sectionSpacing);
    previewLayout->addLayout(previewRows_);
    previewSection_ = section(previewLayout);
    previewSection_->setObjectName(QStringLiteral("mergePreview"));
    layout->addWidget(previewSection_);

    errorLine_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    errorLine_->setObjectName(QStringLiteral("importError"));
    errorLine_->setWordWrap(true);
    layout->addWidget(errorLine_);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Preview merge"));
    cancel_ = buttons.dismiss;
    primary_ = buttons.primary;
    // Return presses nothing here: replacing the store must be a deliberate click.
    primary_->setDefault(false);
    layout->addLayout(buttons.layout);

    connect(fileButton_, &QPushButton::clicked, this, &ImportSheet::chooseFile);
    connect(merge_, &QPushButton::clicked, this, [this] { setMode(Mode::merge); });
    connect(replace_, &QPushButton::clicked, this, [this] { setMode(Mode::replace); });
    connect(passphrase_, &RevealableSecureField::textChanged, this, &ImportSheet::refresh);
    // One button serves both stages, and the choice is made at the click: without a plan it starts
    // the selected mode, with one it applies that plan. refresh keeps the caption in step.
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (preview_) {
            applyMerge();
        } else {
            previewOrReplace();
        }
    });
    connect(&theme_, &ThemeManager::currentChanged, this, &ImportSheet::applyTheme);

    // Comes before refresh, which measures text and fits the height and so needs the style sheet's
    // fonts in place.
    applyTheme();
    refresh();
    fileButton_->setFocus(Qt::OtherFocusReason);
}

void ImportSheet::setMode(Mode mode) {
    mode_ = mode;
    refresh();
}

void ImportSheet::chooseFile() {
    // working_ is not tested: another file may be picked while a preview runs, and finishPreview
    // sorts out the answer.
    if (preview_ || closed_) return;
    const QPointer<ImportSheet> self(this);
    const auto chosen = services_.picker->chooseFileToOpen(this, exchangeFileType());
    // A lock may have discarded the window while the dialog was open.
    if (!self || closed_ || !chosen) return;

    setError(std::nullopt);
    // Numbers the choices so that only the newest read counts. If file A gets 1 and file B gets 2
    // before A has been read, A's answer arrives with 1 against a choices_ of 2 and finishRead
    // drops it.
    const std::uint64_t choice = ++choices_;
    reading_ = true;
    refresh();
    auto read = [path = *chosen] {
        // An envelope left empty is how a failed read travels back to finishRead.
        EnvelopeRead result;
        try {
            result.envelope = VaultBackup::readEnvelope(path);
        } catch (...) {
            // Unreadable, too large, not a file, not an envelope: one sentence for all.
        }
        return result;
    };
    auto done = [this, choice, path = *chosen](EnvelopeRead result) { finishRead(choice, path, std::move(result)); };
    runInBackground(*services_.background, this, std::move(read), std::move(done));
}

void ImportSheet::finishRead(std::uint64_t choice, const std::filesystem::path& path, EnvelopeRead read) {
    if (closed_ || choice != choices_) return;
    // An outdated answer never gets here, because the flag belongs to the newer read.
    reading_ = false;
    const bool readable = read.envelope.has_value();
    if (readable) {
        // envelope_ and file_ change together and only on success. An unreadable choice therefore
        // leaves the earlier file usable, with the error shown beside it.
        envelope_ = std::move(read.envelope);
        file_ = path;
    } else {
        error_ = invalidFileText;
    }
    refresh();
    // The passphrase is what the chosen file asks for next.
    if (readable) passphrase_->setFocus(Qt::OtherFocusReason);
}

void ImportSheet::previewOrReplace() {
    // reading_ is part of the test so that no work starts on the previous file while its successor
    // is still being read.
    if (preview_ || working_ || reading_ || !file_ || !envelope_ || passphrase_->text().isEmpty() || closed_) return;
    setError(std::nullopt);
    setWorking(true);

    const QPointer<ImportSheet> self(this);
    // A copy, because file_ may change while the work runs; finishPreview compares the two to
    // recognise an outdated answer.
    const std::filesystem::path file = *file_;
    auto passphrase = std::make_shared<const SecureBytes>(passwordBytes(passphrase_->text()));
    std::string now = iso8601Text(services_.now());
    if (mode_ == Mode::replace) {
        auto start = [file, passphrase, database = database_, now] {
            return VaultBackup::importFile(file, passphrase, VaultBackup::ImportMode::replace, database, now);
        };
        // The store has changed once the replace succeeds: the window reloads
        // whether or not the sheet is still there.
        auto done = [self, onImported = onImported_](const ExchangeOutcome<std::optional<MergePlan>>& outcome) {
            if (!outcome.failure) {
                if (onImported) onImported();
                // Tested after onImported, since that callback could itself close or delete the
                // sheet.
                if (self && !self->closed_) self->accept();
                return;
            }
            if (!self || self->closed_) return;
            self->setError(errorMessage(outcome.failure));
            self->setWorking(false);
        };
        runExchangeOperation<std::optional<MergePlan>>(*services_.background, std::move(start), std::move(done));
        // A replace has no plan to show, so it ends here and never reaches the preview stage.
        return;
    }
    auto start = [file, passphrase, database = database_, now] {
        return VaultBackup::previewMerge(file, passphrase, database, now);
    };
    auto done = [self, file](ExchangeOutcome<VaultBackup::MergePreview> outcome) {
        if (self && !self->closed_) self->finishPreview(file, std::move(outcome));
    };
    runExchangeOperation<VaultBackup::MergePreview>(*services_.background, std::move(start), std::move(done));
}

void ImportSheet::finishPreview(const std::filesystem::path& file,
                                ExchangeOutcome<VaultBackup::MergePreview> outcome) {
    // Another file was chosen meanwhile: this answer, plan or failure, is
    // about a file the sheet no longer shows.
    const bool stale = reading_ || file_ != file;
    if (!stale) {
        if (outcome.failure) {
            error_ = errorMessage(outcome.failure);
        } else {
            // The value is there whenever failure is null, because keepingResult fills it before
            // runToEnd can report success. Holding it as shared and const lets the sheet and the
            // background apply use one plan.
            preview_ = std::make_shared<const VaultBackup::MergePreview>(std::move(*outcome.value));
            showPlan();
        }
    }
    // Needed for an outdated answer too, or the sheet would stay busy. Its refresh also brings the
    // error or plan set above onto the screen.
    setWorking(false);
}

void ImportSheet::applyMerge() {
    if (!preview_ || working_ || closed_) return;
    setError(std::nullopt);
    setWorking(true);
    const QPointer<ImportSheet> self(this);
    // The closure shares ownership of the plan, which the coroutine receives by dereferencing it.
    // The queued task holds the closure until runToEnd returns, so the plan outlives the operation
    // even if the sheet does not.
    auto start = [preview = preview_, database = database_] {
        return withoutResult(VaultBackup::applyMerge(*preview, database));
    };
    auto done = [self, onImported = onImported_](const ExchangeOutcome<std::monostate>& outcome) {
        if (!outcome.failure) {
            if (onImported) onImported();
            if (self && !self->closed_) self->accept();
            return;
        }
        if (self && !self->closed_) self->finishApply(outcome.failure);
    };
    runExchangeOperation<std::monostate>(*services_.background, std::move(start), std::move(done));
}

void ImportSheet::finishApply(const std::exception_ptr& failure) {
    // Assigned directly because setWorking refreshes anyway. preview_ is kept, so the same plan
    // can be applied again.
    error_ = QStringLiteral("Couldn't apply the merge: ") + failureDescription(failure);
    setWorking(false);
}

void ImportSheet::done(int result) {
    // Closing a dialog hides it and need not delete it, so a QPointer alone would not tell late
    // answers to stay away.
    closed_ = true;
    clearPassphrase(*passphrase_);
    QDialog::done(result);
}

void ImportSheet::setError(std::optional<QString> text) {
    error_ = std::move(text);
    refresh();
}

void ImportSheet::setWorking(bool working) {
    if (working == working_) {
        // Refreshes even when the flag stays the same, so that an error_ or preview_ assigned just
        // before the call is still shown.
        refresh();
        return;
    }
    // Must precede the refresh, which may disable or hide the widget that has the focus.
    if (working) focus_.begin();
    working_ = working;
    refresh();
    if (working) return;
    focus_.end(primary_);
    // The field that had the focus may have gone with the file controls.
    QWidget* focused = focusWidget();
    if (focused == nullptr || !focused->isVisibleTo(this)) primary_->setFocus(Qt::OtherFocusReason);
}

void ImportSheet::showPlan() {
    // takeAt passes ownership to the caller. The labels in a row are children of the section
    // widget, not of the row's layout, so deleting only the layout would leave them on screen; the
    // cells go first.
    while (QLayoutItem* item = previewRows_->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0)) {
                delete cell->widget();
                delete cell;
            }
        }
        // Null for a count row, where deleting it does nothing; conflict lines are single widgets
        // and are deleted here.
        delete item->widget();
        delete item;
    }
    if (!preview_) return;
    for (const CountRow& row : countRows(preview_->plan)) {
        auto* line = new QHBoxLayout;
        line->addWidget(styledLabel(row.title, QStringLiteral("muted"), QStringLiteral("footnote")));
        line->addStretch(1);
        QLabel* count = styledLabel(QString::number(row.count), QStringLiteral("primary"), QStringLiteral("footnote"));
        count->setObjectName(QStringLiteral("previewCount"));
        line->addWidget(count);
        previewRows_->addLayout(line);
    }
    for (const QString& conflict : conflictLines(preview_->plan)) {
        QLabel* line = styledLabel(conflict, QStringLiteral("faint"), QStringLiteral("caption2"));
        line->setObjectName(QStringLiteral("conflictLine"));
        previewRows_->addWidget(line);
    }
}

void ImportSheet::refresh() {
    const bool planShown = preview_ != nullptr;
    const bool fileRead = envelope_.has_value() && !planShown;

    fileSection_->setVisible(!planShown);
    if (file_) {
        const QString name = fileNameOf(*file_);
        // The margins take 2 * 20 = 40 pixels and the button's trimmings 24 + 2 + 14 + 8 = 48, so
        // the name gets the sheet width less 88. Eliding in the middle keeps the extension
        // readable.
        const int room = sheetWidth - 2 * sheetMargin - fileButtonChrome;
        fileButton_->setText(plainActionText(fileButton_->fontMetrics().elidedText(name, Qt::ElideMiddle, room)));
        fileButton_->setToolTip(plainToolTip(name));
    } else {
        fileButton_->setText(plainActionText(chooseText));
        fileButton_->setToolTip({});
    }
    // The caption sits inside fileSection_, so it disappears with that section once a plan is
    // shown.
    exported_->setVisible(envelope_.has_value());
    if (envelope_) {
        const QString caption = exportedCaption(*envelope_);
        const int room = sheetWidth - 2 * sheetMargin;
        exported_->setText(exported_->fontMetrics().elidedText(caption, Qt::ElideRight, room));
        exported_->setToolTip(plainToolTip(caption));
    }

    passphraseRow_->setVisible(fileRead);
    modeRow_->setVisible(fileRead);
    explanationRow_->setVisible(fileRead);
    // setChecked emits toggled but not clicked, and setMode is connected to clicked, so this does
    // not loop back.
    merge_->setChecked(mode_ == Mode::merge);
    replace_->setChecked(mode_ == Mode::replace);
    const bool replacing = mode_ == Mode::replace;
    warningSymbol_->setVisible(replacing);
    setPlainText(*explanation_, replacing ? replaceWarning : mergeExplanation);
    setStyleProperty(explanation_, "tone", replacing ? QStringLiteral("danger") : QStringLiteral("muted"));
    previewSection_->setVisible(planShown);

    errorLine_->setVisible(error_.has_value());
    setPlainText(*errorLine_, error_.value_or(QString()));

    if (planShown) {
        primary_->setText(QStringLiteral("Apply merge"));
        // The plan is already in memory, so the passphrase no longer matters at this stage.
        primary_->setEnabled(!working_);
    } else {
        primary_->setText(replacing ? QStringLiteral("Replace…") : QStringLiteral("Preview merge"));
        primary_->setEnabled(envelope_ && !passphrase_->text().isEmpty() && !working_ && !reading_);
    }
    // The plan is tested as well because the mode can be switched to Replace while a preview runs;
    // the button then applies a merge and must not look destructive.
    setStyleProperty(primary_, "tint", !planShown && replacing ? QStringLiteral("danger") : QString());
    // Comes last, when each section's visibility and text are settled.
    fitHeight();
}

// The sheet's own controls over the application's style sheet: the
// destructive tint of "Replace…", the segmented mode picker and the preview's
// type.
void ImportSheet::applyTheme() {
    const Palette& p = theme_.palette();
    // Symbols are drawn in fixed colours, so a theme change has to draw them anew; the device
    // pixel ratio keeps them sharp on dense screens.
    warningSymbol_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), symbolSize, p.dangerText,
                                           devicePixelRatioF()));
    fileButton_->setIcon(symbolIcon(QStringLiteral("doc"), symbolSize, p.textPrimary));
    // The nine colours fill %1 to %9 in argument order, and %4 serves twice, as disabled fill and
    // as segment border. The disabled rule follows the hover rule so that it wins when both match.
    setStyleSheet(QStringLiteral(R"(
QPushButton[buttonStyle="prominent"][tint="danger"] { background: %1; color: %2; }
QPushButton[buttonStyle="prominent"][tint="danger"]:hover { background: %3; }
QPushButton[buttonStyle="prominent"][tint="danger"]:disabled { background: %4; color: %5; }
QPushButton[segment] { background: %6; color: %7; border: 1px solid %4; padding: 5px 12px; }
QPushButton[segment="first"] { border-top-left-radius: 6px; border-bottom-left-radius: 6px; border-right: none; }
QPushButton[segment="last"] { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }
QPushButton[segment]:checked { background: %8; border-color: %9; }
QLabel#previewTitle { font-weight: 600; }
QLabel[textStyle="caption2"] { font-size: 10px; }
)")
                      .arg(cssColor(p.dangerText), cssColor(textOnFill(p.dangerText)),
                           cssColor(p.dangerText.lighter(112)), cssColor(p.borderSubtle), cssColor(p.textFaint),
                           cssColor(p.fieldBackground), cssColor(p.textPrimary), cssColor(p.accent, 0.28),
                           cssColor(p.accent)));
}

void ImportSheet::fitHeight() {
    // The height is fixed, so without this the sheet would keep its old size when sections appear
    // or vanish, leaving a gap or squeezing the content.
    layout()->invalidate();
    layout()->activate();
    setFixedHeight(hasHeightForWidth() ? heightForWidth(sheetWidth) : sizeHint().height());
}

}  // namespace orrindel
