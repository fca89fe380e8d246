/*
 * Tests a confirmation dialog worked by keys, on two levels. The key rules are checked first as a
 * table against the static decideKey, which needs no widget: it takes a key, its modifiers, the
 * choices and the selection, and returns an effect or nothing. The fixture then shows a real
 * dialog over a host widget and sends it key presses and clicks. There the choices append their
 * name to a shared list, so the order of the names tells which input ran which choice.
 */
#include "AppTestSupport.hpp"
#include "PaneTestSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/sftp-tab/KeyNavConfirm.hpp>
#include <app/ui/ThemeManager.hpp>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

using Choice = KeyNavConfirm::Choice;
using Effect = KeyNavConfirm::KeyEffect;

// Cancel sits at index 0 and Delete at index 1, and the indices expected by the tests rest on that
// order. The actions keep the raw pointer, so the vector behind it has to be alive whenever a
// choice runs.
std::vector<Choice> deleteChoices(std::vector<std::string>* ran) {
    return {Choice{QUuid::createUuid(), QStringLiteral("Cancel"), Choice::Kind::cancel, [ran] { ran->push_back("Cancel"); }},
            Choice{QUuid::createUuid(), QStringLiteral("Delete"), Choice::Kind::destructive,
                   [ran] { ran->push_back("Delete"); }}};
}

// An empty result and run(nullopt) mean different things. Empty says the key is not the dialog's,
// as for Tab; run(nullopt) says the dialog takes the key but has nothing to run, as for Escape
// when no choice is of the cancel kind.
TEST(KeyNavConfirmKeys, TheKeyTable) {
    std::vector<std::string> unused;
    const auto two = deleteChoices(&unused);
    const std::vector<Choice> normalOnly = {Choice{QUuid::createUuid(), QStringLiteral("OK"), Choice::Kind::normal, {}}};
    const auto run = [](std::optional<std::int64_t> index) { return Effect{Effect::Kind::run, index}; };
    const auto select = [](std::int64_t index) { return Effect{Effect::Kind::select, index}; };
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Points at one of the two lists above, which live until the loop is done.
        const std::vector<Choice>* choices;
        std::int64_t sel;
        std::optional<Effect> effect;
    };
    // With two choices and selection 1, Escape gives run(0), since it looks for the cancel kind
    // and ignores the selection. Left at index 0 still gives select(0): the end of the row stops
    // the move, yet the key counts as handled.
    const std::vector<Case> cases = {
        {"Return runs the selection", Qt::Key_Return, {}, &two, 1, run(1)},
        {"Space too, with any modifier", Qt::Key_Space, Qt::ShiftModifier, &two, 0, run(0)},
        {"keypad Enter too", Qt::Key_Enter, Qt::KeypadModifier, &two, 1, run(1)},
        {"a selection outside runs nothing", Qt::Key_Return, {}, &two, 5, run(std::nullopt)},
        {"command-Delete runs the destructive one", Qt::Key_Backspace, Qt::ControlModifier, &two, 0, run(1)},
        {"command-Delete without one runs nothing", Qt::Key_Backspace, Qt::ControlModifier, &normalOnly, 0,
         run(std::nullopt)},
        {"Backspace alone is not the dialog's", Qt::Key_Backspace, {}, &two, 0, std::nullopt},
        {"Escape runs the cancel choice", Qt::Key_Escape, {}, &two, 1, run(0)},
        {"Escape without one runs nothing", Qt::Key_Escape, {}, &normalOnly, 0, run(std::nullopt)},
        {"Left stops at the first", Qt::Key_Left, {}, &two, 0, select(0)},
        {"Left", Qt::Key_Left, {}, &two, 1, select(0)},
        {"Right stops at the last", Qt::Key_Right, {}, &two, 1, select(1)},
        {"Right", Qt::Key_Right, {}, &two, 0, select(1)},
        {"Tab is not the dialog's", Qt::Key_Tab, {}, &two, 0, std::nullopt},
        {"Up is not", Qt::Key_Up, {}, &two, 0, std::nullopt},
        {"Down is not", Qt::Key_Down, {}, &two, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyNavConfirm::decideKey(c.key, c.modifiers, *c.choices, c.sel), c.effect);
    }
}

class KeyNavConfirmTest : public PaneFixture {
protected:
    // The dialog is a child of host, which deletes it. Waiting for the focus matters because the
    // tests send keys to whichever widget has it. The checks are EXPECT, as a fatal ASSERT cannot
    // be used in a function that returns a value.
    KeyNavConfirm* show(std::optional<QString> message, std::int64_t defaultIndex) {
        host.resize(500, 360);
        auto* dialog = new KeyNavConfirm(QStringLiteral("Delete"), std::move(message), deleteChoices(&ran),
                                         defaultIndex, theme, &host);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == dialog->keyTarget(); }));
        return dialog;
    }

    AppNotifications notifications;
    // Built from notifications, so it must stay declared after it.
    ThemeManager theme{preferences, notifications};
    QWidget host;
    std::vector<std::string> ran;
};

TEST_F(KeyNavConfirmTest, KeysMoveAndRunTheSelectionAndTabKeepsTheKeyboard) {
    KeyNavConfirm* dialog = show(QStringLiteral("Delete \u201Ca\u201D?"), 0);
    EXPECT_EQ(dialog->geometry(), host.rect()) << "it covers what asks";
    ASSERT_NE(dialog->messageLabel(), nullptr);
    EXPECT_EQ(dialog->messageLabel()->textFormat(), Qt::PlainText);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog->keyTarget());
    // Backspace alone and Left at the first choice add nothing to the list and leave the selection
    // at 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(dialog->selection(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(dialog->selection(), 1);
    EXPECT_TRUE(dialog->button(1)->property("selectedChoice").toBool());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::ControlModifier);
    // In order: Return at 0, Return at 1 after Right, Escape, then Backspace with Control. The
    // dialog goes on taking keys after a choice has run, which is why one dialog can serve the
    // whole sequence.
    EXPECT_EQ(ran, (std::vector<std::string>{"Cancel", "Delete", "Cancel", "Delete"}));
}

TEST_F(KeyNavConfirmTest, ClicksRunTheirChoiceAndTheBackdropCancels) {
    KeyNavConfirm* dialog = show(std::nullopt, 1);
    EXPECT_EQ(dialog->messageLabel(), nullptr);
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    QTest::mouseClick(dialog->button(0), Qt::LeftButton);
    EXPECT_EQ(dialog->selection(), 1) << "a click does not move the selection";
    // The same offset is clicked twice, each time in the widget's own coordinates. On the dialog
    // it hits the backdrop and runs Cancel; on the card it runs nothing, so the list ends at three
    // names.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, {4, 4});
    QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, {4, 4});
    EXPECT_EQ(ran, (std::vector<std::string>{"Delete", "Cancel", "Cancel"}));
}

}  // namespace
}  // namespace orrindel::test
