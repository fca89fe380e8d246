#include "AppTestSupport.hpp"

#include <app/ui/AlertBox.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orrindel::test {
namespace {

// Return presses the button the keyboard was moved to, as Space does, and
// the default button (Cancel) while the keyboard stays where the box put
// it. The destructive button is not auto-default, as a caller may leave it:
// the rule is the box's, not each caller's.
TEST(AlertBoxTest, ReturnPressesTheFocusedButtonElseTheDefault) {
    enum class Focus { asOpened, cancel, destroy };
    struct Case {
        const char* name;
        Focus focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* pressed;  // the button that ends the box
    };
    const Case cases[] = {
        {"Return as opened", Focus::asOpened, Qt::Key_Return, Qt::NoModifier, "Cancel"},
        {"Return on Cancel", Focus::cancel, Qt::Key_Return, Qt::NoModifier, "Cancel"},
        {"Return on Delete", Focus::destroy, Qt::Key_Return, Qt::NoModifier, "Delete"},
        {"keypad Enter on Delete", Focus::destroy, Qt::Key_Enter, Qt::KeypadModifier, "Delete"},
        {"Space on Delete", Focus::destroy, Qt::Key_Space, Qt::NoModifier, "Delete"},
        {"Escape on Delete", Focus::destroy, Qt::Key_Escape, Qt::NoModifier, "Cancel"},
    };
    QWidget host;
    host.resize(400, 300);
    host.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMessageBox> box(newAlertBox(&host, QStringLiteral("Delete this?"), QStringLiteral("Gone for good.")));
        QPushButton* destroy = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        destroy->setAutoDefault(false);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->open();
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box.get()));
        if (c.focus == Focus::cancel) cancel->setFocus(Qt::TabFocusReason);
        if (c.focus == Focus::destroy) destroy->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        settle();
        EXPECT_FALSE(box->isVisible());
        ASSERT_NE(box->clickedButton(), nullptr);
        EXPECT_EQ(box->clickedButton()->text(), QString::fromLatin1(c.pressed));
    }
}

}  // namespace
}  // namespace orrindel::test
