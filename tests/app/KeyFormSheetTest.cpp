/*
 * Drives a KeyFormSheet over a test database and checks what the form shows, stores and reports
 * back. A test opens a sheet, works its fields and buttons as a user would, and then empties
 * keyQueue by hand, so the busy state between a click and its answer can be examined at leisure.
 * The database write comes after the queued check and finishes through the event loop, which is
 * why waitFor precedes any look at a stored record. Records the sheet reports end up in one shared
 * list, to be compared with the rows in the database.
 */
#include "KeySheetTestSupport.hpp"

#include <app/hosts-keys/KeyFormSheet.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/RevealableSecureField.hpp>

#include <SSHEngine/keys/SSHKeyDiscovery.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orrindel::test {
namespace {

const KeygenKey& plainKey() { return keygenKey({"ed25519-plain", {"-t", "ed25519"}, false}); }
// For ssh-keygen, -Z picks the cipher that protects the private part and -a the number of key
// derivation rounds. The tests open this key with keyPassphrase, and any other passphrase must be
// refused.
const KeygenKey& encryptedKey() {
    return keygenKey({"ed25519-aes256ctr-16", {"-t", "ed25519", "-Z", "aes256-ctr", "-a", "16"}, true});
}

class KeyFormSheetTest : public KeySheetFixture {
protected:
    // The callback captures the fixture, so a sheet must not outlive its test; returning it as a
    // unique_ptr held in a local takes care of that. When a record is given, the sheet starts from
    // it and name and pem have no effect.
    std::unique_ptr<KeyFormSheet> open(std::optional<KeyRecord> existing = std::nullopt, QString name = {},
                                       QString pem = {}) {
        auto sheet = std::make_unique<KeyFormSheet>(
            database, std::move(existing), name, pem,
            [this](const KeyRecord& record) { saved.push_back(record); }, theme, services());
        showActive(*sheet);
        return sheet;
    }

    // Sends key events instead of calling setText, so the field's own input handling takes part
    // and the buttons react as they would to a user.
    static void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // One entry for each call of the sheet's callback. Still empty after a save attempt means that
    // nothing was reported as saved.
    std::vector<KeyRecord> saved;
};

TEST_F(KeyFormSheetTest, StartsFromThePrefillOrTheRecordAndSavesOnlyWithALabelAndAKey) {
    auto empty = open();
    EXPECT_EQ(empty->titleLabel()->text(), "New key");
    EXPECT_EQ(empty->width(), 460);
    EXPECT_EQ(empty->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::focusWidget(), empty->labelField());
    EXPECT_FALSE(empty->saveButton()->isEnabled());
    EXPECT_TRUE(empty->copyPrivateKeyButton()->isHidden());
    EXPECT_TRUE(empty->copyPublicKeyButton()->isHidden());
    typeInto(empty->labelField(), " ");
    EXPECT_FALSE(empty->saveButton()->isEnabled());
    // The label is already filled, so the key text alone decides here. Its content is not parsed
    // at this stage: a single "x" enables Save, and a bad key is only found by the check that Save
    // starts.
    typeInto(empty->pemField(), "x");
    EXPECT_TRUE(empty->saveButton()->isEnabled());  // a label of one blank is a label
    EXPECT_FALSE(empty->copyPrivateKeyButton()->isHidden());

    auto prefilled = open(std::nullopt, "id_ed25519", QString::fromStdString(plainKey().text));
    EXPECT_EQ(prefilled->labelField()->text(), "id_ed25519");
    EXPECT_EQ(prefilled->pemField()->text().toStdString(), plainKey().text);
    EXPECT_TRUE(prefilled->saveButton()->isEnabled());

    // The values differ from field to field, so a form field filled from the wrong member shows up
    // below.
    const KeyRecord stored{"K", "work", KeyType::ed25519, "pem text", "ssh-ed25519 AAAA", "secret",
                           PassphrasePolicy::stored, "ssh-ed25519-cert-v01@openssh.com AAAA", "c", "u"};
    // Both prefill arguments are passed along with a record to show that the record wins over
    // them.
    auto edit = open(stored, "ignored", "ignored");
    EXPECT_EQ(edit->titleLabel()->text(), "Edit key");
    EXPECT_EQ(edit->labelField()->text(), "work");
    EXPECT_EQ(edit->pemField()->text(), "pem text");
    EXPECT_EQ(edit->publicKeyField()->text(), "ssh-ed25519 AAAA");
    EXPECT_EQ(edit->passphraseField()->text(), "secret");
    EXPECT_FALSE(edit->passphraseField()->revealed());
    EXPECT_EQ(edit->certificateField()->text(), "ssh-ed25519-cert-v01@openssh.com AAAA");
    EXPECT_FALSE(edit->copyPublicKeyButton()->isHidden());

    // Reading order for the keyboard (the passphrase's eye button only if
    // it takes the keyboard at all).
    std::vector<QWidget*> order{edit->labelField(), edit->passphraseField()->input()};
    if (edit->passphraseField()->eyeButton()->focusPolicy() & Qt::TabFocus) {
        order.push_back(edit->passphraseField()->eyeButton());
    }
    for (QWidget* next : std::initializer_list<QWidget*>{edit->chooseFileButton(), edit->copyPrivateKeyButton(),
                                                         edit->pemField(), edit->copyPublicKeyButton(),
                                                         edit->publicKeyField(), edit->certificateField(),
                                                         edit->cancelButton(), edit->saveButton()}) {
        order.push_back(next);
    }
    edit->labelField()->setFocus();
    // Starts at 1 because the label field was focused directly. Tab goes to whichever widget has
    // the focus at that moment, so one wrong stop shifts those after it; the first index printed
    // is the one to look at.
    for (std::size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
}

// The check runs on the sheet's queue: until it answers, the spinner turns
// and Save stays disabled; a refusal gives the focus back where it was.
TEST_F(KeyFormSheetTest, ChecksOffTheGuiThreadThenWritesAndCloses) {
    auto sheet = open(std::nullopt, "enc", QString::fromStdString(encryptedKey().text));
    typeInto(sheet->passphraseField()->input(), "wrong");
    // Save is disabled during the check, and a disabled widget cannot keep the keyboard. Focusing
    // it first makes the return of the focus after the refusal visible.
    sheet->saveButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->saveButton(), Qt::Key_Space);
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->spinner()->isHidden());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // The check is waiting, not running: nothing moves on until runAll, so the busy state above is
    // stable and not a matter of timing.
    EXPECT_EQ(keyQueue->pending(), 1u);
    keyQueue->runAll();
    EXPECT_EQ(sheet->errorText(), "Incorrect passphrase.");
    EXPECT_FALSE(sheet->busy());
    EXPECT_TRUE(sheet->spinner()->isHidden());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), sheet->saveButton());

    sheet->passphraseField()->setText(QString::fromLatin1(keyPassphrase));
    QTest::keyClick(sheet->passphraseField()->input(), Qt::Key_Return);  // Return saves
    EXPECT_TRUE(sheet->busy());
    EXPECT_TRUE(sheet->errorText().isEmpty());  // the next Save clears the line first
    // No row may exist before the check has answered, even with the right passphrase.
    EXPECT_TRUE(all<KeyRecord>().empty());
    keyQueue->runAll();
    // runAll only completes the check. The write and the callback follow through the event loop,
    // and the sheet hides on its own schedule, hence a separate wait for each.
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    EXPECT_TRUE(waitFor([&] { return sheet->isHidden(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const std::vector<KeyRecord> stored = all<KeyRecord>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "enc");
    EXPECT_EQ(stored[0].passphrase, std::string(keyPassphrase));
    EXPECT_EQ(stored[0].passphrasePolicy, PassphrasePolicy::stored);
    EXPECT_FALSE(stored[0].createdAt.empty());
    ASSERT_EQ(saved.size(), 1u);
    // The callback must hand over the record as it was stored, with the id and creation time that
    // the form itself never asked for.
    EXPECT_EQ(saved[0].id, stored[0].id);
    EXPECT_EQ(saved[0].createdAt, stored[0].createdAt);
}

TEST_F(KeyFormSheetTest, AnEditUpdatesTheRecordAndKeepsItsIdAndCreationTime) {
    // The public line deliberately does not belong to the key text, so a line left over from the
    // old record can be told from one derived anew.
    KeyRecord old{"KEY-1", "old", KeyType::ed25519, plainKey().text, "ssh-ed25519 AAAA", std::nullopt,
                  PassphrasePolicy::none, std::nullopt, "", ""};
    insert(old);
    // Read back so that old carries the times as the store holds them; the comparisons further
    // down rely on these.
    old = all<KeyRecord>().front();
    // Without this step the new updatedAt could equal the old one and the EXPECT_NE below would
    // fail.
    storeClock.advance(std::chrono::seconds(5));
    auto sheet = open(old);
    sheet->labelField()->setText("renamed");
    // An emptied public key field asks for the line to be derived from the private key. The result
    // is compared with the first two fields of ssh-keygen's own public file, so its trailing
    // comment is not part of the stored line.
    sheet->publicKeyField()->setText(QString());
    sheet->saveButton()->click();
    keyQueue->runAll();
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    const std::vector<KeyRecord> stored = all<KeyRecord>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, "KEY-1");
    EXPECT_EQ(stored[0].name, "renamed");
    EXPECT_EQ(stored[0].createdAt, old.createdAt);
    EXPECT_NE(stored[0].updatedAt, old.updatedAt);
    EXPECT_EQ(stored[0].publicLine, firstTwoFields(readFile(plainKey().publicKey)));
    EXPECT_EQ(saved[0].updatedAt, stored[0].updatedAt);
}

// A key that could not be written keeps the form as it was, says so, and
// is not reported as saved.
TEST_F(KeyFormSheetTest, AFailedWriteKeepsTheFormWithItsLine) {
    refuseKeyWrites();
    auto sheet = open(std::nullopt, "work", QString::fromStdString(plainKey().text));
    // Blanks here do not stop the check, since the error that arrives is the one from the write.
    // They must still be in the field afterwards: a failed save does not tidy up what was typed.
    sheet->certificateField()->setText("  ");
    sheet->saveButton()->click();
    keyQueue->runAll();
    ASSERT_TRUE(waitFor([&] { return !sheet->errorText().isEmpty(); }));
    EXPECT_EQ(sheet->errorText(), "Couldn't save the key.");
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->labelField()->text(), "work");
    EXPECT_EQ(sheet->pemField()->text().toStdString(), plainKey().text);
    EXPECT_EQ(sheet->certificateField()->text(), "  ");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(all<KeyRecord>().empty());
}

// A sheet closed while its check runs takes no answer: nothing is written.
TEST_F(KeyFormSheetTest, ASheetClosedWhileCheckingWritesNothing) {
    auto sheet = open(std::nullopt, "work", QString::fromStdString(plainKey().text));
    sheet->saveButton()->click();
    // Escape rejects the dialog while the check is still queued, so runAll below delivers an
    // answer to a sheet that is already closed.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    keyQueue->runAll();
    // There is no condition to wait for when nothing should happen, so a late write gets a short
    // while to turn up before the store is read.
    QTest::qWait(50);
    settle();
    EXPECT_TRUE(all<KeyRecord>().empty());
    EXPECT_TRUE(saved.empty());
}

// Only a regular UTF-8 file of at most 1 MiB is read; anything else leaves
// the fields alone and says so.
TEST_F(KeyFormSheetTest, ChooseFileReadsOnlyARegularTextFileOfAtMostOneMebibyte) {
    const fixtures::TempDir folder("orrindel-key-files-");
    // In UTF-8, C3 opens a two-byte sequence and 28 is not a continuation byte, so the text is
    // invalid from its first character.
    writeFile(folder / "not-utf8", "\xC3\x28 PRIVATE KEY\n");
    // One byte past the limit, the smallest size that has to be refused.
    writeFile(folder / "huge", std::string(SSHKeyDiscovery::maxKeyFileSize + 1, 'a'));
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A reader that did not refuse it would hang the test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    writeFile(folder / "id_ed25519", plainKey().text);

    auto sheet = open(std::nullopt, "mine", "typed");
    // The last entry, ".", names the folder itself and so covers a directory.
    for (const char* name : {"not-utf8", "huge", "fifo", "."}) {
        SCOPED_TRACE(name);
        picker->next = folder / name;
        sheet->chooseFileButton()->click();
        // The button stays off while the read is queued, so a second read cannot be started on top
        // of the first.
        EXPECT_FALSE(sheet->chooseFileButton()->isEnabled());
        keyQueue->runAll();
        EXPECT_EQ(sheet->errorText(), "Couldn't read that file as text.");
        EXPECT_EQ(sheet->labelField()->text(), "mine");
        EXPECT_EQ(sheet->pemField()->text(), "typed");
        EXPECT_TRUE(sheet->chooseFileButton()->isEnabled());
    }
    EXPECT_EQ(picker->titles.front(), "Choose an OpenSSH private key");

    // A typed label stays; the error line too, until the next Save.
    picker->next = folder / "id_ed25519";
    sheet->chooseFileButton()->click();
    keyQueue->runAll();
    EXPECT_EQ(sheet->pemField()->text().toStdString(), plainKey().text);
    EXPECT_EQ(sheet->labelField()->text(), "mine");
    EXPECT_EQ(sheet->errorText(), "Couldn't read that file as text.");
    EXPECT_FALSE(sheet->copyPrivateKeyButton()->isHidden());

    // The picker still returns id_ed25519. With an empty label the file's name is taken over,
    // unlike the typed "mine" above.
    auto unnamed = open();
    unnamed->chooseFileButton()->click();
    keyQueue->runAll();
    EXPECT_EQ(unnamed->labelField()->text(), "id_ed25519");
    EXPECT_TRUE(unnamed->saveButton()->isEnabled());

    picker->next.reset();  // cancelled
    unnamed->chooseFileButton()->click();
    // A cancelled picker must not queue a read at all, so there is nothing to run before checking
    // the label.
    EXPECT_EQ(keyQueue->pending(), 0u);
    EXPECT_EQ(unnamed->labelField()->text(), "id_ed25519");
}

TEST_F(KeyFormSheetTest, CopyPutsTheFieldOnTheClipboardWithThePrivateKeyMarkedSecret) {
    const QString pem = QString::fromStdString(plainKey().text);
    auto sheet = open(std::nullopt, "work", pem);
    // The third word shows that the copy takes the field's text as it stands, not a line derived
    // from the private key.
    sheet->publicKeyField()->setText("ssh-ed25519 AAAA typed");
    sheet->copyPrivateKeyButton()->click();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), pem);
    // KDE's clipboard manager reads this format and leaves content marked "secret" out of its
    // history.
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    sheet->copyPublicKeyButton()->click();
    // Fetched again because the second copy replaces the clipboard's content; the earlier pointer
    // must not be used after that.
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->text(), "ssh-ed25519 AAAA typed");
    EXPECT_FALSE(data->hasFormat("x-kde-passwordManagerHint"));
}

}  // namespace
}  // namespace orrindel::test
