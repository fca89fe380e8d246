/*
 * Drives a PlainTextEditor with real key events and checks that the text it returns keeps the
 * exact characters it was given, line breaks included. Tests add editors to the fixture's window,
 * show it, and then place the caret, since showing lets a delayed caret reset run. Two coordinate
 * systems meet here: caret positions count a line break as one character, while offsets in the
 * text count CR LF as two. The textEdited signal is spied on to separate typing from changes made
 * by the program.
 */
#include "AppTestSupport.hpp"

#include <app/ui/PlainTextEditor.hpp>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orrindel::test {
namespace {

// The editor in a shown, active window, as the key form holds it.
class PlainTextEditorTest : public ::testing::Test {
protected:
    // The layout belongs to window_, so adding the editor makes the window its parent and owner;
    // the returned pointer is valid as long as the fixture.
    PlainTextEditor* add(const QString& text) {
        auto* editor = new PlainTextEditor(text);
        layout_->addWidget(editor);
        return editor;
    }

    // Call this before moveCaret: the editor puts its caret at 0 on a later event-loop turn, and
    // settle() lets that happen first. A caret placed earlier would be lost.
    void show() {
        window_.show();
        QApplication::setActiveWindow(&window_);
        settle();
    }

    // textCursor() returns a copy, so the move takes effect only once the cursor is set back. The
    // position is a document position, not an index into text().
    static void moveCaret(PlainTextEditor* editor, int position) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    }

    // Declared before layout_, whose initializer takes this window's address.
    QWidget window_;
    QVBoxLayout* layout_ = new QVBoxLayout(&window_);
};

TEST_F(PlainTextEditorTest, TheCaretStartsAtTheBeginningAndTheLastEditorCreatedKeepsTheFocus) {
    PlainTextEditor* first = add(QStringLiteral("one\ntwo"));
    PlainTextEditor* second = add(QStringLiteral("three"));
    PlainTextEditor* third = add(QStringLiteral("four\nfive\nsix"));
    // Moves the caret off 0 so that the later reset can be observed; without this the final check
    // would pass even if nothing moved it.
    moveCaret(third, 7);
    window_.show();
    QApplication::setActiveWindow(&window_);
    EXPECT_EQ(third->textCursor().position(), 7) << "the caret moves on a later turn, not at creation";
    settle();
    for (PlainTextEditor* editor : {first, second, third}) EXPECT_EQ(editor->textCursor().position(), 0);
    EXPECT_EQ(QApplication::focusWidget(), third);
}

TEST_F(PlainTextEditorTest, OnlyUserEditsAreReportedAndAnEqualTextLeavesTheEditorAlone) {
    PlainTextEditor* editor = add(QStringLiteral("ab"));
    show();
    QSignalSpy edits(editor, &PlainTextEditor::textEdited);
    editor->setText(QStringLiteral("from outside"));
    EXPECT_EQ(edits.count(), 0);

    // Position 4 is just after "from", so the typed X gives "fromX outside" and leaves the caret
    // at 5, the place checked again below.
    moveCaret(editor, 4);
    QTest::keyClicks(editor, QStringLiteral("X"));
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("fromX outside"));

    // The same text again: no replacement, so the caret and undo history stay.
    editor->setText(QStringLiteral("fromX outside"));
    EXPECT_EQ(editor->textCursor().position(), 5);
    EXPECT_TRUE(editor->document()->isUndoAvailable());
    EXPECT_EQ(edits.count(), 1);
}

TEST_F(PlainTextEditorTest, TextComesBackByteForByteAlsoAfterAnEditElsewhere) {
    // QTextDocument's own plain text turns no-break spaces into spaces and its block separators
    // into LF, so these samples fail if the editor simply returns that.
    const QString texts[] = {
        QStringLiteral("say \"it's\" -- done"),
        QStringLiteral("no\u00A0break and\u2028line\u2029paragraph"),
        QStringLiteral("-----BEGIN\r\nAAAA\r\n-----END\r\n"),
        QStringLiteral("lone\rcarriage\rreturns"),
        QStringLiteral("mixed\r\nline\nbreaks\rhere\u2029\r\n\n"),
        QStringLiteral("no final newline"),
        QStringLiteral("\n\n\r\n"),
    };
    PlainTextEditor* editor = add({});
    show();
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        editor->setText(text);
        EXPECT_EQ(editor->text(), text);

        // An insertion at the very start shifts every later line break by one, and the Backspace
        // shifts them back; the recorded form of each break has to follow both times.
        moveCaret(editor, 0);
        QTest::keyClicks(editor, QStringLiteral("Z"));
        EXPECT_EQ(editor->text(), QStringLiteral("Z") + text);
        QTest::keyClick(editor, Qt::Key_Backspace);
        EXPECT_EQ(editor->text(), text);

        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("Y"));
        EXPECT_EQ(editor->text(), text + QStringLiteral("Y"));
    }
}

TEST_F(PlainTextEditorTest, TypedLineBreaksTakeTheTextsFirstFormAndPastedOnesKeepTheirs) {
    // Then a letter typed on the new line.
    struct Case {
        // The caret is a document position: in "ab\rcd", 4 lies between c and d. The letter typed
        // afterwards shows that the caret ended up after the new break.
        QString text;
        int caret;
        QString typed;
        QString thenLetter;
    };
    // The first break in the text decides what Return inserts, even if later ones differ:
    // "ab\r\ncd\ne" gets CR LF. A text without a break gets LF.
    const Case cases[] = {
        {QStringLiteral("ab\r\ncd\ne"), 1, QStringLiteral("a\r\nb\r\ncd\ne"), QStringLiteral("a\r\nQb\r\ncd\ne")},
        {QStringLiteral("ab\rcd"), 4, QStringLiteral("ab\rc\rd"), QStringLiteral("ab\rc\rQd")},
        {QStringLiteral("abc"), 3, QStringLiteral("abc\n"), QStringLiteral("abc\nQ")},
        // A CR typed before an LF: two line breaks that read like one CR LF.
        {QStringLiteral("a\rb\nc"), 3, QStringLiteral("a\rb\r\nc"), QStringLiteral("a\rb\rQ\nc")},
    };
    PlainTextEditor* editor = add({});
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        editor->setText(c.text);
        moveCaret(editor, c.caret);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(editor->text(), c.typed);
        QTest::keyClicks(editor, QStringLiteral("Q"));
        EXPECT_EQ(editor->text(), c.thenLetter);
    }

    editor->setText(QStringLiteral("ab\ncd"));
    QApplication::clipboard()->setText(QStringLiteral("x\r\ny\rz"));
    // The text's own form is LF, yet the pasted CR LF and CR must stay as they are.
    editor->moveCursor(QTextCursor::End);
    editor->paste();
    EXPECT_EQ(editor->text(), QStringLiteral("ab\ncdx\r\ny\rz"));
}

TEST_F(PlainTextEditorTest, EditsAndCopiesFarIntoALongTextKeepEveryLineBreak) {
    // 3,000 lines ending in CR LF, LF and CR in turn; where each line starts
    // in the document (a line break is one character there) and in the text.
    const QString breaks[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    QString text;
    std::vector<int> documentStart;
    std::vector<qsizetype> textStart;
    int position = 0;
    for (int line = 0; line < 3000; ++line) {
        const QString content = QStringLiteral("line %1").arg(line);
        documentStart.push_back(position);
        textStart.push_back(text.size());
        text += content + breaks[line % 3];
        position += static_cast<int>(content.size()) + 1;
    }
    PlainTextEditor* editor = add(text);
    show();
    QSignalSpy edits(editor, &PlainTextEditor::textEdited);

    moveCaret(editor, documentStart[1000] + 2);
    QTest::keyClicks(editor, QStringLiteral("X"));
    QString expected = text;
    expected.insert(textStart[1000] + 2, QStringLiteral("X"));
    EXPECT_EQ(editor->text().toStdString(), expected.toStdString());
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.last().at(0).toString(), expected);

    // Lines 2000 to 2002, one place further on for the X.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(documentStart[2000] + 1 + 1);
    cursor.setPosition(documentStart[2002] + 1 + 3, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    const qsizetype from = textStart[2000] + 1 + 1;
    const qsizetype to = textStart[2002] + 1 + 3;
    QApplication::clipboard()->clear();
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected.mid(from, to - from));
    // Typing over the selection replaces it, so two breaks of different length disappear in one
    // edit.
    QTest::keyClicks(editor, QStringLiteral("Z"));
    expected.replace(from, to - from, QStringLiteral("Z"));
    EXPECT_EQ(editor->text().toStdString(), expected.toStdString());

    // A typed line break takes the text's first form, CR LF: here at the
    // end of line 2499, where the X and the Z have moved it.
    const int documentShift = 1 + 1 - ((documentStart[2002] + 4) - (documentStart[2000] + 2));
    // The selection is 22 characters long in the document and 23 in the text, because of the one
    // CR LF inside it. With the X and the Z added, later places move by -20 and -21.
    const qsizetype textShift = 1 + 1 - (to - from);
    moveCaret(editor, documentStart[2500] - 1 + documentShift);
    QTest::keyClick(editor, Qt::Key_Return);
    expected.insert(textStart[2500] - breaks[2499 % 3].size() + textShift, QStringLiteral("\r\n"));
    EXPECT_EQ(editor->text().toStdString(), expected.toStdString());
}

TEST_F(PlainTextEditorTest, ReadOnlyTextCanBeSelectedAndCopiedButNotChanged) {
    const QString text = QStringLiteral("ssh-ed25519 AAAA\u00A0x\r\nsecond line");
    PlainTextEditor* editor = add(text);
    editor->setEditable(false);
    show();
    QSignalSpy edits(editor, &PlainTextEditor::textEdited);
    QTest::keyClicks(editor, QStringLiteral("typed"));
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), text);
    EXPECT_EQ(edits.count(), 0);

    QApplication::clipboard()->clear();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    editor->setEditable(true);
    // Also drops the selection left by Ctrl+A; otherwise the typed character would replace the
    // whole text.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("!"));
    EXPECT_EQ(editor->text(), text + QStringLiteral("!"));
}

}  // namespace
}  // namespace orrindel::test
