#include "ExchangeSheetTestSupport.hpp"

#include <app/exchange/ImportSheet.hpp>
#include <app/ui/RevealableSecureField.hpp>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace orrindel::test {
namespace {

using Mode = ImportSheet::Mode;

constexpr std::string_view filePassphrase = "file passphrase";

PayloadKnownHost knownHost(std::string id, std::string hostname, std::int64_t port, std::string key) {
    return {std::move(id), std::move(hostname), port, "ssh-ed25519", "SHA256:" + key, "AAAA" + key,
            "2024-01-01T00:00:00Z"};
}

class ImportSheetTest : public ExchangeSheetFixture {
protected:
    std::unique_ptr<ImportSheet> openSheet(ExchangeServices with) {
        auto sheet = std::make_unique<ImportSheet>(database(), [this, &sheetRef = current_] {
            ++imported;
            importedWhileOpen = sheetRef && sheetRef->isVisible();
        }, std::move(with), theme);
        current_ = sheet.get();
        sheet->show();
        return sheet;
    }

    // Chooses path in the sheet and lets its envelope be read.
    void choose(ImportSheet& sheet, const std::filesystem::path& path) {
        picker->answers.push_back(path);
        sheet.chooseFile();
        if (held->pending() > 0) held->runAll();
        ASSERT_TRUE(waitFor([&] { return !sheet.reading(); }));
    }

    // Runs the primary action and waits for its answer.
    void press(ImportSheet& sheet) {
        sheet.primaryButton()->click();
        if (held->pending() > 0) held->runAll();
        ASSERT_TRUE(waitFor([&] { return !sheet.working() || !sheet.isVisible(); }));
    }

    std::filesystem::path sampleFile() {
        return writeExchangeFile("sample.orrindel", testing::samplePayload(), filePassphrase);
    }

    int imported = 0;
    bool importedWhileOpen = false;

private:
    QPointer<ImportSheet> current_;
};

TEST_F(ImportSheetTest, TheSheetWalksFromNoFileThroughThePreviewToTheAppliedMerge) {
    auto sheet = openSheet(threaded());
    EXPECT_EQ(sheet->fileButton()->text(), "Choose a .orrindel file…");
    EXPECT_FALSE(sheet->passphraseInput()->isVisible());
    EXPECT_FALSE(sheet->modeButton(Mode::merge)->isVisible());
    EXPECT_FALSE(sheet->exportedLabel()->isVisible());
    EXPECT_EQ(sheet->primaryButton()->text(), "Preview merge");
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    EXPECT_FALSE(sheet->primaryButton()->isDefault());
    EXPECT_EQ(sheet->focusWidget(), sheet->fileButton());

    // A file read: its name, when and where it was made, the passphrase and the modes.
    choose(*sheet, sampleFile());
    EXPECT_EQ(sheet->file(), files / "sample.orrindel");
    EXPECT_EQ(sheet->fileButton()->text(), "sample.orrindel");
    EXPECT_EQ(sheet->exportedLabel()->text(), "Exported 2025-03-07T10:00:00 · laptop");
    EXPECT_TRUE(sheet->passphraseInput()->isVisible());
    EXPECT_TRUE(sheet->modeButton(Mode::merge)->isChecked());
    EXPECT_FALSE(sheet->primaryButton()->isEnabled()) << "no passphrase yet";
    typeInto(sheet->passphraseInput(), "x");
    EXPECT_TRUE(sheet->primaryButton()->isEnabled()) << "one character is enough";

    sheet->modeButton(Mode::replace)->click();
    EXPECT_EQ(sheet->mode(), Mode::replace);
    EXPECT_EQ(sheet->primaryButton()->text(), "Replace…");
    EXPECT_EQ(sheet->primaryButton()->property("tint"), "danger");
    EXPECT_EQ(sheet->explanationLabel()->text(),
              "Replace erases the current vault and loads the file's contents in its place. This can't be undone.");
    sheet->modeButton(Mode::merge)->click();
    EXPECT_EQ(sheet->primaryButton()->text(), "Preview merge");
    EXPECT_TRUE(sheet->explanationLabel()->text().startsWith("Merge keeps newer records"));

    // Return presses nothing; a wrong passphrase is worded and kept.
    QTest::keyClick(sheet->passphraseInput()->input(), Qt::Key_Return);
    EXPECT_FALSE(sheet->working());
    press(*sheet);
    EXPECT_EQ(sheet->error(), "Incorrect passphrase, or the file is corrupt.");
    EXPECT_EQ(sheet->passphraseInput()->text(), "x");
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());

    // The preview writes nothing and shows the plan in place of the file controls.
    const auto before = dumpOf(database());
    typeInto(sheet->passphraseInput(), QString::fromUtf8(filePassphrase.data()));
    sheet->primaryButton()->setFocus();
    press(*sheet);
    ASSERT_NE(sheet->plan(), nullptr);
    EXPECT_FALSE(sheet->error());
    EXPECT_EQ(dumpOf(database()), before);
    EXPECT_TRUE(sheet->previewSection()->isVisible());
    EXPECT_FALSE(sheet->fileButton()->isVisible());
    EXPECT_FALSE(sheet->passphraseInput()->isVisible());
    EXPECT_EQ(sheet->primaryButton()->text(), "Apply merge");
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());
    EXPECT_EQ(sheet->focusWidget(), sheet->primaryButton()) << "the focus stays on a shown control";
    QStringList shown;
    for (QLabel* label : sheet->previewSection()->findChildren<QLabel*>()) shown.append(label->text());
    EXPECT_TRUE(shown.contains("Add"));
    EXPECT_TRUE(shown.contains(QString::number(sheet->plan()->inserts.size())));

    press(*sheet);
    EXPECT_EQ(imported, 1);
    EXPECT_TRUE(importedWhileOpen) << "onImported runs before the sheet closes";
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(sheet->passphraseInput()->text().isEmpty());
    EXPECT_EQ(asSets(snapshotOf(database())).hosts.size(), testing::samplePayload().hosts.size());
}

TEST_F(ImportSheetTest, TheKeyboardAloneChoosesTypesSwitchesAndReplaces) {
    auto sheet = openSheet(threaded());
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    picker->answers.push_back(sampleFile());
    QTest::keyClick(sheet->fileButton(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return sheet->envelope().has_value(); }));

    // The chosen file's passphrase is what is typed next.
    ASSERT_EQ(QApplication::focusWidget(), sheet->passphraseInput()->input());
    QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(filePassphrase.data()));
    EXPECT_EQ(sheet->passphraseInput()->text(), QString::fromUtf8(filePassphrase.data()));

    // Tab goes through the controls in reading order, into the mode picker
    // at its chosen mode; the arrows switch the mode.
    std::vector<QWidget*> order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected{sheet->modeButton(Mode::merge), sheet->cancelButton(),
                                         sheet->primaryButton(), sheet->fileButton()};
    EXPECT_EQ(order, expected);
    sheet->modeButton(Mode::merge)->setFocus();
    QTest::keyClick(sheet->modeButton(Mode::merge), Qt::Key_Right);
    EXPECT_EQ(sheet->mode(), Mode::replace);
    EXPECT_EQ(QApplication::focusWidget(), sheet->modeButton(Mode::replace));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->primaryButton());
    QTest::keyClick(sheet->primaryButton(), Qt::Key_Return);
    EXPECT_FALSE(sheet->working()) << "Return is no shortcut for replacing the store";
    QTest::keyClick(sheet->primaryButton(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(imported, 1);
}

TEST_F(ImportSheetTest, AFileThatCannotBeReadAsAnEnvelopeLeavesTheEarlierChoice) {
    auto sheet = openSheet(threaded());
    choose(*sheet, sampleFile());
    writeFileText(files / "notes.orrindel", "these are not JSON");
    // Sparse: 300 MiB by its size, nothing on disk, so a read would show.
    const auto huge = files / "huge.orrindel";
    writeFileText(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), 300 * 1024 * 1024), 0);
    const auto fifo = files / "fifo.orrindel";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {files / "notes.orrindel", huge, fifo, files / "missing.orrindel"}) {
        SCOPED_TRACE(path);
        choose(*sheet, path);
        EXPECT_EQ(sheet->error(), ImportSheet::invalidFileText);
        EXPECT_EQ(sheet->file(), files / "sample.orrindel");
        EXPECT_EQ(sheet->fileButton()->text(), "sample.orrindel");
    }
    // A cancelled dialog changes nothing, the sentence included.
    sheet->chooseFile();
    EXPECT_EQ(picker->opens, 6);
    EXPECT_EQ(sheet->error(), ImportSheet::invalidFileText);
    EXPECT_EQ(picker->suffixes.back(), "orrindel");
}

TEST_F(ImportSheetTest, FailedPreviewsAndReplacesAreWordedAndKeepTheSheetAsItWas) {
    const VaultPayload payload = testing::samplePayload();
    const auto removed = writeExchangeFile("removed.orrindel", payload, filePassphrase);
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::string passphrase;
        QString sentence;
    };
    const Case cases[] = {
        {"another format", writeExchangeFile("other.orrindel", payload, filePassphrase,
                                             [](VaultEnvelope& e) { e.format = "something-else"; }),
         std::string(filePassphrase), "That isn't an Orrindel file."},
        {"a newer version", writeExchangeFile("v2.orrindel", payload, filePassphrase,
                                              [](VaultEnvelope& e) { e.version = 2; }),
         std::string(filePassphrase), "This file needs a newer version (format v2)."},
        {"a wrong passphrase", writeExchangeFile("wrong.orrindel", payload, filePassphrase), "not it",
         "Incorrect passphrase, or the file is corrupt."},
        {"a malformed payload", writeExchangeFile("malformed.orrindel", payload, filePassphrase,
                                                  [](VaultEnvelope& e) { e.payload.pop_back(); }),
         std::string(filePassphrase), "The file is malformed."},
        {"a file removed after it was chosen", removed, std::string(filePassphrase),
         QStringLiteral("Import failed: open %1: No such file or directory")
             .arg(QString::fromStdString(removed.string()))},
    };
    const auto before = dumpOf(database());
    for (const Mode mode : {Mode::merge, Mode::replace}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == Mode::merge ? " (merge)" : " (replace)"));
            auto sheet = openSheet(threaded());
            choose(*sheet, c.file);
            if (c.file == removed) std::filesystem::remove(removed);
            typeInto(sheet->passphraseInput(), QString::fromStdString(c.passphrase));
            sheet->setMode(mode);
            press(*sheet);
            EXPECT_EQ(sheet->error(), c.sentence);
            EXPECT_TRUE(sheet->errorLine()->isVisible());
            EXPECT_EQ(sheet->plan(), nullptr);
            EXPECT_EQ(sheet->file(), c.file);
            EXPECT_EQ(sheet->passphraseInput()->text(), QString::fromStdString(c.passphrase));
            EXPECT_TRUE(sheet->primaryButton()->isEnabled());
            if (c.file == removed) writeExchangeFile("removed.orrindel", payload, filePassphrase);
        }
    }
    EXPECT_EQ(imported, 0);
    EXPECT_EQ(dumpOf(database()), before);
}

TEST_F(ImportSheetTest, ThePreviewShowsThreeRowsAtLeastAndEachConflictInPlanOrder) {
    EXPECT_EQ(ImportSheet::countRows(MergePlan{}),
              (std::vector<ImportSheet::CountRow>{
                  {"Add", 0}, {"Update", 0}, {"Unchanged / older (skipped)", 0}}));

    MergePlan plan;
    plan.inserts = {{"host", "H-1"}};
    plan.deletions = {{"host", "H-2"}, {"host", "H-3"}};
    plan.knownHostConflicts = {
        {knownHost("L-1", "zeta.example", 2222, "a"), knownHost("R-1", "zeta.example", 2222, "b")},
        {knownHost("L-2", "alpha.example", 22, "c"), knownHost("R-2", "alpha.example", 22, "d")}};
    EXPECT_EQ(ImportSheet::countRows(plan),
              (std::vector<ImportSheet::CountRow>{{"Add", 1},
                                                  {"Update", 0},
                                                  {"Unchanged / older (skipped)", 0},
                                                  {"Delete (removed remotely)", 2},
                                                  {"Known-host conflicts (local kept)", 2}}));
    EXPECT_EQ(ImportSheet::conflictLines(plan), (QStringList{"• zeta.example:2222", "• alpha.example:22"}));

    // The same through a real preview: two host keys the store trusts differently.
    insert(KnownHostRecord{"KH-Z", "zeta.example", 2222, "ssh-ed25519", "SHA256:local", "AAAAlocal", ""});
    insert(KnownHostRecord{"KH-A", "alpha.example", 22, "ssh-ed25519", "SHA256:local", "AAAAlocal", ""});
    VaultPayload payload = testing::samplePayload();
    payload.knownHosts = {knownHost("R-Z", "zeta.example", 2222, "b"), knownHost("R-A", "alpha.example", 22, "d")};
    auto sheet = openSheet(threaded());
    choose(*sheet, writeExchangeFile("conflicts.orrindel", payload, filePassphrase));
    typeInto(sheet->passphraseInput(), QString::fromUtf8(filePassphrase.data()));
    press(*sheet);
    ASSERT_NE(sheet->plan(), nullptr);
    QStringList lines;
    for (QLabel* label : sheet->previewSection()->findChildren<QLabel*>(QStringLiteral("conflictLine"))) {
        lines.append(label->text());
    }
    EXPECT_EQ(lines, ImportSheet::conflictLines(*sheet->plan()));
    EXPECT_EQ(lines.size(), 2);
}

TEST_F(ImportSheetTest, TheCaptionShowsTheDateAndTimeAndTheDeviceWhenNamed) {
    VaultEnvelope envelope;
    envelope.exportedAt = "2025-03-07T10:00:00Z";
    EXPECT_EQ(ImportSheet::exportedCaption(envelope), "Exported 2025-03-07T10:00:00");
    envelope.device = "büro & co";
    EXPECT_EQ(ImportSheet::exportedCaption(envelope), "Exported 2025-03-07T10:00:00 · büro & co");
    envelope.exportedAt = "yesterday";
    envelope.device.reset();
    EXPECT_EQ(ImportSheet::exportedCaption(envelope), "Exported yesterday");
}

TEST_F(ImportSheetTest, AFinishedImportRunsOnImportedOnceAlsoAfterTheSheetClosed) {
    // Replace, with the sheet open and with the sheet closed while it ran.
    for (const bool closeEarly : {false, true}) {
        SCOPED_TRACE(closeEarly ? "closed while running" : "open");
        imported = 0;
        auto sheet = openSheet(manual());
        choose(*sheet, sampleFile());
        typeInto(sheet->passphraseInput(), QString::fromUtf8(filePassphrase.data()));
        sheet->setMode(Mode::replace);
        sheet->primaryButton()->click();
        EXPECT_TRUE(sheet->working());
        if (closeEarly) sheet->cancelButton()->click();
        held->runAll();
        EXPECT_EQ(imported, 1);
        EXPECT_EQ(importedWhileOpen, !closeEarly);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), closeEarly ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_EQ(snapshotOf(database()).hosts.size(), testing::samplePayload().hosts.size());
    }
}

TEST_F(ImportSheetTest, AnApplyAfterTheStoreChangedIsRefusedAndCanBeTriedAgain) {
    auto sheet = openSheet(threaded());
    choose(*sheet, sampleFile());
    typeInto(sheet->passphraseInput(), QString::fromUtf8(filePassphrase.data()));
    press(*sheet);
    ASSERT_NE(sheet->plan(), nullptr);
    // A host key trusted since the preview: the plan no longer holds.
    insert(KnownHostRecord{"KH-NEW", "web.example.org", 22, "ssh-ed25519", "SHA256:new", "AAAAnew", ""});
    const auto before = dumpOf(database());
    press(*sheet);
    EXPECT_EQ(sheet->error(),
              "Couldn't apply the merge: the vault changed since the preview — preview the file again");
    EXPECT_NE(sheet->plan(), nullptr);
    EXPECT_EQ(sheet->primaryButton()->text(), "Apply merge");
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());
    EXPECT_EQ(dumpOf(database()), before);
    EXPECT_EQ(imported, 0);
}

TEST_F(ImportSheetTest, APreviewIsDroppedWhenAnotherFileWasChosenWhileItRan) {
    const auto first = sampleFile();
    VaultPayload other = testing::samplePayload();
    other.hosts.pop_back();
    const auto second = writeExchangeFile("second.orrindel", other, filePassphrase);

    // The second file's read still running when the preview returns, or done
    // before it.
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "second file read first" : "preview returns first");
        auto sheet = openSheet(manual());
        choose(*sheet, first);
        typeInto(sheet->passphraseInput(), QString::fromUtf8(filePassphrase.data()));
        sheet->primaryButton()->click();
        ASSERT_TRUE(sheet->working());
        picker->answers.push_back(second);
        sheet->fileButton()->click();
        EXPECT_FALSE(sheet->primaryButton()->isEnabled());
        if (readFirst) held->runNewest();
        held->runAll();
        EXPECT_FALSE(sheet->working());
        EXPECT_EQ(sheet->plan(), nullptr) << "never the plan of a file other than the one shown";
        EXPECT_FALSE(sheet->error());
        EXPECT_EQ(sheet->file(), second);
        EXPECT_TRUE(sheet->primaryButton()->isEnabled());
        press(*sheet);
        ASSERT_NE(sheet->plan(), nullptr);
        const auto& inserts = sheet->plan()->inserts;
        const auto isHost = [](const EntityRef& ref) { return ref.entity == "host"; };
        EXPECT_EQ(std::count_if(inserts.begin(), inserts.end(), isHost), 2) << "the second file's plan";
    }
}

}  // namespace
}  // namespace orrindel::test
