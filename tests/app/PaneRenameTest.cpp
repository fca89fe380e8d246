// The rename in place: its field over the row's name cell, its commit and
// cancel, and its place through refreshes and re-sorts.
#include "PaneViewTestSupport.hpp"

#include <app/sftp-panes/KeyCapture.hpp>
#include <app/sftp-panes/PaneColumns.hpp>
#include <app/sftp-panes/RenameField.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

using Lines = std::vector<std::string>;

// Types `text` key by key, as a keyboard would, whatever its characters.
void type(QWidget* field, const QString& text) {
    // The character travels in the event's text, which is what a line edit inserts, so the key
    // code may stay unknown even for a no-break space. `sendEvent` delivers before it returns,
    // which is why the events can live on the stack.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() ? Qt::Key_unknown : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

// Shows one pane view beside a plain line edit that serves as the other place the keyboard can go.
// `log` records the view's callbacks as text lines, and `take` hands them over, so a test can
// check exactly what one action reported. A rename passes through three places that must agree:
// the pane's renaming path, the view's text and the field widget.
class PaneRenameTest : public PaneViewFixture {
protected:
    PaneRenameTest() {
        open();
        auto* layout = new QHBoxLayout(&window);
        view = new SFTPPaneView(pane, QStringLiteral("Local"), log.callbacks(), true, 1, theme);
        elsewhere = new QLineEdit;
        // Adding a widget to the window's layout makes it a child of the window, which then owns
        // and deletes it. The two raw pointers own nothing.
        layout->addWidget(view);
        layout->addWidget(elsewhere);
        window.resize(900, 400);
        window.show();
        window.activateWindow();
        // Keyboard focus moves between widgets only in an active window, and the commit on leaving
        // the field depends on that move.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    // Reads the row's entry without a check, so the name has to be shown at the moment of the
    // call. The entry is copied out, since a refresh replaces the rows.
    FileEntry entryNamed(const std::string& name) const { return *view->rows().row(rowOf(*view, at(name))).entry; }

    // Rename from the row's menu; the field takes the keyboard.
    RenameField* startRename(const std::string& name) {
        // The field appears once the pending events have run. The result is null if no rename
        // opened, so callers check it first.
        view->runMenuCommand(PaneMenuCommand::rename, entryNamed(name));
        settle();
        return view->renameField();
    }

    // The field lies over the name cell of the entry's row.
    bool fieldOverRowOf(const std::string& name) const {
        const RenameField* field = view->renameField();
        if (!field) return false;
        // The row's rectangle and the field's geometry are both in the viewport's coordinates.
        // Left edge and width must match the name column exactly, while vertically it is enough
        // that the field's centre lies in the row.
        const QRect row = view->list()->visualRect(view->rows().index(rowOf(*view, at(name))));
        const PaneColumnPlaces places = paneColumnPlaces(view->list()->viewport()->width(), pane->extWidth(),
                                                         pane->sizeWidth(), pane->modifiedWidth());
        return row.contains(field->geometry().center()) && field->geometry().left() == places.nameLeft &&
               field->geometry().width() == places.nameWidth;
    }

    QWidget window;
    SFTPPaneView* view;
    QLineEdit* elsewhere;
};

TEST_F(PaneRenameTest, TheFieldOpensOverTheNameWithTheCaretAfterTheExtension) {
    RenameField* field = startRename("report.final.txt");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(view->renameText(), "report.final.txt");
    EXPECT_EQ(pane->renamingPath(), at("report.final.txt"));
    EXPECT_EQ(pane->selection(), std::set<std::string>{}) << "starting changes no selection";
    EXPECT_EQ(window.focusWidget(), field);
    EXPECT_EQ(field->text(), "report.final.txt");
    // "report.final.txt" has 16 characters, so 16 is the place after the last one.
    EXPECT_EQ(field->cursorPosition(), 16);
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_TRUE(fieldOverRowOf("report.final.txt"));
    EXPECT_TRUE(view->rowLook(rowOf(*view, at("report.final.txt"))).underRename) << "the name is not drawn";
    EXPECT_FALSE(view->keyCapture().isActive());
    EXPECT_EQ(field->caretColor(), theme.palette().accentLight);

    // Typing reaches the view's text; the same text set again leaves the caret.
    QTest::keyClick(field, Qt::Key_Left);
    // Left moves the caret from 16 to 15, the "2" goes between "x" and "t", and the caret is at 16
    // again in a text of 17 characters. Writing the text anew would put the caret at 17, so the
    // check below shows that an equal text is not written.
    QTest::keyClicks(field, QStringLiteral("2"));
    EXPECT_EQ(view->renameText(), "report.final.tx2t");
    view->setRenameText(QStringLiteral("report.final.tx2t"));
    EXPECT_EQ(field->cursorPosition(), 16);

    // A theme change leaves the open field's colours.
    theme.setCurrent(ThemeID::daylight);
    EXPECT_EQ(field->caretColor(), palette(ThemeID::midnight).accentLight);
    // Neither typing nor a change of theme has reached the callbacks: a rename reports when it
    // ends.
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(PaneRenameTest, ReturnTabAndLeavingTheFieldCommitAndEscapeCancels) {
    const std::string report = at("report.final.txt");
    struct Case {
        const char* what;
        QString typed;
        std::function<void(RenameField*)> end;
        Lines log;
    };
    // Makes an ending out of a key, so that each table row can name its own. The key is copied
    // into the inner function, which outlives this call.
    const auto key = [](Qt::Key k) { return [k](RenameField* field) { QTest::keyClick(field, k); }; };
    // Moves the keyboard away with no key pressed on the field, so the loss of focus alone has to
    // commit.
    const auto leave = [this](RenameField*) { elsewhere->setFocus(Qt::MouseFocusReason); };
    // "rename" with the path and the new name in brackets means the commit asked for a rename;
    // "activate" alone means the field closed without one. Trimming covers Unicode spaces such as
    // U+00A0 and U+2003, and a name that is empty after it asks for nothing. The comparison with
    // the old name respects case, so "Report.Final.txt" is a new name.
    const Case cases[] = {
        {"Return, trimmed", QStringLiteral("  new name.txt "), key(Qt::Key_Return),
         {"rename " + report + " [new name.txt]", "activate"}},
        {"Enter", QStringLiteral("entered.txt"), key(Qt::Key_Enter), {"rename " + report + " [entered.txt]", "activate"}},
        {"Tab", QStringLiteral("tabbed.txt"), key(Qt::Key_Tab), {"rename " + report + " [tabbed.txt]", "activate"}},
        {"the keyboard going elsewhere", QStringLiteral("left.txt"), leave,
         {"rename " + report + " [left.txt]", "activate"}},
        {"only spaces", QStringLiteral(" \u00a0  "), key(Qt::Key_Return), {"activate"}},
        {"no-break spaces around", QStringLiteral("\u00a0\u2003spaced.txt\u00a0"), key(Qt::Key_Return),
         {"rename " + report + " [spaced.txt]", "activate"}},
        {"the same name", QStringLiteral("report.final.txt"), key(Qt::Key_Return), {"activate"}},
        {"only the case differs", QStringLiteral("Report.Final.txt"), key(Qt::Key_Return),
         {"rename " + report + " [Report.Final.txt]", "activate"}},
        {"Escape", QStringLiteral("abandoned"), key(Qt::Key_Escape), {"activate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases can start on the same file, because the callbacks record the request and the
        // file keeps its name.
        RenameField* field = startRename("report.final.txt");
        ASSERT_NE(field, nullptr);
        // With everything selected, the first character typed replaces the old name instead of
        // adding to it.
        field->selectAll();
        type(field, c.typed);
        c.end(field);
        settle();
        EXPECT_EQ(log.take(), c.log);
        EXPECT_EQ(pane->renamingPath(), std::nullopt);
        EXPECT_EQ(view->renameField(), nullptr) << "the field is gone";
        // The view keeps the text as typed, spaces included; the trimmed form goes to the callback
        // alone.
        EXPECT_EQ(view->renameText(), c.typed) << "the text stays until the next start";
    }
    // A commit after the rename closed does nothing.
    view->commitRename();
    view->cancelRename();
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(PaneRenameTest, ACancelledRenameStaysCancelledWhenItsFieldLosesTheKeyboardOnItsWayOut) {
    RenameField* field = startRename("Makefile");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral(".old"));
    // `QPointer` becomes null when its object is destroyed, so the end of the field can be checked
    // without touching freed memory.
    QPointer<RenameField> watched(field);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(log.take(), Lines{"activate"});
    // The field leaves the window: whatever it reports now is too late.
    elsewhere->setFocus(Qt::MouseFocusReason);
    // Objects given to `deleteLater` wait for the event loop. Sending these events by hand
    // destroys the field here, after it has lost the keyboard.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    // Had the loss of focus counted as a commit, a rename to "Makefile.old" would have been logged
    // here.
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(window.focusWidget(), elsewhere);
}

TEST_F(PaneRenameTest, TheRowUnderRenameIgnoresClicksAndOtherRowsTakeThem) {
    // Clicks are sent to the native window, so Qt itself finds the widget under the point and
    // moves the focus, as for a real mouse. The point therefore has to be in window coordinates.
    const auto inWindow = [&](const std::string& name, int x) {
        return view->list()->viewport()->mapTo(&window, pointIn(*view, rowOf(*view, at(name)), x));
    };
    ASSERT_NE(startRename("Makefile"), nullptr);
    // A place 200 pixels from the right edge is outside the name cell. A click there reaches the
    // list's row and not the rename field lying over the name.
    const int sizeCell = view->list()->viewport()->width() - 200;
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inWindow("Makefile", sizeCell));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::ControlModifier, inWindow("Makefile", sizeCell));
    // A double click would otherwise open the entry, so it is tried along with the plain click and
    // the one with Control.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, inWindow("Makefile", sizeCell));
    settle();
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(pane->selection(), std::set<std::string>{});
    EXPECT_EQ(pane->renamingPath(), at("Makefile")) << "still open";
    EXPECT_EQ(window.focusWidget(), view->renameField());

    // Another row: the rename ends as its field loses the keyboard, then the click selects.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inWindow("README.MD", sizeCell));
    settle();
    // One "activate" comes from the end of the rename and one from the click. The text was still
    // "Makefile", so no rename was asked for.
    EXPECT_EQ(log.take(), (Lines{"activate", "activate"}));
    EXPECT_EQ(pane->renamingPath(), std::nullopt);
    EXPECT_EQ(pane->selection(), std::set<std::string>{at("README.MD")});
}

TEST_F(PaneRenameTest, TheFieldStaysOnItsEntryThroughARefreshAndAReSort) {
    RenameField* field = startRename("Makefile");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("-typed"));
    // Rows are found by path, so the row number has to be noted before the listing changes.
    const int rowBefore = rowOf(*view, at("Makefile"));

    // A new name sorted above it pushes its row down.
    std::ofstream(root / "Aardvark.txt") << "a";
    run(*pane, pane->refresh());
    settle();
    EXPECT_EQ(rowOf(*view, at("Makefile")), rowBefore + 1);
    // It is the same widget as before, moved and not built again, so the typed text, caret and
    // keyboard focus survive.
    EXPECT_EQ(view->renameField(), field);
    EXPECT_TRUE(fieldOverRowOf("Makefile"));
    // Name is already the sort key, so setting it again turns the order round and sends the row to
    // another place.
    pane->setSortKey(PaneSortKey::name);
    settle();
    EXPECT_TRUE(fieldOverRowOf("Makefile")) << "descending";
    EXPECT_EQ(field->text(), "Makefile-typed");
    EXPECT_EQ(window.focusWidget(), field);

    // Its entry gone from the listing: the rename closes with nothing renamed.
    std::filesystem::remove(root / "Makefile");
    run(*pane, pane->refresh());
    settle();
    EXPECT_EQ(pane->renamingPath(), std::nullopt);
    EXPECT_EQ(view->renameField(), nullptr);
    // Not even "activate" is logged, unlike after Escape: the rename was closed by the listing,
    // not by the user.
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(window.focusWidget(), view->list()) << "the keyboard stays in the pane";
}

}  // namespace
}  // namespace orrindel::test
