#include <app/ui/PlainTextEditor.hpp>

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

QStringList lineBreaksOf(const QString& text) {
    // One shared string per kind of break: a long text has as many breaks
    // as lines.
    static const QString lf = QStringLiteral("\n");
    static const QString cr = QStringLiteral("\r");
    static const QString crlf = QStringLiteral("\r\n");
    QStringList breaks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isBlockBreak(c)) continue;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            breaks += crlf;
            ++i;
        } else if (c == u'\n') {
            breaks += lf;
        } else if (c == u'\r') {
            breaks += cr;
        } else {
            breaks += QString(c);
        }
    }
    return breaks;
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
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { followChange(position, removed, added); });
    if (focus == InitialFocus::take) {
        QTimer::singleShot(0, this, [this] {
            placeCaretAtStart();
            setFocus(Qt::OtherFocusReason);
        });
    }
}

QString PlainTextEditor::text() const { return exactText(0, raw_.size()); }

QString PlainTextEditor::exactText(qsizetype from, qsizetype to) const {
    qsizetype next = std::count(raw_.begin(), raw_.begin() + from, separator);
    QString text;
    text.reserve(to - from + 16);
    // Whole runs between block separators at a time: a large text is copied,
    // not appended character by character.
    const QStringView raw(raw_);
    qsizetype at = from;
    while (at < to) {
        qsizetype found = raw_.indexOf(separator, at);
        if (found < 0 || found >= to) found = to;
        text += raw.sliced(at, found - at);
        if (found == to) break;
        if (next < breaks_.size()) {
            text += breaks_[next++];
        } else {
            text += separator;
        }
        at = found + 1;
    }
    return text;
}

void PlainTextEditor::setText(const QString& text) {
    if (text == this->text()) return;
    replaceText(text);
    if (!caretPlaced_) placeCaretAtStart();
}

void PlainTextEditor::replaceText(const QString& text) {
    QStringList breaks = lineBreaksOf(text);
    replacing_ = true;
    setPlainText(text);
    replacing_ = false;
    raw_ = document()->toRawText();
    breaks_ = std::move(breaks);
    // Should the document ever split differently, its own count wins.
    while (breaks_.size() > document()->blockCount() - 1) breaks_.removeLast();
    while (breaks_.size() < document()->blockCount() - 1) breaks_.append(QStringLiteral("\n"));
}

void PlainTextEditor::setEditable(bool editable) {
    setReadOnly(!editable);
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
    if (source != nullptr && source->hasText()) pasted_ = lineBreaksOf(source->text());
    QPlainTextEdit::insertFromMimeData(source);
    pasted_.clear();
}

QString PlainTextEditor::typedBreak() const {
    return breaks_.isEmpty() ? QStringLiteral("\n") : breaks_.front();
}

void PlainTextEditor::followChange(int position, int removedCount, int addedCount) {
    if (replacing_) return;
    // A small change is followed where the document says it happened, so
    // that typing in a long text costs no pass over the whole of it; the
    // document's report is checked against its length first, and anything
    // else takes the whole text.
    const qsizetype oldSize = raw_.size();
    const qsizetype newSize = document()->characterCount() - 1;
    const qsizetype at = std::clamp<qsizetype>(position, 0, oldSize);
    const qsizetype removedSpan = std::clamp<qsizetype>(removedCount, 0, oldSize - at);
    const qsizetype addedSpan = std::clamp<qsizetype>(addedCount, 0, std::max<qsizetype>(0, newSize - at));
    constexpr qsizetype followedSpan = 4096;
    if (position < 0 || addedSpan - removedSpan != newSize - oldSize || addedSpan > followedSpan ||
        removedSpan > followedSpan) {
        followWholeText(document()->toRawText());
        return;
    }
    QString addedText;
    addedText.reserve(addedSpan);
    for (qsizetype i = 0; i < addedSpan; ++i) addedText += document()->characterAt(static_cast<int>(at + i));
    applyChange(at, raw_.mid(at, removedSpan), addedText);
}

void PlainTextEditor::followWholeText(const QString& now) {
    // The document reports changed ranges generously (format changes, a
    // whole block); the span that really differs is what lies between the
    // common start and the common end.
    const qsizetype shorter = std::min(raw_.size(), now.size());
    qsizetype prefix = 0;
    while (prefix < shorter && raw_[prefix] == now[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && raw_[raw_.size() - 1 - suffix] == now[now.size() - 1 - suffix]) ++suffix;
    if (prefix == raw_.size() && prefix == now.size()) return;
    applyChange(prefix, raw_.mid(prefix, raw_.size() - suffix - prefix), now.mid(prefix, now.size() - suffix - prefix));
}

void PlainTextEditor::applyChange(qsizetype at, const QString& removedText, const QString& addedText) {
    // Narrowed to what really differs inside the reported span.
    const qsizetype shorter = std::min(removedText.size(), addedText.size());
    qsizetype prefix = 0;
    while (prefix < shorter && removedText[prefix] == addedText[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           removedText[removedText.size() - 1 - suffix] == addedText[addedText.size() - 1 - suffix])
        ++suffix;
    if (prefix == removedText.size() && prefix == addedText.size()) return;
    const qsizetype start = at + prefix;
    const QStringView gone = QStringView(removedText).sliced(prefix, removedText.size() - suffix - prefix);
    const QStringView come = QStringView(addedText).sliced(prefix, addedText.size() - suffix - prefix);

    // The separators before the change: its block's number, unless the
    // text is short enough to count.
    qsizetype before = 0;
    if (raw_.size() <= 4096) {
        before = std::count(raw_.begin(), raw_.begin() + start, separator);
    } else {
        before = document()->findBlock(static_cast<int>(start)).blockNumber();
    }
    const qsizetype removed = std::count(gone.begin(), gone.end(), separator);
    const qsizetype added = std::count(come.begin(), come.end(), separator);

    const QString typed = typedBreak();
    QStringList inserted;
    for (qsizetype i = 0; i < added; ++i) inserted += i < pasted_.size() ? pasted_[i] : typed;
    pasted_ = pasted_.mid(std::min(added, pasted_.size()));
    breaks_.erase(breaks_.begin() + before, breaks_.begin() + before + removed);
    for (qsizetype i = 0; i < inserted.size(); ++i) breaks_.insert(before + i, inserted[i]);
    raw_.replace(start, gone.size(), come.toString());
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
