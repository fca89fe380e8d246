// The function row's buttons at the widths a window gives them: the texts
// of the whole row shrink by one factor until they fit and, when even the
// smallest size is too wide, are cut short with "…" inside their own space,
// never drawn over each other.
#include "PaneViewTestSupport.hpp"

#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/SFTPFunctionRow.hpp>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

class SFTPFunctionRowFitTest : public PaneViewFixture {
protected:
    SFTPTab tab{pane, makePane(QStringLiteral("right"))};
};

TEST_F(SFTPFunctionRowFitTest, TextsStayInsideTheirButtonAndApartAtEveryWidth) {
    open();
    SFTPFunctionRow row(tab, tab.left(), tab.right(), theme);
    const auto faces = functionButtons({true, false, false, false, 0});
    // Wide enough for every text, the default window's width, and narrow.
    for (const int width : {1600, 1040, 670, 420}) {
        SCOPED_TRACE(width);
        row.resize(width, row.sizeHint().height());
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        settle();
        // One size for the whole row: no button's label reads smaller.
        const auto first = row.button(0)->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(first.size(), 3);
        const qreal labelSize = first[1]->font().pointSizeF();
        const qreal keySize = first[2]->font().pointSizeF();
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            QPushButton* button = row.button(i);
            const auto labels = button->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(labels.size(), 3);
            const QLabel* label = labels[1];
            const QLabel* shortcut = labels[2];
            EXPECT_EQ(label->font().pointSizeF(), labelSize);
            EXPECT_EQ(shortcut->font().pointSizeF(), keySize);
            EXPECT_LE(labels[0]->geometry().right(), label->geometry().left());
            EXPECT_LE(label->geometry().right(), shortcut->geometry().left()) << "the label runs into the key";
            EXPECT_LE(shortcut->geometry().right(), button->width());
            EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
            EXPECT_GE(shortcut->width(), QFontMetrics(shortcut->font()).horizontalAdvance(shortcut->text()));
            // What the row tells and the tooltip stay whole.
            EXPECT_EQ(row.labelText(i), faces[static_cast<std::size_t>(i)].label);
            EXPECT_EQ(row.shortcutText(i), faces[static_cast<std::size_t>(i)].shortcut);
            EXPECT_EQ(button->toolTip(), faces[static_cast<std::size_t>(i)].toolTip());
            if (width == 1600) {
                EXPECT_EQ(label->text(), row.labelText(i));
                EXPECT_EQ(shortcut->text(), row.shortcutText(i));
            } else if (label->text() != row.labelText(i) || shortcut->text() != row.shortcutText(i)) {
                EXPECT_TRUE(label->text().endsWith(QChar(0x2026)) || shortcut->text().endsWith(QChar(0x2026)) ||
                            shortcut->text().isEmpty())
                    << label->text().toStdString() << " " << shortcut->text().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace orrindel::test
