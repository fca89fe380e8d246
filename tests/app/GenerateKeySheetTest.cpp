/*
 * Drives the key generation sheet through its widgets and checks three places where a result can
 * show: the sheet, the vault on disk and the callback that reports a stored key. Saving is
 * asynchronous, so a test presses Generate, then runs the event loop until the sheet or the
 * callback shows the outcome. The longest test takes the stored key out of the vault and has
 * ssh-keygen and a running sshd judge it. The others cover the first state of the form, pasted
 * line breaks, a refused write and a sheet closed too early.
 */
#include "KeySheetTestSupport.hpp"

#include <app/connecting/KeyCredentials.hpp>
#include <app/hosts-keys/GenerateKeySheet.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

class GenerateKeySheetTest : public KeySheetFixture {
protected:
    std::unique_ptr<GenerateKeySheet> open() {
        auto sheet = std::make_unique<GenerateKeySheet>(
            database, [this](const KeyRecord& record) { saved.push_back(record); }, theme);
        showActive(*sheet);
        return sheet;
    }

    // Each record the sheet reported, in order. The callback holds the fixture, not the sheet, so
    // reports still arrive here after a sheet has closed.
    std::vector<KeyRecord> saved;
};

TEST_F(GenerateKeySheetTest, StartsWithEd25519AnEmptyNameAndTheAccountsComment) {
    auto sheet = open();
    EXPECT_EQ(sheet->width(), 480);
    EXPECT_EQ(sheet->titleLabel()->text(), "Generate key");
    EXPECT_EQ(sheet->kind(), SSHKeyGenerator::Kind::ed25519);
    EXPECT_EQ(sheet->kindPicker()->segmentText(0), "ED25519");
    EXPECT_EQ(sheet->kindPicker()->segmentText(1), "ECDSA P-256");
    EXPECT_EQ(sheet->nameField()->text(), "");
    EXPECT_EQ(sheet->commentField()->text().toStdString(),
              fixtures::currentUserName() + "@" + QSysInfo::machineHostName().toStdString());
    EXPECT_FALSE(sheet->generateButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), sheet->nameField());
    QTest::keyClicks(sheet->nameField(), " ");
    EXPECT_TRUE(sheet->generateButton()->isEnabled());  // blanks are a name

    // Escape is Cancel: nothing is stored, nobody is told.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    // A stray save would land later, not during the key press, so the store is read only after
    // settling.
    settle();
    EXPECT_TRUE(all<KeyRecord>().empty());
    EXPECT_TRUE(saved.empty());
}

// The comment ends up in a line of authorized_keys: it takes no line
// breaks, typed or pasted.
TEST_F(GenerateKeySheetTest, TheCommentTakesNoLineBreaks) {
    auto sheet = open();
    sheet->commentField()->clear();
    // Holds a line feed, a CR LF pair and the Unicode line separator U+2028. All of them vanish
    // without a blank in their place, so the four pieces join to ana@build-7!.
    QGuiApplication::clipboard()->setText("ana\n@build\r\n-7\u2028!");
    sheet->commentField()->setFocus();
    QTest::keyClick(sheet->commentField(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(sheet->commentField()->text(), "ana@build-7!");
}

// What the sheet writes is a real key pair: OpenSSH reads it, derives the
// same public line and fingerprint, can re-encrypt it, and sshd lets it in.
TEST_F(GenerateKeySheetTest, GeneratedKeysOfBothKindsAreRealOpenSSHKeys) {
    fixtures::SshdFixture sshd;
    EventLoopGroup group(2);
    const fixtures::TempDir folder("orrindel-generated-");
    struct Case {
        int segment;
        KeyType type;
        const char* algorithm;
    };
    // Both rounds use the same vault, and the key of the first round stays stored during the
    // second.
    for (const Case& c : {Case{0, KeyType::ed25519, "ssh-ed25519"}, Case{1, KeyType::ecdsaP256, "ecdsa-sha2-nistp256"}}) {
        SCOPED_TRACE(c.algorithm);
        // Only the reports are reset; the stored keys are not.
        saved.clear();
        auto sheet = open();
        sheet->kindPicker()->setFocus();
        // ED25519 is chosen at the start, so one step to the right reaches ECDSA P-256. The picker
        // needs the focus to get the key.
        if (c.segment == 1) QTest::keyClick(sheet->kindPicker(), Qt::Key_Right);
        // The blanks around the name must survive into the record and the result text: names are
        // not trimmed.
        sheet->nameField()->setText(" ci key ");
        sheet->commentField()->setText("ci@example");
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);  // Return generates
        ASSERT_TRUE(waitFor([&] { return sheet->generated().has_value(); }));

        ASSERT_EQ(saved.size(), 1u);
        const KeyRecord record = saved[0];
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.name, " ci key ");
        EXPECT_EQ(record.publicLine.substr(0, record.publicLine.find(' ')), c.algorithm);
        EXPECT_EQ(record.passphrase, std::nullopt);
        EXPECT_EQ(record.passphrasePolicy, PassphrasePolicy::none);
        EXPECT_EQ(record.certificate, std::nullopt);
        EXPECT_FALSE(record.createdAt.empty());
        EXPECT_EQ(record.updatedAt, record.createdAt);
        const std::vector<KeyRecord> stored = all<KeyRecord>();
        // One key after the first round (segment 0), two after the second (segment 1).
        ASSERT_EQ(stored.size(), c.segment + 1u);
        EXPECT_EQ(stored.back().privatePem, record.privatePem);

        EXPECT_EQ(sheet->titleLabel()->text(), "Key generated");
        EXPECT_EQ(sheet->resultText()->text(),
                  "Saved to your vault as \u201C ci key \u201D. The private key never leaves the vault \u2014 share the "
                  "public key below with the server admin (add it to the host's authorized_keys).");
        EXPECT_EQ(sheet->publicLineView()->text().toStdString(), record.publicLine);
        EXPECT_TRUE(sheet->form()->isHidden());

        const auto file = folder / c.algorithm;
        writeFile(file, std::string(record.privatePem.view()));
        // OpenSSH refuses a private key file that others can read, so the mode is narrowed before
        // ssh-keygen opens it.
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        std::string derived = runKeygen({"-y", "-f", file.string()});
        // ssh-keygen ends its output with a newline, which the stored line lacks. Empty output is
        // fine too: npos + 1 wraps to 0 and the erase clears the string.
        derived.erase(derived.find_last_not_of('\n') + 1);
        EXPECT_EQ(derived, record.publicLine);
        // The listing reads as size, fingerprint, comment and type, so the second field is the
        // fingerprint. The expected one is hashed from the decoded key blob, which is the second
        // field of the public line.
        EXPECT_EQ(secondField(runKeygen({"-l", "-f", file.string()})),
                  HostKeyFingerprint::sha256(base64Decode(secondField(record.publicLine)).value()));
        // Rewrites the file in place, encrypted. The -y call above gives no passphrase and so has
        // to come first.
        runKeygen({"-p", "-P", "", "-N", "new pass", "-f", file.string()});
        const ParsedPrivateKey reread = SSHPrivateKeyImporter::parseDetailed(readFile(file), "new pass");
        // The importer's line has no comment, so the comment is cut from the expected line as
        // well.
        EXPECT_EQ(reread.openSSHPublicKey, firstTwoFields(record.publicLine));

        // The server learns only the public line. The private half reaches the session through the
        // record itself.
        sshd.authorizeKey(fixtures::KeyPair{fixtures::KeyType::Ed25519, {}, {}, record.publicLine});
        auto session = SSHSession::create(
            ConnectionSpec{"127.0.0.1", sshd.port(), fixtures::defaultLoginUser(), sshAuth(record), 80, 24},
            testing::trustingVerifier(), group, nullptr, {});
        // get() blocks this thread while the group's own threads run the coroutine, and it
        // rethrows what connect() threw, so a refused login fails here with the server's log.
        EXPECT_NO_THROW(asio::co_spawn(group.executor(), session->connect(), asio::use_future).get())
            << sshd.logText();
        asio::co_spawn(group.executor(), session->disconnect(), asio::use_future).get();

        // Copied stays, and copies again.
        EXPECT_EQ(QApplication::focusWidget(), sheet->copyButton());
        sheet->copyButton()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), record.publicLine);
        EXPECT_EQ(sheet->copyButton()->text(), "Copied");
        // The button already reads Copied, so its label can't prove a second copy. Overwriting the
        // clipboard first does.
        QGuiApplication::clipboard()->setText("something else");
        sheet->copyButton()->click();
        EXPECT_EQ(sheet->copyButton()->text(), "Copied");
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), record.publicLine);

        QTest::keyClick(sheet->copyButton(), Qt::Key_Return);  // Return is Done here
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
        // Closing with Done must not report the key a second time.
        EXPECT_EQ(saved.size(), 1u);
    }
}

// A key that could not be stored must not look stored: the form stays with
// its line, no result view, and nobody is told of a key.
TEST_F(GenerateKeySheetTest, AFailedWriteStaysOnTheFormWithItsLine) {
    refuseKeyWrites();
    auto sheet = open();
    sheet->nameField()->setText("ci");
    sheet->generateButton()->click();
    // Checked before the event loop runs again, so the button must be disabled by the click itself
    // and not by the answer.
    EXPECT_FALSE(sheet->generateButton()->isEnabled());  // one write at a time
    ASSERT_TRUE(waitFor([&] { return !sheet->errorText().isEmpty(); }));
    EXPECT_EQ(sheet->errorText(), "Couldn't save the key.");
    EXPECT_FALSE(sheet->generated());
    EXPECT_FALSE(sheet->form()->isHidden());
    EXPECT_TRUE(sheet->resultView()->isHidden());
    EXPECT_EQ(sheet->titleLabel()->text(), "Generate key");
    EXPECT_TRUE(sheet->generateButton()->isEnabled());
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(all<KeyRecord>().empty());
}

// A key stored after its sheet closed is still its owner's news.
TEST_F(GenerateKeySheetTest, AKeyStoredAfterTheSheetClosedIsStillReported) {
    auto sheet = open();
    sheet->nameField()->setText("ci");
    sheet->generateButton()->click();
    // No event is processed between the click and this call, so the answer to the write can only
    // meet a sheet that is already closed.
    sheet->reject();
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    EXPECT_EQ(all<KeyRecord>().size(), 1u);
    // The sheet object still exists but takes no result; only the callback hears of the key.
    EXPECT_FALSE(sheet->generated());
}

}  // namespace
}  // namespace orrindel::test
