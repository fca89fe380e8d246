/*
 * Edits plain text while remembering each line break as it came, though the document stores them
 * all as one separator character. raw_ mirrors the document's raw text and breaks_ lists the real
 * break for each separator in raw_, in order; exactText() joins the two for text() and for
 * copying. replaceText() sets both from a whole new text, while followChange() patches them after
 * an edit and then emits textEdited. A change to one needs the matching change to the other.
 */
#include <app/hosts-keys/PlainTextEditor.hpp>

#include <QFontDatabase>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace orrindel {

namespace {

constexpr QChar separator = QChar::ParagraphSeparator;
constexpr int fontPoints = 11;
constexpr int insetX = 4;
constexpr int insetY = 6;

// The characters the document turns into a block separator; CR LF is one.
bool isBlockBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == separator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

}  // namespace

// Every break becomes one separator in raw and one entry in breaks: "a\r\nb\nc", six characters,
// gives five in raw and the breaks CR LF and LF.
SplitText splitLineBreaks(const QString& text) {
    SplitText split;
    split.raw.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isBlockBreak(c)) {
            split.raw += c;
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            split.breaks += QStringLiteral("\r\n");
            ++i;
        } else {
            split.breaks += QString(c);
        }
        split.raw += separator;
    }
    return split;
}

PlainTextEditor::PlainTextEditor(const QString& text, InitialFocus focus, QWidget* parent) : QPlainTextEdit(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(fontPoints);
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    setViewportMargins(insetX, insetY, insetX, insetY);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);

    replaceText(text);
    connect(document(), &QTextDocument::contentsChange, this, [this] { followChange(); });
    if (focus == InitialFocus::take) {
        // Waits for the event loop, so the code creating the editor can finish first; the call is
        // dropped if the editor is destroyed before then.
        QTimer::singleShot(0, this, [this] {
            placeCaretAtStart();
            setFocus(Qt::OtherFocusReason);
        });
    }
}

QString PlainTextEditor::text() const { return exactText(0, raw_.size()); }

QString PlainTextEditor::exactText(qsizetype from, qsizetype to) const {
    // from and to count in raw_, so the breaks before from are skipped. For "a|b|c", with | as the
    // separator and the breaks CR LF and LF, exactText(2, 5) starts at the second break and gives
    // b, LF, c.
    qsizetype next = std::count(raw_.begin(), raw_.begin() + from, separator);
    QString text;
    text.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = raw_[i];
        if (c == separator && next < breaks_.size()) {
            text += breaks_[next++];
        } else {
            text += c;
        }
    }
    return text;
}

void PlainTextEditor::setText(const QString& text) {
    if (text == this->text()) return;
    replaceText(text);
    if (!caretPlaced_) placeCaretAtStart();
}

void PlainTextEditor::replaceText(const QString& text) {
    SplitText split = splitLineBreaks(text);
    // setPlainText() reports its change at once; the flag stops followChange() from comparing it
    // with the old raw_ and emitting textEdited.
    replacing_ = true;
    setPlainText(text);
    replacing_ = false;
    raw_ = document()->toRawText();
    breaks_ = std::move(split.breaks);
    // Should the document ever split differently, its own count wins.
    while (breaks_.size() > document()->blockCount() - 1) breaks_.removeLast();
    while (breaks_.size() < document()->blockCount() - 1) breaks_.append(QStringLiteral("\n"));
}

void PlainTextEditor::setEditable(bool editable) {
    setReadOnly(!editable);
    // setReadOnly() sets these flags itself, so this must come after it.
    if (!editable) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QMimeData* PlainTextEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(exactText(std::clamp<qsizetype>(cursor.selectionStart(), 0, raw_.size()),
                            std::clamp<qsizetype>(cursor.selectionEnd(), 0, raw_.size())));
    return data;
}

void PlainTextEditor::insertFromMimeData(const QMimeData* source) {
    if (source != nullptr && source->hasText()) pasted_ = splitLineBreaks(source->text()).breaks;
    QPlainTextEdit::insertFromMimeData(source);
    // followChange() takes its breaks during the insertion; leftovers must not go to a line typed
    // later.
    pasted_.clear();
}

QString PlainTextEditor::typedBreak() const {
    return breaks_.isEmpty() ? QStringLiteral("\n") : breaks_.front();
}

void PlainTextEditor::followChange() {
    if (replacing_) return;
    const QString now = document()->toRawText();
    // The document reports changed ranges generously (format changes, a
    // whole block); the span that really differs is what lies between the
    // common start and the common end.
    const qsizetype shorter = std::min(raw_.size(), now.size());
    qsizetype prefix = 0;
    while (prefix < shorter && raw_[prefix] == now[prefix]) ++prefix;
    // Limited to shorter - prefix so the two spans cannot overlap: from "aa" to "aaa" the prefix
    // is 2, the suffix stays 0 and one added character is left.
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && raw_[raw_.size() - 1 - suffix] == now[now.size() - 1 - suffix]) ++suffix;
    if (prefix == raw_.size() && prefix == now.size()) return;

    const auto separatorsIn = [](const QString& text, qsizetype from, qsizetype to) {
        return static_cast<qsizetype>(std::count(text.begin() + from, text.begin() + to, separator));
    };
    // Enter at the end of "a|b", whose break is CR LF: before is 1, removed 0 and added 1, so
    // another CR LF goes in at index 1.
    const qsizetype before = separatorsIn(raw_, 0, prefix);
    const qsizetype removed = separatorsIn(raw_, prefix, raw_.size() - suffix);
    const qsizetype added = separatorsIn(now, prefix, now.size() - suffix);

    // Read before the erase below, so replacing a text's sole break still yields its kind and not
    // a plain LF.
    const QString typed = typedBreak();
    QStringList inserted;
    for (qsizetype i = 0; i < added; ++i) inserted += i < pasted_.size() ? pasted_[i] : typed;
    pasted_ = pasted_.mid(std::min(added, pasted_.size()));
    breaks_.erase(breaks_.begin() + before, breaks_.begin() + before + removed);
    for (qsizetype i = 0; i < inserted.size(); ++i) breaks_.insert(before + i, inserted[i]);
    // raw_ and breaks_ must match again before the signal, since text() joins them and a slot may
    // call back in.
    raw_ = now;
    emit textEdited(text());
}

void PlainTextEditor::placeCaretAtStart() {
    QTextCursor cursor = textCursor();
    cursor.setPosition(0);
    setTextCursor(cursor);
    ensureCursorVisible();
    caretPlaced_ = true;
}

}  // namespace orrindel
