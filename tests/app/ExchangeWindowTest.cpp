/*
 * Tests exchange through the main window and from sheet to sheet: how the sheets are opened, what
 * the window does when an import ends, and whether an exported file opens again. The window tests
 * use the queue run by hand, so a replace stays pending until the test calls held->runAll(), and
 * the test can close the sheet or lock the app in between. The two tests that build sheets
 * directly use the worker thread and wait for it instead.
 */
#include "ExchangeSheetTestSupport.hpp"

#include <app/exchange/ExportSheet.hpp>
#include <app/exchange/ImportSheet.hpp>
#include <app/main-window/MainWindowToolBar.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/shell/RootView.hpp>
#include <app/ui/RevealableSecureField.hpp>

#include <QAction>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

constexpr std::string_view filePassphrase = "file passphrase";

// "é" typed precomposed, and as "e" followed by a combining accent.
const QString precomposed = QStringLiteral("caf\u00e9 au lait");
// One UTF-16 unit longer than the other, 13 against 12, so the two strings differ unless they are
// normalised first.
const QString decomposed = QStringLiteral("cafe\u0301 au lait");

class ExchangeWindowTest : public ExchangeSheetFixture {
protected:
    // Returns once two reconciles were counted, so that a test can count later ones from a known
    // start.
    std::unique_ptr<MainWindowView> showView() {
        auto view = std::make_unique<MainWindowView>(database(), environment());
        view->setExchangeServices(manual());
        view->resize(900, 560);
        view->show();
        EXPECT_TRUE(waitForReconciles(2));
        return view;
    }

    // Starts a replace with the sample file in the window's import sheet.
    ImportSheet* startReplace(MainWindowView& view) {
        view.model().openImportSheet();
        auto* sheet = qobject_cast<ImportSheet*>(view.sheets().sheetDialog());
        EXPECT_NE(sheet, nullptr);
        // ASSERT_NE cannot be used in a function that returns a value, so a missing sheet is
        // recorded above and handed on as null for the caller to assert on.
        if (!sheet) return nullptr;
        picker->answers.push_back(writeExchangeFile("sample.orrindel", testing::samplePayload(), filePassphrase));
        sheet->chooseFile();
        // There are two rounds of background work: this run lets the chosen file be read, while
        // the replace queued by the click below is left pending for the test to run.
        held->runAll();
        // fromUtf8 reads up to a terminating zero, which data() has here because the view covers a
        // whole string literal.
        typeInto(sheet->passphraseInput(), QString::fromUtf8(filePassphrase.data()));
        sheet->setMode(ImportSheet::Mode::replace);
        sheet->primaryButton()->click();
        EXPECT_TRUE(sheet->working());
        return sheet;
    }
};

TEST_F(ExchangeWindowTest, TheMenuOpensBothSheetsAndEveryExportRequestTheExportSheet) {
    auto view = showView();
    MainWindowModel& model = view->model();

    view->toolBar()->exportAction()->trigger();
    auto* exportSheet = qobject_cast<ExportSheet*>(view->sheets().sheetDialog());
    ASSERT_NE(exportSheet, nullptr);
    EXPECT_TRUE(exportSheet->isVisible());
    EXPECT_EQ(exportSheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(exportSheet->width(), ExportSheet::sheetWidth);
    exportSheet->reject();
    EXPECT_FALSE(model.sheet());

    view->toolBar()->importAction()->trigger();
    auto* importSheet = qobject_cast<ImportSheet*>(view->sheets().sheetDialog());
    ASSERT_NE(importSheet, nullptr);
    EXPECT_EQ(importSheet->width(), ImportSheet::sheetWidth);

    app->requestExport();
    EXPECT_NE(qobject_cast<ExportSheet*>(view->sheets().sheetDialog()), nullptr) << "in the import sheet's place";
}

TEST_F(ExchangeWindowTest, AnImportReloadsTheWindowAlsoWhenItsSheetClosedMeanwhile) {
    auto view = showView();
    ImportSheet* sheet = startReplace(*view);
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    EXPECT_FALSE(view->model().sheet());
    // Counted after the sheet has closed, so that only what the pending replace sets off can raise
    // it.
    const int before = recording.reconciles;
    held->runAll();
    ASSERT_TRUE(waitForReconciles(before + 1)) << "the reload ends with the forwarding reconcile";
    settleFully();
    EXPECT_EQ(view->model().hosts().size(), testing::samplePayload().hosts.size());
}

TEST_F(ExchangeWindowTest, AnImportThatEndsAfterALockReloadsNoWindow) {
    RootView root(*app, sessions, recording, theme);
    root.resize(900, 560);
    root.show();
    ASSERT_TRUE(waitForReconciles(2));
    // A QPointer turns null when the window is destroyed, so it can still be tested after the
    // lock.
    QPointer<MainWindowView> window = qobject_cast<MainWindowView*>(root.currentScreen());
    ASSERT_TRUE(window);
    window->setExchangeServices(manual());
    const VaultDatabase held_ = database();  // the lock lets go of the app's copy
    ASSERT_NE(startReplace(*window), nullptr);

    app->lock();
    // deleteLater takes effect only when its event is delivered, so the deferred deletions are
    // sent here by hand; the window must be gone before the replace runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window);
    held->runAll();
    settleFully();
    EXPECT_EQ(recording.reconciles, 2) << "no reload into a discarded window";
    EXPECT_EQ(snapshotOf(held_).hosts.size(), testing::samplePayload().hosts.size()) << "the replace itself landed";
}

TEST_F(ExchangeWindowTest, AVaultExportedThroughOneSheetReplacesAnotherThroughTheOther) {
    insert(vaultRecord("V1"));
    insert(hostRecord("H1", "V1"));
    insert(ruleRecord("R1", "H1"));
    const auto file = files / "roundtrip.orrindel";

    // Sealed from the passphrase typed decomposed.
    ExportSheet exportSheet(database(), threaded(), theme);
    exportSheet.show();
    typeInto(exportSheet.passphraseInput(), decomposed);
    typeInto(exportSheet.confirmInput(), decomposed);
    picker->answers.push_back(file);
    exportSheet.exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return !exportSheet.isVisible(); }));

    // Opened with it typed precomposed.
    const VaultDatabase other(files / "other.db", testKey(7));
    int imported = 0;
    ImportSheet importSheet(other, [&] { ++imported; }, threaded(), theme);
    importSheet.show();
    // The fake picker drops an answer once given, so the same file is pushed again for the import
    // sheet.
    picker->answers.push_back(file);
    importSheet.chooseFile();
    ASSERT_TRUE(waitFor([&] { return importSheet.envelope().has_value(); }));
    typeInto(importSheet.passphraseInput(), precomposed);
    importSheet.setMode(ImportSheet::Mode::replace);
    importSheet.primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !importSheet.isVisible(); })) << importSheet.error().value_or("").toStdString();
    EXPECT_EQ(imported, 1);

    auto expected = snapshotOf(database());
    const auto replaced = snapshotOf(other);
    expected.installId = replaced.installId;  // every store keeps its own
    EXPECT_EQ(asSets(replaced), asSets(expected));
}

TEST_F(ExchangeWindowTest, AFileSealedUnderThePassphraseAsTypedStillOpens) {
    // As daily backups were sealed before passphrases were normalised.
    const auto legacy = writeExchangeFile("auto-2024-01-01.orrindel", testing::samplePayload(),
                                          decomposed.toUtf8().toStdString());
    ImportSheet sheet(database(), {}, threaded(), theme);
    sheet.show();
    picker->answers.push_back(legacy);
    sheet.chooseFile();
    ASSERT_TRUE(waitFor([&] { return sheet.envelope().has_value(); }));
    // The same text the file was sealed with, e followed by U+0301. Ending with a plan and no
    // error shows that the file was opened.
    typeInto(sheet.passphraseInput(), decomposed);
    sheet.primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet.working(); }));
    EXPECT_FALSE(sheet.error());
    EXPECT_NE(sheet.plan(), nullptr);
}

}  // namespace
}  // namespace orrindel::test
