/*
 * Checks the defaults of Preferences, that stored values survive a restart, and that unusable
 * stored values fall back to the defaults. Values are written to one settings file in a temporary
 * folder, either through Preferences or raw through QSettings. They are then read from a fresh
 * copy of that file, so the reading depends on the text on disk and not on QSettings' cache in
 * this process. A writer must be destroyed before the copy is made, or its changes may not be in
 * the file yet.
 */
#include <app/platform/Preferences.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QPoint>
#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return QString::fromStdString(file().string()); }
    std::filesystem::path file() const { return temp / "Orrindel.conf"; }

    // What a later run of the application reads: the file's text. QSettings
    // keeps what this process wrote in a cache of its own, so a later run is
    // a copy of the file under a name this process never opened.
    QString restartedPath() {
        // The counter gives each copy a new name; a repeated name would make copy_file fail and
        // could also hit the cache. The source file must exist, so something has to be written
        // first.
        const std::filesystem::path copy = temp / ("restart-" + std::to_string(++restarts) + ".conf");
        std::filesystem::copy_file(file(), copy);
        return QString::fromStdString(copy.string());
    }
    Preferences reopened() { return Preferences(restartedPath()); }

    // Stores a value without the type checks of the setters. The local QSettings writes the file
    // when it goes out of scope, so the value is on disk on return.
    void writeRaw(const QString& key, const QVariant& value) const {
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(key, value);
    }

    fixtures::TempDir temp{"orrindel-prefs-"};
    int restarts = 0;
};

TEST_F(PreferencesTest, MissingKeysTakeTheirDefaults) {
    const Preferences preferences(path());
    EXPECT_EQ(preferences.themeID(), "midnight");
    EXPECT_EQ(preferences.terminalFontName(), "");
    EXPECT_EQ(preferences.terminalFontSize(), 13.0);
    EXPECT_EQ(preferences.terminalScrollback(), 1000);
    EXPECT_FALSE(preferences.biometricUnlockEnabled());
    EXPECT_TRUE(preferences.autoBackupEnabled());
    EXPECT_TRUE(preferences.collapsedVaults().isEmpty());
    EXPECT_TRUE(preferences.collapsedGroups().isEmpty());
}

TEST_F(PreferencesTest, EveryKeySurvivesARestart) {
    {
        // The inner scope ends this object's life before restartedPath() copies the file.
        Preferences preferences(path());
        preferences.setThemeID(QStringLiteral("paper"));
        // The comma matters: in an INI file an unquoted comma separates list entries, so the name
        // could come back as a list.
        preferences.setTerminalFontName(QStringLiteral("DejaVu Sans Mono, Bold"));
        preferences.setTerminalFontSize(14.5);
        preferences.setTerminalScrollback(5000);
        preferences.setBiometricUnlockEnabled(true);
        preferences.setAutoBackupEnabled(false);
        preferences.setCollapsedVaults({QStringLiteral("A1"), QStringLiteral("B2")});
        // QSettings stores a list of one entry like a plain string, so this checks that it still
        // reads back as a list.
        preferences.setCollapsedGroups({QStringLiteral("G1")});
    }
    // On disk a bool is text: this is what every later run reads back.
    const QString restarted = restartedPath();
    EXPECT_EQ(QSettings(restarted, QSettings::IniFormat).value(QStringLiteral("autoBackupEnabled")),
              QVariant(QStringLiteral("false")));

    const Preferences preferences(restarted);
    EXPECT_EQ(preferences.themeID(), "paper");
    EXPECT_EQ(preferences.terminalFontName(), "DejaVu Sans Mono, Bold");
    EXPECT_EQ(preferences.terminalFontSize(), 14.5);
    EXPECT_EQ(preferences.terminalScrollback(), 5000);
    EXPECT_TRUE(preferences.biometricUnlockEnabled());
    EXPECT_FALSE(preferences.autoBackupEnabled());
    EXPECT_EQ(preferences.collapsedVaults(), (QStringList{"A1", "B2"}));
    EXPECT_EQ(preferences.collapsedGroups(), (QStringList{"G1"}));
}

TEST_F(PreferencesTest, ValuesThatDoNotParseTakeTheDefaults) {
    struct Case {
        const char* key;
        QVariant stored;
        std::function<void(const Preferences&)> check;
    };
    // Booleans are accepted only as the exact lower-case words: "FALSE" and 0 leave auto backup at
    // its default of true, and "1" leaves biometric unlock at false. Numbers must be finite,
    // positive and in range; 99999999999 does not fit a 32-bit int. The "true" row is the control
    // that shows a good value does get through.
    const std::vector<Case> cases{
        {"autoBackupEnabled", QStringLiteral("no"), [](const Preferences& p) { EXPECT_TRUE(p.autoBackupEnabled()); }},
        {"autoBackupEnabled", QStringLiteral("FALSE"), [](const Preferences& p) { EXPECT_TRUE(p.autoBackupEnabled()); }},
        {"autoBackupEnabled", 0, [](const Preferences& p) { EXPECT_TRUE(p.autoBackupEnabled()); }},
        {"biometricUnlockEnabled", QStringLiteral("1"),
         [](const Preferences& p) { EXPECT_FALSE(p.biometricUnlockEnabled()); }},
        {"biometricUnlockEnabled", QStringLiteral("true"),
         [](const Preferences& p) { EXPECT_TRUE(p.biometricUnlockEnabled()); }},
        {"terminalFontSize", QStringLiteral("large"), [](const Preferences& p) { EXPECT_EQ(p.terminalFontSize(), 13.0); }},
        {"terminalFontSize", -2.0, [](const Preferences& p) { EXPECT_EQ(p.terminalFontSize(), 13.0); }},
        {"terminalFontSize", QStringLiteral("inf"), [](const Preferences& p) { EXPECT_EQ(p.terminalFontSize(), 13.0); }},
        {"terminalScrollback", 0, [](const Preferences& p) { EXPECT_EQ(p.terminalScrollback(), 1000); }},
        {"terminalScrollback", QStringLiteral("12.5"),
         [](const Preferences& p) { EXPECT_EQ(p.terminalScrollback(), 1000); }},
        {"terminalScrollback", QStringLiteral("99999999999"),
         [](const Preferences& p) { EXPECT_EQ(p.terminalScrollback(), 1000); }},
        {"themeID", QStringList{"a", "b"}, [](const Preferences& p) { EXPECT_EQ(p.themeID(), "midnight"); }},
        {"collapsedVaults", QPoint(1, 2), [](const Preferences& p) { EXPECT_TRUE(p.collapsedVaults().isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        writeRaw(QString::fromLatin1(c.key), c.stored);
        c.check(reopened());
        // Empties the file so that the next case starts without this one's key.
        QSettings(path(), QSettings::IniFormat).clear();
    }
}

}  // namespace
}  // namespace orrindel
