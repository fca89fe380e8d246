/*
 * Drives the themed widgets as a user would, in a shown window, and checks what they report and
 * where they place their parts. The segmented control is tested by key and mouse events against
 * its change signal. The labeled field is tested by geometry, which is only meaningful once the
 * window is shown and the layout has settled.
 */
#include "ShellTestSupport.hpp"

#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

class ThemedWidgetsTest : public ShellFixture {
protected:
    void SetUp() override { applyApplicationTheme(theme.palette()); }
};

// Only the user's changes are reported: a click, the arrow keys, Home and
// End; setting the choice in code is silent, and nothing moves past the
// ends.
TEST_F(ThemedWidgetsTest, ASegmentedControlReportsTheUsersChangesOnly) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* control = new SegmentedControl({QStringLiteral("ED25519"), QStringLiteral("ECDSA P-256"),
                                          QStringLiteral("Third")},
                                         theme);
    layout->addWidget(control);
    window.show();
    // Key events and focus depend on an active window, so it is activated before the control is
    // given the focus.
    QApplication::setActiveWindow(&window);
    control->setFocus();
    settle();
    QSignalSpy changes(control, &SegmentedControl::currentChanged);

    control->setCurrentIndex(2);
    EXPECT_EQ(control->currentIndex(), 2);
    EXPECT_EQ(changes.count(), 0);

    struct Step {
        Qt::Key key;
        int index;
    };
    // Starting from 2, Right stays at 2, Left gives 1 and then 0, a third Left stays at 0, End
    // gives 2 and Home gives 0. Six presses thus make four changes, as the count below expects.
    for (const Step& step : {Step{Qt::Key_Right, 2}, Step{Qt::Key_Left, 1}, Step{Qt::Key_Left, 0},
                             Step{Qt::Key_Left, 0}, Step{Qt::Key_End, 2}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(control, step.key);
        EXPECT_EQ(control->currentIndex(), step.index) << step.key;
    }
    EXPECT_EQ(changes.count(), 4);
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(1).center());
    EXPECT_EQ(control->currentIndex(), 1);
    // Stops here if the signal is missing, since last() needs a non-empty list.
    ASSERT_EQ(changes.count(), 5);
    EXPECT_EQ(changes.last().at(0).toInt(), 1);
    EXPECT_GE(control->width(), control->sizeHint().width());
}

TEST_F(ThemedWidgetsTest, ALabeledFieldPutsItsAccessoriesAtTheEndOfTheTitleRow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* control = new QLabel(QStringLiteral("control"));
    auto* field = new LabeledField(QStringLiteral("Private key"), control, theme);
    auto* first = styledButton(QStringLiteral("Choose File\u2026"), QStringLiteral("link"));
    auto* second = styledButton(QStringLiteral("Copy"), QStringLiteral("link"));
    field->addTitleAccessory(first);
    field->addTitleAccessory(second);
    layout->addWidget(field);
    window.resize(400, 150);
    window.show();
    settle();
    const QRect title = field->titleLabel()->geometry();
    EXPECT_EQ(first->geometry().center().y(), title.center().y());
    EXPECT_LT(title.right(), first->geometry().left());
    EXPECT_LT(first->geometry().right(), second->geometry().left());
    // The last accessory ends flush with the box, so the spare width lies between the title and
    // the first accessory.
    EXPECT_EQ(second->geometry().right(), field->box()->geometry().right());
    EXPECT_LT(first->geometry().bottom(), field->box()->geometry().top());
}

}  // namespace
}  // namespace orrindel::test
