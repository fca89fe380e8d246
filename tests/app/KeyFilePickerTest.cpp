#include <app/platform/KeyFilePicker.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace orrindel::test {
namespace {

struct DialogStart {
    QString folder;
    QString typedName;
};

// Opens the real dialog, notes where it starts and what its name field
// holds, and cancels it.
std::optional<DialogStart> openAndCancel() {
    std::optional<DialogStart> start;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            start = DialogStart{dialog->directory().absolutePath(), name ? name->text() : QStringLiteral("?")};
            dialog->reject();
        }
    });
    poll.start(20);
    const std::optional<std::filesystem::path> chosen = DialogKeyFilePicker().choose(nullptr, QStringLiteral("Key"));
    EXPECT_FALSE(chosen);
    return start;
}

// The key file dialog opens in ~/.ssh, or in the home folder when there is
// none; never with a name typed in.
TEST(KeyFilePickerTest, OpensInTheKeyFolderOrTheHomeFolderWithNoNameTypedIn) {
    const fixtures::TempDir home("orrindel-home-");
    const QString homePath = QDir(QString::fromStdString(home.path().string())).absolutePath();
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(homePath));

    const std::optional<DialogStart> withoutKeys = openAndCancel();
    ASSERT_TRUE(withoutKeys);
    EXPECT_EQ(withoutKeys->folder, homePath);
    EXPECT_EQ(withoutKeys->typedName, QString());

    std::filesystem::create_directory(home / ".ssh");
    const std::optional<DialogStart> withKeys = openAndCancel();
    ASSERT_TRUE(withKeys);
    EXPECT_EQ(withKeys->folder, homePath + QStringLiteral("/.ssh"));
    EXPECT_EQ(withKeys->typedName, QString());

    qputenv("HOME", savedHome);
}

}  // namespace
}  // namespace orrindel::test
