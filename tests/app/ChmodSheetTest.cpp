// The permission sheet: the bits it shows and edits, its keys, and how it
// looks in a dark and a light theme (images stay in the build folder).
#include "PaneSheetTestSupport.hpp"

#include <app/sftp-panes/ChmodSheet.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

using ChmodSheetTest = PaneSheetFixture;

TEST_F(ChmodSheetTest, ThePermissionSheetShowsAndEditsTheNineBitsAndKeepsTheRest) {
    struct Case {
        std::uint16_t mode;
        QString shown;
        // Boxes owner r w x, group r w x, everyone r w x.
        std::array<bool, 9> boxes;
    };
    const Case cases[] = {
        {04755, QStringLiteral("4755"), {true, true, true, true, false, true, true, false, true}},
        {0, QStringLiteral("000"), {}},
        {0640, QStringLiteral("640"), {true, true, false, true, false, false, false, false, false}},
        {07777, QStringLiteral("7777"), {true, true, true, true, true, true, true, true, true}},
        {01, QStringLiteral("001"), {false, false, false, false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        std::vector<std::uint16_t> commits;
        ChmodSheet sheet(c.mode, [&](std::uint16_t mode) { commits.push_back(mode); }, theme, &window);
        present(sheet);
        EXPECT_EQ(sheet.modeLabel()->text(), c.shown);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(sheet.box(i)->isChecked(), c.boxes[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(QApplication::focusWidget(), sheet.box(0));

        // Each box switched on and off by Space: only its bit moves, and back.
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(sheet.box(i), Qt::Key_Space);
            EXPECT_EQ(sheet.mode(), c.mode ^ ChmodSheet::boxMasks[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(sheet.modeLabel()->text(), QString::asprintf("%03o", unsigned(sheet.mode())));
            QTest::keyClick(sheet.box(i), Qt::Key_Space);
            EXPECT_EQ(sheet.mode(), c.mode) << i;
        }

        // Return applies, from a box.
        QTest::keyClick(sheet.box(4), Qt::Key_Return);
        settle();
        EXPECT_EQ(commits, std::vector<std::uint16_t>{c.mode}) << "Apply keeps the upper bits";
        EXPECT_FALSE(sheet.isVisible());
    }

    // A change then Escape, or "Cancel": nothing handed back.
    for (const bool escape : {true, false}) {
        std::vector<std::uint16_t> commits;
        ChmodSheet sheet(0644, [&](std::uint16_t mode) { commits.push_back(mode); }, theme, &window);
        present(sheet);
        QTest::keyClick(sheet.box(2), Qt::Key_Space);
        if (escape) {
            QTest::keyClick(sheet.box(2), Qt::Key_Escape);
        } else {
            QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        }
        settle();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_TRUE(commits.empty());
    }
    {
        // A changed mode goes out with Apply.
        std::vector<std::uint16_t> commits;
        ChmodSheet sheet(0644, [&](std::uint16_t mode) { commits.push_back(mode); }, theme, &window);
        present(sheet);
        sheet.box(2)->setChecked(true);
        sheet.box(7)->setChecked(true);
        QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
        EXPECT_EQ(commits, std::vector<std::uint16_t>{0746});
    }
}

TEST_F(ChmodSheetTest, ItPaintsInADarkAndALightTheme) {
    ChmodSheet sheet(04755, {}, theme, &window);
    shoot(sheet, QStringLiteral("permissions-sheet"));
}

}  // namespace
}  // namespace orrindel::test
