/*
 * Checks how a password is scored, how its characters are counted, and when a new master password
 * is accepted. A score passes through strengthRating and strengthWord, so one table row pins both
 * the number and the word shown for it. Length is measured in user-perceived characters
 * throughout, which is why accents, emoji and joined sequences recur in the tables. The last test
 * covers the separate yes-or-no decision of canCreateVault.
 */
#include <app/shell/FirstRunView.hpp>
#include <app/ui/PasswordStrength.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

// Appends whole units, so an emoji or a base letter with its accent is repeated intact; the count
// is in units, not in QChars.
QString repeated(const QString& unit, int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

struct StrengthCase {
    const char* what;
    QString password;
    double score;
    const char* word;
};

TEST(PasswordStrengthTest, ScoresFollowLengthAndClassesWithTheirExactDoubleValues) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x91");     // one code point, two code units
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString eCombining = QStringLiteral("e\u0301");            // é as two code points
    const QString kana = QString::fromUtf8("\xE3\x81\x82");          // a letter without case
    // The uncapped rows fit 0.03 for each character plus 0.1 for each class: nine lower-case
    // letters give 0.27 + 0.1 = 0.37, and "abc12" gives 0.15 + 0.2 = 0.35. Caseless letters add no
    // class, so ten kana score 0.3.
    const StrengthCase cases[] = {
        {"empty", QString(), 0.0, "Weak"},
        {"8 lower", repeated("a", 8), 0.33999999999999997, "Weak"},
        {"9 lower", repeated("a", 9), 0.37, "Fair"},
        {"5 of two classes", QStringLiteral("abc12"), 0.35, "Fair"},
        {"19 lower", repeated("a", 19), 0.6699999999999999, "Fair"},
        {"20 lower", repeated("a", 20), 0.7, "Strong"},
        {"9 of four classes", QStringLiteral("aB3!aB3!a"), 0.67, "Strong"},
        {"24 of four classes", repeated("aB3!", 6), 1.0, "Strong"},
        {"10 punctuation", repeated("!", 10), 0.4, "Fair"},
        {"10 spaces", repeated(" ", 10), 0.4, "Fair"},
        {"10 caseless letters", repeated(kana, 10), 0.3, "Weak"},
        {"10 emoji, one class", repeated(emoji, 10), 0.4, "Fair"},
        {"ZWJ sequence counts once", repeated(family, 10), 0.4, "Fair"},
        {"combining accent counts once", repeated(eCombining, 10), 0.4, "Fair"},
        {"common password", QStringLiteral("password123"), 0.1, "Weak"},
        {"common password in upper case", QStringLiteral("PassWord123"), 0.1, "Weak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double score = passwordStrength(c.password);
        // Compared exactly, because the last bit decides the word: 0.6699999999999999 is Fair
        // while 0.67 is Strong. Reordering the sums in the scoring can therefore change a rating.
        EXPECT_EQ(score, c.score);
        EXPECT_EQ(strengthWord(strengthRating(score)), QString::fromLatin1(c.word));
    }
    // One character more than a common password is not common any more.
    EXPECT_NE(passwordStrength(QStringLiteral("password1234")), 0.1);
}

TEST(PasswordStrengthTest, CountsUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount(QString()), 0);
    EXPECT_EQ(graphemeCount(QStringLiteral("e\u0301e\u0301")), 2);
    EXPECT_EQ(graphemeCount(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), 1);  // thumbs up, skin tone
    EXPECT_EQ(graphemeCount(QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7")), 1);  // a flag
}

TEST(PasswordStrengthTest, CommonPasswordsAreSevenLowerCaseTextsMostlyLongEnoughToPassTheLengthRule) {
    const auto& list = commonPasswords();
    EXPECT_EQ(list.size(), 7);
    int long_ = 0;
    for (const QString& password : list) {
        EXPECT_EQ(password, password.toLower());
        // The list holds one entry below the minimum length; the other six would pass on length
        // and need the list to be refused.
        if (graphemeCount(password) >= minimumMasterPasswordLength) ++long_;
    }
    EXPECT_EQ(long_, 6);
}

TEST(PasswordStrengthTest, NewMasterPasswordRules) {
    const QString nineAccented = repeated(QStringLiteral("e\u0301"), 9);
    const QString tenAccented = repeated(QStringLiteral("e\u0301"), 10);
    // One code point for each letter, against two in tenAccented. The pair differs code unit by
    // code unit but is canonically equal, so the confirmation must be compared after
    // normalization.
    const QString tenComposed = repeated(QStringLiteral("\u00E9"), 10);
    struct Case {
        const char* what;
        QString password, confirm;
        bool allowed;
    } cases[] = {
        {"nine characters", QStringLiteral("abcdefghi"), QStringLiteral("abcdefghi"), false},
        {"ten characters", QStringLiteral("abcdefghij"), QStringLiteral("abcdefghij"), true},
        {"nine multi-code-point characters", nineAccented, nineAccented, false},
        {"ten multi-code-point characters", tenAccented, tenAccented, true},
        {"ten emoji", repeated(QString::fromUtf8("\xF0\x9F\x94\x91"), 10), repeated(QString::fromUtf8("\xF0\x9F\x94\x91"), 10), true},
        {"common password in mixed case", QStringLiteral("QwertyUIOP"), QStringLiteral("QwertyUIOP"), false},
        {"confirmation empty", QStringLiteral("abcdefghij"), QString(), false},
        {"confirmation differs", QStringLiteral("abcdefghij"), QStringLiteral("abcdefghik"), false},
        {"confirmation canonically equal", tenAccented, tenComposed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(canCreateVault(c.password, c.confirm), c.allowed);
    }
}

}  // namespace
}  // namespace orrindel
