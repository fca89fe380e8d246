// Remembered local folders, over a settings file on disk, with a scripted
// folder question and with the real file dialog offscreen.
#include "AppTestSupport.hpp"
#include "FolderPickerTestSupport.hpp"

#include <app/platform/Preferences.hpp>
#include <app/sftp-panes/LocalFolderAccess.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QFileDialog>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;

// chooseFolder answered, with no folder.
const std::optional<std::optional<QString>> noFolder{std::optional<QString>()};

// Members are built in the order they are declared, and each step needs the one before: the
// temporary folder, the tree inside it, the settings file path, the preferences, and last the
// object under test.
class LocalFolderAccessTest : public ::testing::Test {
protected:
    QString dir(const std::string& name) const { return QString::fromStdString((root / name).string()); }

    // What chooseFolder answers, or nothing when it did not answer.
    std::optional<std::optional<QString>> choose(const std::optional<QString>& picked,
                                                 const std::optional<QString>& start = std::nullopt) {
        // The scripted picker answers within the call, so the result can be returned at once. The
        // outer optional tells whether the callback ran, the inner one whether it brought a
        // folder.
        picker->next = picked;
        std::optional<std::optional<QString>> answered;
        access.chooseFolder(start, [&](std::optional<QString> folder) { answered = folder; });
        return answered;
    }

    // Syncs first, because the value is read from the file by a separate QSettings and not from
    // the preferences object.
    QVariant stored(const QString& key) {
        preferences->sync();
        return QSettings(settingsFile, QSettings::IniFormat).value(key);
    }

    fixtures::TempDir folder{"orrindel-folders-"};
    // The canonical path leaves no symbolic link in the expected strings, which matters where the
    // system's temporary folder is itself reached through one.
    const fs::path root = [this] {
        const fs::path made = fs::canonical(folder.path());
        fs::create_directories(made / "work" / "site");
        fs::create_directories(made / "music");
        std::ofstream(made / "notes.txt") << "n";
        return made;
    }();
    const QString settingsFile = QString::fromStdString((root / "Orrindel.conf").string());
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(settingsFile);
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    LocalFolderAccess access{preferences, picker};
};

// Choosing "work", "work/" and "work/site/.." gives one entry, as the path is tidied before it
// becomes the key. With "work/site" that makes two entries, and the last folder is the one chosen
// last.
TEST_F(LocalFolderAccessTest, AChosenFolderIsRememberedAcrossRunsAndOpensAgainWhileItIsAFolder) {
    EXPECT_FALSE(access.resolveBookmark(dir("work")));
    EXPECT_FALSE(access.hasBookmarkForLastFolder());

    EXPECT_EQ(choose(dir("work"), dir("music")), std::optional<QString>(dir("work")));
    // The start folder only places the question. It is not remembered, which is why "music" does
    // not resolve further down.
    EXPECT_EQ(picker->starts.back(), dir("music")) << "the question opens in the start folder";
    EXPECT_EQ(choose(dir("work") + "/", std::nullopt), std::optional<QString>(dir("work")))
        << "a trailing / names the same folder";
    EXPECT_EQ(choose(dir("work/site/.."), std::nullopt), std::optional<QString>(dir("work")));
    EXPECT_EQ(choose(dir("work/site")), std::optional<QString>(dir("work/site")));
    EXPECT_EQ(preferences->sftpLocalBookmarks().keys(), (QStringList{dir("work"), dir("work/site")}));
    EXPECT_EQ(preferences->sftpLastLocalFolder(), dir("work/site"));

    // Cancelled: nothing changes.
    EXPECT_EQ(choose(std::nullopt), noFolder);
    EXPECT_EQ(preferences->sftpLastLocalFolder(), dir("work/site"));
    EXPECT_EQ(preferences->sftpLocalBookmarks().size(), 2);

    // Another run reads the same settings file.
    preferences->sync();
    // A new object on the same file plays the part of the next run, so what it finds has to have
    // reached the disk.
    const auto reopened = std::make_shared<Preferences>(settingsFile);
    LocalFolderAccess again(reopened, picker);
    EXPECT_EQ(again.resolveBookmark(dir("work")), dir("work"));
    EXPECT_EQ(again.resolveBookmark(dir("work/site")), dir("work/site"));
    EXPECT_FALSE(again.resolveBookmark(dir("music"))) << "never chosen";
    EXPECT_TRUE(again.hasBookmarkForLastFolder());
    EXPECT_EQ(stored(QStringLiteral("sftpLocalBookmarks")).typeId(), QMetaType::QVariantMap);

    // Removed, or replaced by a file: asked again, and the entry stays.
    fs::remove_all(root / "work" / "site");
    EXPECT_FALSE(again.resolveBookmark(dir("work/site")));
    std::ofstream(root / "work" / "site") << "now a file";
    EXPECT_FALSE(again.resolveBookmark(dir("work/site")));
    // This asks only whether the last folder has an entry, not whether the folder can be opened. A
    // file now stands at work/site, so resolving fails while this stays true.
    EXPECT_TRUE(again.hasBookmarkForLastFolder());
    EXPECT_EQ(reopened->sftpLocalBookmarks().size(), 2);
}

// Bad data never raises an error here: a bad stored value reads as if nothing were kept, and a bad
// answer counts as no folder.
TEST_F(LocalFolderAccessTest, OddStoredValuesAndOddAnswersAreHandledAsNothingKept) {
    // A dictionary holding one value that is not bytes voids it all.
    {
        // The block ends the QSettings, whose destructor writes pending changes, before the values
        // are read below.
        QSettings raw(settingsFile, QSettings::IniFormat);
        // The entry for "work" would be good by itself, but "music" holds text where bytes belong,
        // and so "work" does not resolve either.
        raw.setValue(QStringLiteral("sftpLocalBookmarks"),
                     QVariantMap{{dir("work"), dir("work").toUtf8()}, {dir("music"), dir("music")}});
        raw.setValue(QStringLiteral("sftpLastLocalFolder"), dir("work"));
    }
    EXPECT_FALSE(access.resolveBookmark(dir("work")));
    EXPECT_FALSE(access.hasBookmarkForLastFolder());
    EXPECT_EQ(choose(dir("music")), std::optional<QString>(dir("music")));
    EXPECT_EQ(preferences->sftpLocalBookmarks().keys(), QStringList{dir("music")})
        << "rewritten with the new entry alone";

    // Bytes that are no path of a folder.
    const struct {
        const char* name;
        // The bytes with a NUL begin with the path of a real folder. Cut at the NUL they would
        // name "work", so they must be judged whole.
        QByteArray bytes;
    } kept[] = {
        {"not UTF-8", QByteArray("/tmp/\xff\xfe")},
        {"relative", QByteArray("work")},
        {"empty", QByteArray()},
        {"with a NUL", dir("work").toUtf8() + QByteArray(1, '\0') + "x"},
        {"a file", dir("notes.txt").toUtf8()},
    };
    for (const auto& [name, bytes] : kept) {
        SCOPED_TRACE(name);
        // The key is the same for every case and names none of the paths, so the outcome depends
        // on the bytes alone.
        preferences->setSftpLocalBookmarks({{QStringLiteral("/key"), bytes}});
        EXPECT_FALSE(access.resolveBookmark(QStringLiteral("/key")));
    }

    // A last folder that is no text, and answers that are no absolute path.
    {
        QSettings raw(settingsFile, QSettings::IniFormat);
        raw.setValue(QStringLiteral("sftpLastLocalFolder"), QStringList{dir("music"), dir("work")});
    }
    // A list is not taken for a path, not even by its first element.
    EXPECT_FALSE(std::make_shared<Preferences>(settingsFile)->sftpLastLocalFolder());
    // Holds the single "/key" entry left by the last turn of the loop above; the odd answers must
    // not touch it.
    const auto before = preferences->sftpLocalBookmarks();
    // Unlike a cancelled question, the picker does return a value here, a relative path and then a
    // null string, and both are reported as no folder.
    for (const QString& odd : {QStringLiteral("work"), QString()}) {
        EXPECT_EQ(choose(odd), noFolder) << odd.toStdString();
    }
    EXPECT_EQ(preferences->sftpLocalBookmarks(), before);

    // A folder gone by the time it is kept: answered for this run, not kept.
    EXPECT_EQ(choose(dir("vanished")), std::optional<QString>(dir("vanished")));
    // The last folder is set even though no entry could be made for it, so the two settings can
    // disagree, and hasBookmarkForLastFolder then says false.
    EXPECT_EQ(preferences->sftpLastLocalFolder(), dir("vanished"));
    EXPECT_FALSE(preferences->sftpLocalBookmarks().contains(dir("vanished")));
    EXPECT_FALSE(access.hasBookmarkForLastFolder());
}

// Here chooseFolder returns while the dialog is still open, and the callback comes later. The
// variable it writes to must therefore outlive the dialog.
TEST_F(LocalFolderAccessTest, TheFileDialogAsksForOneFolderAndGoesAwayUnansweredWithItsWindow) {
    auto window = std::make_unique<QWidget>();
    window->resize(600, 400);
    window->show();
    LocalFolderAccess dialogAccess(preferences, std::make_shared<DialogFolderPicker>(window.get()));

    // Answered.
    std::optional<std::optional<QString>> answered;
    dialogAccess.chooseFolder(dir("work"), [&](std::optional<QString> folder) { answered = folder; });
    // The dialog is found as a child of the window, and that ownership is also what removes it at
    // the end of the test.
    auto* dialog = window->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Grant Access");
    EXPECT_EQ(dialog->directory().absolutePath(), dir("work"));
    dialog->selectFile(dir("work/site"));
    // QFileDialog makes accept protected, while it is public in QDialog; the call is virtual, so
    // the file dialog's own version runs.
    static_cast<QDialog*>(dialog)->accept();  // the Grant Access button
    settle();
    EXPECT_EQ(answered, std::optional<QString>(dir("work/site")));
    EXPECT_EQ(preferences->sftpLastLocalFolder(), dir("work/site"));

    // Cancelled.
    answered.reset();
    dialogAccess.chooseFolder(std::nullopt, [&](std::optional<QString> folder) { answered = folder; });
    dialog = window->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    dialog->reject();
    settle();
    // A cancelled dialog does answer, with no folder, in contrast to the last case, where the
    // callback is not called at all.
    EXPECT_EQ(answered, noFolder);

    // The window goes while the dialog is open.
    answered.reset();
    dialogAccess.chooseFolder(dir("music"), [&](std::optional<QString> folder) { answered = folder; });
    ASSERT_TRUE(window->findChild<QFileDialog*>());
    // Destroys the open dialog along with its parent. The outer optional stays empty, and since
    // "music" was only the start folder, the settings still hold just work/site.
    window.reset();
    settle();
    EXPECT_FALSE(answered);
    EXPECT_EQ(preferences->sftpLastLocalFolder(), dir("work/site"));
    EXPECT_EQ(preferences->sftpLocalBookmarks().keys(), QStringList{dir("work/site")});
}

}  // namespace
}  // namespace orrindel::test
