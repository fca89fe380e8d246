/*
 * Reads and writes the user's preferences through one QSettings object. Setters store what they
 * are given without checking it; the checks come on reading, where a helper for the expected type
 * replaces a missing, foreign or out-of-range value with the default. A value may come back in the
 * type it was written in or, once reread from INI text, as a string, so the number, bool and list
 * helpers accept both forms.
 */
#include <app/platform/Preferences.hpp>

#include <QMetaType>
#include <QVariant>

#include <cmath>

namespace orrindel {

namespace {

// These names are part of the stored format: after renaming one, the value saved under the old
// name is no longer found and the default returns.
const QString themeIDKey = QStringLiteral("themeID");
const QString terminalFontNameKey = QStringLiteral("terminalFontName");
const QString terminalFontSizeKey = QStringLiteral("terminalFontSize");
const QString terminalScrollbackKey = QStringLiteral("terminalScrollback");
const QString biometricUnlockEnabledKey = QStringLiteral("biometricUnlockEnabled");
const QString autoBackupEnabledKey = QStringLiteral("autoBackupEnabled");
const QString collapsedVaultsKey = QStringLiteral("collapsedVaults");
const QString collapsedGroupsKey = QStringLiteral("collapsedGroups");
const QString sftpLocalBookmarksKey = QStringLiteral("sftpLocalBookmarks");
const QString sftpLastLocalFolderKey = QStringLiteral("sftpLastLocalFolder");

// "sftpCol." + side + suffix: one width per side and column.
QString sftpColumnKey(const QString& side, QLatin1String suffix) {
    // A side of "left" with the suffix ".size" gives "sftpCol.left.size".
    return QStringLiteral("sftpCol.") + side + suffix;
}

const QLatin1String extSuffix(".ext");
const QLatin1String sizeSuffix(".size");
const QLatin1String modifiedSuffix(".modified");

// Tests the stored type, not whether it converts: QVariant would turn a number into text as well.
bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

QString textOr(const QVariant& value, const QString& fallback) {
    return isText(value) ? value.toString() : fallback;
}

// A bool as written in this session, or its text form after a restart.
bool boolOr(const QVariant& value, bool fallback) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (isText(value)) {
        const QString text = value.toString();
        // Only these exact lower-case spellings count; "TRUE" or "1" gives the fallback.
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    return fallback;
}

// Conversion covers texts too, so "13.5" from an INI file gives 13.5. The finite test is needed
// because the text "inf" converts successfully and is greater than 0. A missing value, zero or a
// negative number gives the fallback.
double positiveDoubleOr(const QVariant& value, double fallback) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) && number > 0 ? number : fallback;
}

// With minimum 1 and fallback 1000, "500" gives 500, while "0", "abc" and "99999999999" each give
// 1000. The fallback itself is not held against the minimum.
int intAtLeastOr(const QVariant& value, int minimum, int fallback) {
    bool ok = false;
    // QVariant::toInt cuts a text too large for an int down instead of
    // refusing it; QString::toInt refuses it.
    const int number = isText(value) ? value.toString().toInt(&ok) : value.toInt(&ok);
    return ok && number >= minimum ? number : fallback;
}

// INI text keeps a list of one as a plain text, and a list holding anything
// but texts is no list of identifiers.
QStringList textListOrEmpty(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    if (isText(value)) return QStringList{value.toString()};
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList texts;
        for (const QVariant& element : value.toList()) {
            // One element of another type discards the whole list: "a" followed by a number gives
            // an empty list, not a list of "a".
            if (!isText(element)) return {};
            texts.append(element.toString());
        }
        return texts;
    }
    return {};
}

}  // namespace

// Uses the platform's own per-user settings store; the other constructor works on the INI file it
// is given.
Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Orrindel"), QStringLiteral("Orrindel"))) {}

Preferences::Preferences(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QString Preferences::themeID() const {
    return textOr(settings_->value(themeIDKey), QStringLiteral("midnight"));
}

void Preferences::setThemeID(const QString& id) {
    settings_->setValue(themeIDKey, id);
}

// Empty when no usable name is stored, so the caller must be ready for an empty family.
QString Preferences::terminalFontName() const {
    return textOr(settings_->value(terminalFontNameKey), QString());
}

void Preferences::setTerminalFontName(const QString& family) {
    settings_->setValue(terminalFontNameKey, family);
}

double Preferences::terminalFontSize() const {
    return positiveDoubleOr(settings_->value(terminalFontSizeKey), 13.0);
}

void Preferences::setTerminalFontSize(double points) {
    settings_->setValue(terminalFontSizeKey, points);
}

int Preferences::terminalScrollback() const {
    return intAtLeastOr(settings_->value(terminalScrollbackKey), 1, 1000);
}

void Preferences::setTerminalScrollback(int lines) {
    settings_->setValue(terminalScrollbackKey, lines);
}

// Off unless a readable true is stored, so a damaged value never turns it on.
bool Preferences::biometricUnlockEnabled() const {
    return boolOr(settings_->value(biometricUnlockEnabledKey), false);
}

void Preferences::setBiometricUnlockEnabled(bool enabled) {
    settings_->setValue(biometricUnlockEnabledKey, enabled);
}

// On by default: only a readable false turns backups off.
bool Preferences::autoBackupEnabled() const {
    return boolOr(settings_->value(autoBackupEnabledKey), true);
}

void Preferences::setAutoBackupEnabled(bool enabled) {
    settings_->setValue(autoBackupEnabledKey, enabled);
}

QStringList Preferences::collapsedVaults() const {
    return textListOrEmpty(settings_->value(collapsedVaultsKey));
}

void Preferences::setCollapsedVaults(const QStringList& ids) {
    settings_->setValue(collapsedVaultsKey, ids);
}

QStringList Preferences::collapsedGroups() const {
    return textListOrEmpty(settings_->value(collapsedGroupsKey));
}

void Preferences::setCollapsedGroups(const QStringList& ids) {
    settings_->setValue(collapsedGroupsKey, ids);
}

// The side is part of the key, so each side keeps its own width and one not stored yet starts at
// the default.
double Preferences::sftpExtWidth(const QString& side) const {
    return positiveDoubleOr(settings_->value(sftpColumnKey(side, extSuffix)), 50.0);
}

void Preferences::setSftpExtWidth(const QString& side, double points) {
    settings_->setValue(sftpColumnKey(side, extSuffix), points);
}

double Preferences::sftpSizeWidth(const QString& side) const {
    return positiveDoubleOr(settings_->value(sftpColumnKey(side, sizeSuffix)), 90.0);
}

void Preferences::setSftpSizeWidth(const QString& side, double points) {
    settings_->setValue(sftpColumnKey(side, sizeSuffix), points);
}

double Preferences::sftpModifiedWidth(const QString& side) const {
    return positiveDoubleOr(settings_->value(sftpColumnKey(side, modifiedSuffix)), 140.0);
}

void Preferences::setSftpModifiedWidth(const QString& side, double points) {
    settings_->setValue(sftpColumnKey(side, modifiedSuffix), points);
}

QMap<QString, QByteArray> Preferences::sftpLocalBookmarks() const {
    const QVariant value = settings_->value(sftpLocalBookmarksKey);
    // Unlike the lists, bookmarks have no text form to fall back on: anything but a map counts as
    // no bookmarks.
    if (value.typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap stored = value.toMap();
    QMap<QString, QByteArray> bookmarks;
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        // One foreign value voids them all.
        if (entry.value().typeId() != QMetaType::QByteArray) return {};
        bookmarks.insert(entry.key(), entry.value().toByteArray());
    }
    return bookmarks;
}

void Preferences::setSftpLocalBookmarks(const QMap<QString, QByteArray>& bookmarks) {
    QVariantMap stored;
    // Each byte array is wrapped as a variant of its own, the type sftpLocalBookmarks insists on
    // when reading back.
    for (auto entry = bookmarks.cbegin(); entry != bookmarks.cend(); ++entry) stored.insert(entry.key(), entry.value());
    settings_->setValue(sftpLocalBookmarksKey, stored);
}

std::optional<QString> Preferences::sftpLastLocalFolder() const {
    // A missing value, a foreign type and an empty text all end up as the empty string here, so
    // storing an empty path amounts to forgetting the folder.
    const QString path = textOr(settings_->value(sftpLastLocalFolderKey), QString());
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void Preferences::setSftpLastLocalFolder(const QString& path) {
    settings_->setValue(sftpLastLocalFolderKey, path);
}

void Preferences::sync() {
    // QSettings writes changes back with a delay; this writes them now and also picks up changes
    // made to the store by other processes.
    settings_->sync();
}

}  // namespace orrindel
