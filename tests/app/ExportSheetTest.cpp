/*
 * Drives the export sheet from its entries to the written file, with the file dialog answered by
 * the test and the clock fixed. An export goes through validation, then the dialog, then a
 * background job that writes the file, after which the sheet closes. The tests break this path off
 * at different points: bad entries, a cancelled dialog, a failed write, a sheet closed or deleted
 * on the way. With the manual queue, held->pending() tells whether a job was started; with the
 * worker thread the tests wait on the sheet.
 */
#include "ExchangeSheetTestSupport.hpp"

#include <app/exchange/ExportSheet.hpp>
#include <app/platform/AppVersion.hpp>
#include <app/ui/RevealableSecureField.hpp>

#include <vault-store/exchange/ExchangeFile.hpp>

#include <VaultCore/PasswordForms.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orrindel::test {
namespace {

const QString goodPassphrase = QStringLiteral("correct horse");

class ExportSheetTest : public ExchangeSheetFixture {
protected:
    // Shown at once because isVisible() on a child such as the error line is true only when the
    // sheet itself has been shown.
    std::unique_ptr<ExportSheet> openSheet(ExchangeServices with) {
        auto sheet = std::make_unique<ExportSheet>(database(), std::move(with), theme);
        sheet->show();
        return sheet;
    }

    static void fill(ExportSheet& sheet, const QString& passphrase, const QString& confirm) {
        typeInto(sheet.passphraseInput(), passphrase);
        typeInto(sheet.confirmInput(), confirm);
    }
};

TEST_F(ExportSheetTest, EntriesAreCheckedMismatchFirstAndByCharactersAsTheyAppear) {
    const QString eightEmoji = QString::fromUtf8("😀😁😂🤣😃😄😅😆");
    const QString sevenAccented = QString(7, QChar(u'e')).replace(QStringLiteral("e"), QStringLiteral("e\u0301"));
    struct Case {
        QString passphrase, confirm;
        std::optional<QString> error;
    };
    // "1234567" against "7654321" is both too short and different, and the mismatch is what gets
    // reported. The accented entry has 14 UTF-16 units but 7 characters as seen, so it is too
    // short; counting units would let it pass.
    const Case cases[] = {
        {"12345678", "12345679", "Passphrases don't match."},
        {"1234567", "7654321", "Passphrases don't match."},
        {"1234567", "1234567", "Use at least 8 characters."},
        {sevenAccented, sevenAccented, "Use at least 8 characters."},
        {eightEmoji, eightEmoji, std::nullopt},
        // The same text composed two ways is the same passphrase.
        {QStringLiteral("caf\u00e9 au lait"), QStringLiteral("cafe\u0301 au lait"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passphrase.toStdString());
        EXPECT_EQ(ExportSheet::validationError(c.passphrase, c.confirm), c.error);
    }

    auto sheet = openSheet(manual());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    EXPECT_TRUE(sheet->exportButton()->isDefault());
    fill(*sheet, {}, goodPassphrase);
    EXPECT_FALSE(sheet->exportButton()->isEnabled()) << "only a confirmation";
    QTest::keyClick(sheet->confirmInput()->input(), Qt::Key_Return);
    EXPECT_TRUE(picker->proposedNames.empty());

    fill(*sheet, "1234567", "7654321");
    ASSERT_TRUE(sheet->exportButton()->isEnabled());
    QTest::keyClick(sheet->confirmInput()->input(), Qt::Key_Return);
    EXPECT_EQ(sheet->error(), "Passphrases don't match.");
    EXPECT_TRUE(sheet->errorLine()->isVisible());
    EXPECT_TRUE(picker->proposedNames.empty()) << "no dialog for entries that cannot be exported";
}

TEST_F(ExportSheetTest, ACancelledDialogChangesNothingAndKeepsTheEarlierMessage) {
    auto sheet = openSheet(manual());
    fill(*sheet, goodPassphrase, "other");
    // Mismatched on purpose, to leave a message behind. No dialog opens, which is why just one
    // proposed name is counted below.
    sheet->exportButton()->click();
    fill(*sheet, goodPassphrase, goodPassphrase);
    // The picker has no answers queued, so it reports a cancel.
    sheet->exportButton()->click();
    ASSERT_EQ(picker->proposedNames.size(), 1u);
    EXPECT_EQ(picker->suffixes.front(), "orrindel");
    EXPECT_EQ(sheet->error(), "Passphrases don't match.");
    EXPECT_FALSE(sheet->working());
    EXPECT_EQ(held->pending(), 0u);
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ExportSheetTest, TheProposedNameCarriesTheUtcDateAheadOfUtc) {
    const char* zone = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may no longer hold after setenv changes
    // the variable.
    const std::optional<std::string> saved = zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    ::tzset();
    // 00:30 on 7 March there, still 6 March in UTC.
    now = std::chrono::sys_days{std::chrono::year{2025} / std::chrono::March / 6} + std::chrono::hours{10} +
          std::chrono::minutes{30};
    auto sheet = openSheet(manual());
    fill(*sheet, goodPassphrase, goodPassphrase);
    sheet->exportButton()->click();
    // The zone is put back before the assertions, since a failed ASSERT leaves the test at once
    // and later tests in the process would run in the changed zone. The name was already recorded
    // during the click.
    if (saved) {
        ::setenv("TZ", saved->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    ASSERT_EQ(picker->proposedNames.size(), 1u);
    EXPECT_EQ(picker->proposedNames.front(), "Orrindel-2025-03-06.orrindel");
}

TEST_F(ExportSheetTest, TheFileIsPrivateAndOpensToTheStoreWhileTheWindowKeepsServingEvents) {
    insert(vaultRecord("V1"));
    insert(hostRecord("H1", "V1"));
    const auto destination = files / "export.orrindel";
    picker->answers.push_back(destination);
    auto sheet = openSheet(threaded());
    fill(*sheet, goodPassphrase, goodPassphrase);

    // Ticks of the event loop seen while the export runs and its file is not
    // there yet: none if the key derivation held up the GUI thread.
    int servedWhileRunning = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sheet->working() && !std::filesystem::exists(destination)) ++servedWhileRunning;
    });
    tick.start(0);
    sheet->exportButton()->click();
    EXPECT_TRUE(sheet->working());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    tick.stop();
    EXPECT_GT(servedWhileRunning, 0);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(sheet->passphraseInput()->text().isEmpty());
    EXPECT_TRUE(sheet->confirmInput()->text().isEmpty());

    EXPECT_EQ(modeOf(destination), 0600u);
    const auto envelope = VaultFormatCodec::decodeEnvelope(bytesOfFile(destination));
    EXPECT_EQ(envelope.exportedAt, "2025-03-07T10:00:00Z");
    EXPECT_EQ(envelope.device, ExchangeFile::deviceName());
    EXPECT_EQ(envelope.appVersion, appShortVersion());
    // 64 MiB, where the files made by writeExchangeFile use smallMemKiB; it takes a real export to
    // see the sheet's own cost.
    EXPECT_EQ(envelope.kdf.memKiB, 65536);
    const VaultPayload payload = VaultFormatCodec::open(envelope, goodPassphrase.toStdString());
    EXPECT_EQ(asSets(payload), asSets(snapshotOf(database())));
    ASSERT_EQ(payload.hosts.size(), 1u);
    EXPECT_EQ(payload.hosts[0].id, "H1");
}

TEST_F(ExportSheetTest, AFailedWriteIsReportedAndKeepsTheEntries) {
    // A plain file stands where the destination needs a folder, so the write fails whatever the
    // user's rights are, root included.
    writeFileText(files / "plain", "not a folder");
    picker->answers.push_back(files / "plain" / "export.orrindel");
    auto sheet = openSheet(threaded());
    fill(*sheet, goodPassphrase, goodPassphrase);
    // click() does not move the focus, so it is set by hand. The button is disabled while the
    // export runs and a disabled widget loses the focus, so the check at the end shows that the
    // sheet gives it back.
    sheet->exportButton()->setFocus();
    sheet->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet->working(); }));
    ASSERT_TRUE(sheet->error());
    EXPECT_TRUE(sheet->error()->startsWith("Export failed: ")) << sheet->error()->toStdString();
    EXPECT_GT(sheet->error()->size(), QStringLiteral("Export failed: ").size());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->passphraseInput()->text(), goodPassphrase);
    EXPECT_EQ(sheet->confirmInput()->text(), goodPassphrase);
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    EXPECT_EQ(sheet->focusWidget(), sheet->exportButton()) << "the focus comes back";
}

TEST_F(ExportSheetTest, ClosingTheSheetLeavesTheExportRunningAndTakesNoAnswer) {
    const auto destination = files / "export.orrindel";
    picker->answers.push_back(destination);
    auto sheet = openSheet(manual());
    fill(*sheet, goodPassphrase, goodPassphrase);
    sheet->exportButton()->click();
    ASSERT_EQ(held->pending(), 1u);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(sheet->passphraseInput()->text().isEmpty()) << "emptied as the sheet closes";

    // The job runs only now, after the sheet has closed. The file shows that it did not need the
    // open sheet, and working() staying true that its answer was not taken.
    held->runAll();
    EXPECT_TRUE(std::filesystem::exists(destination));
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(sheet->working()) << "the closed sheet heard nothing";
}

TEST_F(ExportSheetTest, ASheetDiscardedWhileTheDialogIsOpenStartsNothing) {
    QPointer<ExportSheet> sheet = new ExportSheet(database(), manual(), theme);
    sheet->show();
    fill(*sheet, goodPassphrase, goodPassphrase);
    picker->answers.push_back(files / "export.orrindel");
    // Deletes the sheet while its own click is still waiting for the dialog. The picker then
    // answers with a path all the same, so the sheet's code has to notice the deletion and not
    // just a cancel.
    picker->whileOpen = [&] { delete sheet.data(); };
    sheet->exportButton()->click();
    EXPECT_FALSE(sheet);
    EXPECT_EQ(held->pending(), 0u);
}

}  // namespace
}  // namespace orrindel::test
