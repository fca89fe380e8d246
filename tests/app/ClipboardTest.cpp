#include <app/platform/Clipboard.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

constexpr const char* hint = "x-kde-passwordManagerHint";

// A private key goes to the clipboard marked secret, so clipboard
// managers that honour the mark keep no copy; anything else is plain text.
TEST(ClipboardTest, SecretTextIsMarkedAndPlainTextIsNot) {
    const QString key = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3Bl\n-----END OPENSSH PRIVATE KEY-----\n");
    copySecretText(key);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), key);
    EXPECT_EQ(data->data(QString::fromLatin1(hint)), QByteArray("secret"));

    copyPlainText(QStringLiteral("ssh-ed25519 AAAA me@host"));
    data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("ssh-ed25519 AAAA me@host"));
    EXPECT_FALSE(data->hasFormat(QString::fromLatin1(hint)));
}

}  // namespace
}  // namespace orrindel
