#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <vector>

class QMimeData;

namespace orrindel {

// A monospaced editor for text that must come back exactly as it went in:
// private keys, public-key lines, certificates, command lists.
//
// The document folds every line break (LF, CR LF, a lone CR, U+2029) into
// one block separator, and toPlainText rewrites U+00A0 and U+2028; this
// editor keeps the text itself beside the document and carries each change
// the document reports over to it, so text() gives back a set text byte for
// byte and a user edit changes only what was edited. A line break the user types takes the
// text's first line-break form (LF when it has none); a pasted one keeps
// its own, and a copied one leaves as it stands.
//
// Only user edits are reported (textEdited); setText replaces the text only
// when it differs and is never echoed. Tab moves the focus.
class PlainTextEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    // With `take`, the caret goes to the start and the editor takes the
    // focus on the next turn of the event loop (the key sheets); a field in
    // a longer form leaves the focus where the form puts it.
    enum class InitialFocus { take, leave };

    explicit PlainTextEditor(const QString& text = {}, InitialFocus focus = InitialFocus::take,
                             QWidget* parent = nullptr);

    QString text() const;
    // The caret goes to the start only if it was never placed before.
    void setText(const QString& text);
    // Read-only text stays selectable, by mouse and by keyboard.
    void setEditable(bool editable);

signals:
    void textEdited(const QString& text);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void replaceText(const QString& text);
    // What the document reports changed: [position, position + removed) of
    // the old text became [position, position + added) of the new one.
    void followChange(int position, int removed, int added);
    // Replaces the span [from, to) of text_, which holds the line breaks
    // [fromBreak, toBreak), by what the document now holds in its place
    // (`now`, its block separators as U+2029), narrowed first to what
    // really differs, and keeps the line breaks in step.
    void applyChange(qsizetype from, qsizetype fromBreak, qsizetype to, qsizetype toBreak, QStringView now);
    void placeCaretAtStart();
    QString typedBreak() const;
    // Where a document position lies in text_, and how many block
    // separators come before it.
    struct TextPlace {
        qsizetype at = 0;
        qsizetype breaks = 0;
    };
    TextPlace textPlace(qsizetype position) const;

    // The text exactly, with its own line breaks. The document holds the
    // same text with each line break made one block separator; breakLengths_
    // tells, for each separator in order, how many characters its line
    // break takes here (2 for CR LF, else 1). No other copy of the text is
    // kept: a large file is held once beside the document, and text()
    // hands out this one.
    QString text_;
    std::vector<quint8> breakLengths_;
    qsizetype documentLength_ = 0;  // the document's length as last followed
    QStringList pasted_;  // the breaks of text being pasted, consumed in order
    bool replacing_ = false;
    bool caretPlaced_ = false;
};

// The line breaks of text as the document splits it into blocks: the break
// that ends each block but the last, in order.
QStringList lineBreaksOf(const QString& text);

}  // namespace orrindel
