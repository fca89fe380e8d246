#pragma once

#include <QByteArray>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orrindel {

// The user's preferences, one typed accessor per key, each default applied
// at read time (nothing is registered up front).
//
// Every value is parsed explicitly: on Linux the settings file is INI text,
// so whatever was written comes back as text after a restart (a bool written
// as false reads back as the string "false"), and a hand-edited file may hold
// anything. A value that does not parse takes the key's default.
class Preferences final {
public:
    // The user's settings file: organisation and application "Orrindel".
    Preferences();
    // An INI settings file at iniPath.
    explicit Preferences(const QString& iniPath);

    QString themeID() const;  // "midnight"
    void setThemeID(const QString& id);

    QString terminalFontName() const;  // empty: the system's monospace font
    void setTerminalFontName(const QString& family);

    double terminalFontSize() const;  // 13 when missing or not positive
    void setTerminalFontSize(double points);

    int terminalScrollback() const;  // 1000 when missing or below 1
    void setTerminalScrollback(int lines);

    bool biometricUnlockEnabled() const;  // false
    void setBiometricUnlockEnabled(bool enabled);

    bool autoBackupEnabled() const;  // true
    void setAutoBackupEnabled(bool enabled);

    // Identifiers of collapsed sidebar sections; empty unless a list of texts.
    QStringList collapsedVaults() const;
    void setCollapsedVaults(const QStringList& ids);
    QStringList collapsedGroups() const;
    void setCollapsedGroups(const QStringList& ids);

    // Widths in points of a file pane's extension, size and modification-date
    // columns, per side ("left" or "right"): 50, 90 and 140 when missing or
    // not a finite number above 0. Stored as given, unclamped.
    double sftpExtWidth(const QString& side) const;
    void setSftpExtWidth(const QString& side, double points);
    double sftpSizeWidth(const QString& side) const;
    void setSftpSizeWidth(const QString& side, double points);
    double sftpModifiedWidth(const QString& side) const;
    void setSftpModifiedWidth(const QString& side, double points);

    // The local folders a user picked for the file panes, by absolute path,
    // each with the bytes that stand for it: one value, so that a "/" in a
    // path never makes a settings group. Empty when missing, not such a
    // dictionary, or holding any value that is not bytes.
    QMap<QString, QByteArray> sftpLocalBookmarks() const;
    void setSftpLocalBookmarks(const QMap<QString, QByteArray>& bookmarks);
    // The local folder picked last; none unless a non-empty text.
    std::optional<QString> sftpLastLocalFolder() const;
    void setSftpLastLocalFolder(const QString& path);

    // Writes pending changes to the file now (QSettings also does so on its
    // own, shortly after a change and when destroyed).
    void sync();

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace orrindel
