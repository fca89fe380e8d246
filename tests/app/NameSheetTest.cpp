// The name sheet: the name it hands back, its keys, and how it looks in a
// dark and a light theme (images stay in the build folder).
#include "PaneSheetTestSupport.hpp"

#include <app/sftp-panes/NameSheet.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

using NameSheetTest = PaneSheetFixture;

TEST_F(NameSheetTest, TheNameSheetHandsBackTheNameWithoutTheBlanksAround) {
    struct Case {
        const char* what;
        QString typed;
        bool enabled;
        // What Return hands back; none leaves the sheet open.
        std::optional<QString> committed;
    };
    // Blank here means more than ASCII: the row with U+00A0 and U+3000 counts as empty. A line
    // break is not cut off, so " a\nb\n" loses its leading space but keeps the final break.
    // Slashes and dots pass unchanged, since the sheet does not judge whether a name is valid.
    const Case cases[] = {
        {"empty", QString(), false, std::nullopt},
        {"blanks only", QStringLiteral("  \u00a0\u3000 "), false, std::nullopt},
        {"tabs only", QStringLiteral("\t\t"), false, std::nullopt},
        {"blanks and tabs around", QStringLiteral(" \tnotes\t "), true, QStringLiteral("notes")},
        {"blanks inside stay", QStringLiteral("  my notes  "), true, QStringLiteral("my notes")},
        {"a slash as typed", QStringLiteral("a/b"), true, QStringLiteral("a/b")},
        {"a dot as typed", QStringLiteral("."), true, QStringLiteral(".")},
        {"a line break stays", QStringLiteral(" a\nb\n"), true, QStringLiteral("a\nb\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QString> commits;
        // Each row gets its own sheet and its own list. The list is declared first, because the
        // callback holds a reference to it and the sheet must be gone before it.
        NameSheet sheet(QStringLiteral("New Folder"), QStringLiteral("Create"), QStringLiteral("untitled folder"),
                        [&](const QString& name) { commits.push_back(name); }, theme, &window);
        present(sheet);
        EXPECT_EQ(sheet.field()->text(), QStringLiteral("untitled folder")) << "the presenter's start text";
        EXPECT_EQ(QApplication::focusWidget(), sheet.field());
        // Typed as the user would; a line break can only be pasted.
        sheet.field()->setText(c.typed);
        // Checked before any events are processed, so the button has to follow the text change at
        // once.
        EXPECT_EQ(sheet.actionButton()->isEnabled(), c.enabled);

        QTest::keyClick(sheet.field(), Qt::Key_Return);
        settle();
        if (c.committed) {
            EXPECT_EQ(commits, std::vector<QString>{*c.committed}) << "once, although Return also reaches the default";
            EXPECT_FALSE(sheet.isVisible());
            EXPECT_EQ(sheet.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(commits.empty());
            EXPECT_TRUE(sheet.isVisible()) << "a blank name leaves the sheet open";
        }
    }

    // The action button commits; Escape and "Cancel" close without a name.
    std::vector<QString> commits;
    // The sheets below share this callback and its list, so the list must be cleared after the
    // first one commits "a.txt", or the final emptiness check would fail.
    const auto record = [&](const QString& name) { commits.push_back(name); };
    {
        NameSheet sheet(QStringLiteral("New File"), QStringLiteral("Create"), QStringLiteral("a.txt"), record, theme,
                        &window);
        present(sheet);
        QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
        // The field was never edited, so an untouched start text is a valid name.
        EXPECT_EQ(commits, std::vector<QString>{QStringLiteral("a.txt")});
    }
    commits.clear();
    for (const bool escape : {true, false}) {
        NameSheet sheet(QStringLiteral("New File"), QStringLiteral("Create"), QStringLiteral("a.txt"), record, theme,
                        &window);
        present(sheet);
        if (escape) {
            QTest::keyClick(sheet.field(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        }
        settle();
        EXPECT_FALSE(sheet.isVisible());
        // Rejected is also a dialog's result before it closes, so it takes the visibility check
        // above to show that the sheet went away.
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    // Checked once after the loop, covering both ways of closing.
    EXPECT_TRUE(commits.empty());
}

TEST_F(NameSheetTest, ItPaintsInADarkAndALightTheme) {
    // The callback is empty because this sheet is only painted, never committed.
    NameSheet sheet(QStringLiteral("New Folder"), QStringLiteral("Create"), QStringLiteral("untitled folder"), {},
                    theme, &window);
    shoot(sheet, QStringLiteral("name-sheet"));
}

}  // namespace
}  // namespace orrindel::test
