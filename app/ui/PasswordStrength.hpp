#pragma once

#include <QSet>
#include <QString>

namespace orrindel {

// Well-known weak passwords, in lower case; candidates are looked up lower-cased.
const QSet<QString>& commonPasswords();

// Whether the lower-cased password is a common one.
bool isCommonPassword(const QString& password);

// User-perceived characters (grapheme clusters), not bytes or code units.
int graphemeCount(const QString& text);

// A candidate master password's score from 0 to 1, from its length and the
// kinds of characters it uses; 0.1 for a common password.
double passwordStrength(const QString& password);

enum class StrengthRating { weak, fair, strong };
StrengthRating strengthRating(double score);
QString strengthWord(StrengthRating rating);  // "Weak", "Fair", "Strong"

}  // namespace orrindel
