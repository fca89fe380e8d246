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

// Calls `found(at, length)` for each line break of text as the document
// splits it into blocks.
template <class Found>
void forEachLineBreak(QStringView text, Found found) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isBlockBreak(c)) continue;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            found(i, 2);
            ++i;
        } else {
            found(i, 1);
        }
    }
}

}  // namespace

QStringList lineBreaksOf(const QString& text) {
    // One shared string per kind of break: a long text has as many breaks
    // as lines.
    static const QString lf = QStringLiteral("\n");
    static const QString cr = QStringLiteral("\r");
    static const QString crlf = QStringLiteral("\r\n");
    QStringList breaks;
    forEachLineBreak(text, [&](qsizetype at, qsizetype length) {
        const QChar c = text[at];
        if (length == 2) {
            breaks += crlf;
        } else if (c == u'\n') {
            breaks += lf;
        } else if (c == u'\r') {
            breaks += cr;
        } else {
            breaks += QString(c);
        }
    });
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

QString PlainTextEditor::text() const { return text_; }

PlainTextEditor::TextPlace PlainTextEditor::textPlace(qsizetype position) const {
    // The separators before a position are its block's number; each CR LF
    // among them takes one character more here than in the document.
    const QTextBlock block = document()->findBlock(static_cast<int>(position));
    const auto breaks = std::clamp<qsizetype>(block.isValid() ? block.blockNumber() : 0, 0,
                                              static_cast<qsizetype>(breakLengths_.size()));
    const auto twoCharacterBreaks = std::count(breakLengths_.begin(), breakLengths_.begin() + breaks, quint8{2});
    return {std::clamp<qsizetype>(position + twoCharacterBreaks, 0, text_.size()), breaks};
}

void PlainTextEditor::setText(const QString& text) {
    if (text == text_) return;
    replaceText(text);
    if (!caretPlaced_) placeCaretAtStart();
}

void PlainTextEditor::replaceText(const QString& text) {
    std::vector<quint8> lengths;
    forEachLineBreak(text, [&](qsizetype, qsizetype length) { lengths.push_back(static_cast<quint8>(length)); });
    replacing_ = true;
    setPlainText(text);
    replacing_ = false;
    documentLength_ = document()->characterCount() - 1;
    if (static_cast<qsizetype>(lengths.size()) == document()->blockCount() - 1) {
        text_ = text;
        breakLengths_ = std::move(lengths);
    } else {
        // Should the document ever split differently, its own text wins.
        text_ = document()->toRawText();
        breakLengths_.assign(static_cast<std::size_t>(document()->blockCount() - 1), 1);
    }
}

void PlainTextEditor::setEditable(bool editable) {
    setReadOnly(!editable);
    if (!editable) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QMimeData* PlainTextEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const qsizetype from = textPlace(std::clamp<qsizetype>(cursor.selectionStart(), 0, documentLength_)).at;
    const qsizetype to = textPlace(std::clamp<qsizetype>(cursor.selectionEnd(), 0, documentLength_)).at;
    auto* data = new QMimeData;
    data->setText(text_.mid(from, std::max<qsizetype>(0, to - from)));
    return data;
}

void PlainTextEditor::insertFromMimeData(const QMimeData* source) {
    if (source != nullptr && source->hasText()) pasted_ = lineBreaksOf(source->text());
    QPlainTextEdit::insertFromMimeData(source);
    pasted_.clear();
}

QString PlainTextEditor::typedBreak() const {
    if (breakLengths_.empty()) return QStringLiteral("\n");
    const auto first = std::find_if(text_.begin(), text_.end(), isBlockBreak);
    if (first == text_.end()) return QStringLiteral("\n");
    return text_.mid(first - text_.begin(), breakLengths_.front());
}

void PlainTextEditor::followChange(int position, int removedCount, int addedCount) {
    if (replacing_) return;
    // A small change is followed where the document says it happened, so
    // that typing in a long text costs no pass over the whole of it; the
    // document's report is checked against its length first, and anything
    // else takes the whole text.
    const qsizetype oldSize = documentLength_;
    const qsizetype newSize = document()->characterCount() - 1;
    documentLength_ = newSize;
    const qsizetype at = std::clamp<qsizetype>(position, 0, oldSize);
    const qsizetype removedSpan = std::clamp<qsizetype>(removedCount, 0, oldSize - at);
    const qsizetype addedSpan = std::clamp<qsizetype>(addedCount, 0, std::max<qsizetype>(0, newSize - at));
    constexpr qsizetype followedSpan = 4096;
    if (position < 0 || addedSpan - removedSpan != newSize - oldSize || addedSpan > followedSpan ||
        removedSpan > followedSpan) {
        const QString now = document()->toRawText();
        applyChange(0, 0, text_.size(), static_cast<qsizetype>(breakLengths_.size()), now);
        return;
    }
    QString addedText;
    addedText.reserve(addedSpan);
    for (qsizetype i = 0; i < addedSpan; ++i) addedText += document()->characterAt(static_cast<int>(at + i));
    // The old text of the reported span: removedSpan document characters on
    // from where it starts.
    const TextPlace from = textPlace(at);
    qsizetype to = from.at;
    qsizetype toBreak = from.breaks;
    for (qsizetype taken = 0; taken < removedSpan && to < text_.size(); ++taken) {
        if (isBlockBreak(text_[to]) && toBreak < static_cast<qsizetype>(breakLengths_.size())) {
            to += breakLengths_[static_cast<std::size_t>(toBreak++)];
        } else {
            ++to;
        }
    }
    applyChange(from.at, from.breaks, std::min(to, text_.size()), toBreak, addedText);
}

void PlainTextEditor::applyChange(qsizetype from, qsizetype fromBreak, qsizetype to, qsizetype toBreak,
                                  QStringView now) {
    // The document reports changed spans generously (format changes, a
    // whole block): what really differs lies between the common start and
    // the common end, compared as the document sees the text (a line break
    // is one separator).
    const auto breakLength = [&](qsizetype index) {
        return index >= 0 && index < static_cast<qsizetype>(breakLengths_.size())
                   ? qsizetype{breakLengths_[static_cast<std::size_t>(index)]}
                   : qsizetype{1};
    };
    qsizetype nowFrom = 0;
    while (from < to && nowFrom < now.size()) {
        const bool isBreak = isBlockBreak(text_[from]);
        if ((isBreak ? separator : text_[from]) != now[nowFrom]) break;
        from += isBreak ? breakLength(fromBreak++) : 1;
        ++nowFrom;
    }
    qsizetype nowTo = now.size();
    while (to > from && nowTo > nowFrom) {
        const bool isBreak = isBlockBreak(text_[to - 1]);
        const qsizetype length = isBreak ? breakLength(toBreak - 1) : 1;
        if (to - length < from || (isBreak ? separator : text_[to - 1]) != now[nowTo - 1]) break;
        to -= length;
        if (isBreak) --toBreak;
        --nowTo;
    }
    if (from >= to && nowFrom >= nowTo) return;

    const QStringView come = now.sliced(nowFrom, nowTo - nowFrom);
    const qsizetype added = std::count(come.begin(), come.end(), separator);
    const QString typed = typedBreak();
    QStringList inserted;
    for (qsizetype i = 0; i < added; ++i) inserted += i < pasted_.size() ? pasted_[i] : typed;
    pasted_ = pasted_.mid(std::min(added, pasted_.size()));

    // The new text is made at its final size: the old one may still be
    // held by whoever took it last from text().
    qsizetype comeLength = come.size();
    for (const QString& lineBreak : inserted) comeLength += lineBreak.size() - 1;
    QString next;
    next.reserve(text_.size() - (to - from) + comeLength);
    next += QStringView(text_).first(from);
    qsizetype nextBreak = 0;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < come.size(); ++i) {
        if (come[i] != separator) continue;
        next += come.sliced(runStart, i - runStart);
        next += inserted[nextBreak++];
        runStart = i + 1;
    }
    next += come.sliced(runStart);
    next += QStringView(text_).sliced(to);
    text_ = std::move(next);

    const auto first = breakLengths_.begin() + std::clamp<qsizetype>(fromBreak, 0, breakLengths_.size());
    const auto last = breakLengths_.begin() + std::clamp<qsizetype>(toBreak, fromBreak, breakLengths_.size());
    const auto place = breakLengths_.erase(first, last);
    std::vector<quint8> insertedLengths;
    insertedLengths.reserve(inserted.size());
    for (const QString& lineBreak : inserted) insertedLengths.push_back(static_cast<quint8>(lineBreak.size()));
    breakLengths_.insert(place, insertedLengths.begin(), insertedLengths.end());
    emit textEdited(text_);
}

void PlainTextEditor::placeCaretAtStart() {
    QTextCursor cursor = textCursor();
    cursor.setPosition(0);
    setTextCursor(cursor);
    ensureCursorVisible();
    caretPlaced_ = true;
}

}  // namespace orrindel
