/*
 * Scores a password from 0 to 1 by its length and its mix of character kinds, then maps the score
 * to a rating and a word. Text is first split into graphemes, so that what a user sees as one
 * character counts once however many code points it has.
 */
#include <app/ui/PasswordStrength.hpp>

#include <QChar>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace orrindel {

namespace {

// Collects the text between neighbouring boundaries: an e followed by a combining accent gives one
// cluster, not two.
QStringList graphemes(const QString& text) {
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

// Yields 0 for an empty cluster, which is neither a letter nor a number.
char32_t firstCodePoint(const QString& cluster) { return cluster.toUcs4().value(0); }

bool isSingleCodePoint(const QString& cluster) { return cluster.toUcs4().size() == 1; }

// A cluster of several code points has no single category, so it is lower case if lowering leaves
// it alone and raising changes it. The second test keeps out caseless text such as emoji.
bool isLowerCase(const QString& cluster) {
    if (isSingleCodePoint(cluster)) return QChar::isLower(firstCodePoint(cluster));
    return cluster.toLower() == cluster && cluster.toUpper() != cluster;
}

bool isUpperCase(const QString& cluster) {
    if (isSingleCodePoint(cluster)) return QChar::isUpper(firstCodePoint(cluster));
    return cluster.toUpper() == cluster && cluster.toLower() != cluster;
}

bool isNumber(const QString& cluster) { return QChar::isNumber(firstCodePoint(cluster)); }

bool isLetter(const QString& cluster) { return QChar::isLetter(firstCodePoint(cluster)); }

}  // namespace

const QSet<QString>& commonPasswords() {
    static const QSet<QString> passwords{
        QStringLiteral("password"),     QStringLiteral("password123"), QStringLiteral("1234567890"),
        QStringLiteral("qwertyuiop"),   QStringLiteral("iloveyou123"), QStringLiteral("letmein1234"),
        QStringLiteral("administrator"),
    };
    return passwords;
}

// Only the password is lowered, so entries in the set must be lower case to match.
bool isCommonPassword(const QString& password) { return commonPasswords().contains(password.toLower()); }

int graphemeCount(const QString& text) { return static_cast<int>(graphemes(text).size()); }

// Kinds give 0.1 each and length gives up to 0.6, reached at 20 graphemes. Summer2024 has three
// kinds and 10 graphemes: 0.3 + 0.3 = 0.6, which rates fair.
double passwordStrength(const QString& password) {
    if (password.isEmpty()) return 0;
    const QStringList clusters = graphemes(password);
    bool lower = false, upper = false, number = false, other = false;
    for (const QString& cluster : clusters) {
        lower = lower || isLowerCase(cluster);
        upper = upper || isUpperCase(cluster);
        number = number || isNumber(cluster);
        other = other || (!isLetter(cluster) && !isNumber(cluster));
    }
    const int classes = int(lower) + int(upper) + int(number) + int(other);
    // Overrides the sum, so administrator scores 0.1 despite its 13 letters.
    if (isCommonPassword(password)) return 0.1;
    const double ratio = static_cast<double>(clusters.size()) / 20;
    const double lengthPart = ratio > 1 ? 0.6 : 0.6 * ratio;
    const double classPart = (classes * 0.25) * 0.4;
    return std::min(classPart + lengthPart, 1.0);
}

// Each limit belongs to the higher rating: 0.34 is already fair and 0.67 strong.
StrengthRating strengthRating(double score) {
    if (score < 0.34) return StrengthRating::weak;
    if (score < 0.67) return StrengthRating::fair;
    return StrengthRating::strong;
}

QString strengthWord(StrengthRating rating) {
    switch (rating) {
    case StrengthRating::weak: return QStringLiteral("Weak");
    case StrengthRating::fair: return QStringLiteral("Fair");
    case StrengthRating::strong: return QStringLiteral("Strong");
    }
    return {};
}

}  // namespace orrindel
