#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class QMimeData;

namespace orrindel {

// A monospaced editor for text that must come back exactly as it went in:
// private keys, public-key lines, certificates, command lists.
//
// The document folds every line break (LF, CR LF, a lone CR, U+2029) into
// one block separator, and toPlainText rewrites U+00A0 and U+2028; this
// editor keeps each block's own line break beside the document and reads the
// blocks raw, so text() gives back a set text byte for byte and a user edit
// changes only what was edited. A line break the user types takes the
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
    void followWholeText(const QString& now);
    // Replaces removedText at `at` of the raw text by addedText, keeping the
    // line breaks of the blocks in step.
    void applyChange(qsizetype at, const QString& removedText, const QString& addedText);
    void placeCaretAtStart();
    QString typedBreak() const;
    // The text of raw_'s range [from, to) with its own line breaks.
    QString exactText(qsizetype from, qsizetype to) const;

    QString raw_;          // the document's raw text: blocks joined by U+2029
    QStringList breaks_;   // the line break that ends each block but the last
    QStringList pasted_;   // the breaks of text being pasted, consumed in order
    bool replacing_ = false;
    bool caretPlaced_ = false;
};

// The line breaks of text as the document splits it into blocks: the break
// that ends each block but the last, in order.
QStringList lineBreaksOf(const QString& text);

}  // namespace orrindel
