/*
 * Checks that action labels and tool tips display text literally: ampersands are doubled, since Qt
 * reads a single one as a mnemonic, and markup is escaped.
 */
#include <app/platform/PlainText.hpp>

#include <QLabel>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(PlainTextTest, ActionTextsAndToolTipsShowTheTextItself) {
    const std::pair<QString, QString> actionTexts[] = {
        {"Tom & Jerry", "Tom && Jerry"},
        {"&&", "&&&&"},
        {"a\tb", "a b"},
        {"<b>x</b> %1", "<b>x</b> %1"},
    };
    for (const auto& [text, shown] : actionTexts) EXPECT_EQ(plainActionText(text), shown);

    for (const QString text : {"<b>x</b> %1", "a & b", "  two  spaces", "x < y > z", "&amp;"}) {
        // Parsing the tip back must return the input, including leading and double spaces that
        // HTML normally collapses.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(plainToolTip(text)).toPlainText(), text);
        EXPECT_TRUE(Qt::mightBeRichText(plainToolTip(text))) << "else Qt shows the escapes";
    }
    EXPECT_EQ(plainToolTip({}), QString());
}

}  // namespace
}  // namespace orrindel
