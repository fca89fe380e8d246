/*
 * Drives the vault editing dialog over an unlocked vault and compares what the user would see with
 * what reaches the database. A test opens a sheet, types a name, clicks a colour swatch and saves;
 * the write runs on another thread, so the test waits for its answer before it reads the table
 * back. The `saved` counter shows whether the sheet reported success to its owner. A save that the
 * sheet refuses never starts a write, so that path settles the event loop instead of waiting on
 * the button.
 */
#include "SettingsTestSupport.hpp"

#include <app/platform/TrimmedName.hpp>
#include <app/main-window/VaultEditorSheet.hpp>

#include <vault-store/Connection.hpp>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

class VaultEditorSheetTest : public VaultFixture {
protected:
    void SetUp() override { makeUnlockedVault(); }

    // The dereference holds only while the vault is unlocked, so nothing may call this before
    // SetUp has run.
    const VaultDatabase& database() const { return *app->phase().database(); }

    std::vector<VaultRecord> vaults() const {
        return database().dbQueue()->read([](Connection& db) { return fetchAllRecords<VaultRecord>(db); });
    }

    // Saves and waits until the write has come back to the sheet.
    void saveAndWait(VaultEditorSheet& sheet) {
        sheet.save();
        // The button has to be off as soon as save() returns. The wait below takes an enabled
        // button as the answer, so a save that never started would otherwise pass for one that
        // finished.
        ASSERT_FALSE(sheet.saveButton()->isEnabled());
        // The write completes on the database's worker; its answer is posted
        // here, and then the sheet either closes or takes its button back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.saveButton()->isEnabled() || !sheet.isVisible(); }, 10000));
    }

    std::unique_ptr<VaultEditorSheet> openSheet(std::optional<VaultRecord> existing = std::nullopt) {
        // The callback captures this fixture to raise `saved`, so a sheet must not outlive its
        // test. A null record makes the sheet create a vault, a given one makes it edit that
        // vault.
        auto sheet = std::make_unique<VaultEditorSheet>(database(), std::move(existing), [this] { ++saved; }, theme);
        sheet->show();
        return sheet;
    }

    int saved = 0;
};

TEST_F(VaultEditorSheetTest, TrimsSpacesAndTabsButNotLineBreaks) {
    // Only the ends are trimmed, and trimming stops at the first line break. In the last case the
    // wide space and the final tab go, then the line feed stops it and "\r\n" stays. The two
    // spaces inside "A  B" stay too.
    const std::pair<QString, QString> cases[] = {
        {"  Work  ", "Work"},
        {"\tWork\t", "Work"},
        {QStringLiteral("\u00A0Work\u2003"), "Work"},
        {"\nWork\n", "\nWork\n"},
        {"   ", ""},
        {"A  B", "A  B"},
        {QStringLiteral(" \u00E9\U0001F600 "), QStringLiteral("\u00E9\U0001F600")},
        {QStringLiteral("\u3000x\r\n\t"), QStringLiteral("x\r\n")},
    };
    for (const auto& [typed, trimmed] : cases) EXPECT_EQ(trimmedName(typed), trimmed);

    auto sheet = openSheet();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->nameField()->setText("   ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Calls save() past the disabled button, so the refusal of a blank name is shown to lie in the
    // sheet and not just in the button.
    sheet->save();
    settle();
    EXPECT_TRUE(vaults().empty());
    sheet->nameField()->setText(" x ");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

TEST_F(VaultEditorSheetTest, CreatesANewVaultWithAnUpperCaseIdAndSortOrderZero) {
    auto sheet = openSheet();
    EXPECT_EQ(sheet->saveButton()->text(), "Create");
    EXPECT_EQ(sheet->color(), VaultColor::purple);
    EXPECT_TRUE(sheet->swatch(VaultColor::purple)->isChecked());
    sheet->swatch(VaultColor::teal)->click();
    EXPECT_TRUE(sheet->swatch(VaultColor::teal)->isChecked());
    EXPECT_FALSE(sheet->swatch(VaultColor::purple)->isChecked());

    sheet->nameField()->setText("  Work  ");
    saveAndWait(*sheet);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const auto stored = vaults();
    ASSERT_EQ(stored.size(), 1u);
    const VaultRecord& vault = stored[0];
    EXPECT_EQ(vault.name, "Work");
    EXPECT_EQ(vault.color, VaultColor::teal);
    EXPECT_EQ(vault.sortOrder, 0);
    // The pattern admits neither lower-case letters nor braces, so the text QUuid gives by default
    // would fail it.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(vault.id))
                    .hasMatch())
        << vault.id;
    EXPECT_FALSE(vault.createdAt.empty());
    // Two separate readings of the clock for the two stamps could differ and fail this.
    EXPECT_EQ(vault.createdAt, vault.updatedAt);
}

TEST_F(VaultEditorSheetTest, EditingKeepsIdCreationAndOrder) {
    // Order 7 and the 2020 stamps are values that a newly created vault would not get, so the
    // checks at the end can tell a kept field from a rewritten one.
    VaultRecord existing{"11111111-2222-3333-4444-555555555555", "Old", VaultColor::blue, 7,
                         "2020-01-01T00:00:00.000Z", "2020-01-01T00:00:00.000Z"};
    database().dbQueue()->write([&](Connection& db) { insertRecord(db, existing); });

    auto sheet = openSheet(existing);
    EXPECT_EQ(sheet->saveButton()->text(), "Save");
    EXPECT_EQ(sheet->nameField()->text(), "Old");
    EXPECT_TRUE(sheet->swatch(VaultColor::blue)->isChecked());
    sheet->nameField()->setText("New\t");
    sheet->swatch(VaultColor::gray)->click();
    saveAndWait(*sheet);
    EXPECT_EQ(saved, 1);
    const auto stored = vaults();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, existing.id);
    EXPECT_EQ(stored[0].name, "New");
    EXPECT_EQ(stored[0].color, VaultColor::gray);
    EXPECT_EQ(stored[0].sortOrder, 7);
    EXPECT_EQ(stored[0].createdAt, existing.createdAt);
    EXPECT_NE(stored[0].updatedAt, existing.updatedAt);
}

TEST_F(VaultEditorSheetTest, AFailedWriteKeepsTheSheetOpen) {
    database().dbQueue()->write([](Connection& db) {
        // The trigger aborts the insert inside SQLite, so the sheet accepts the name and starts
        // the write, and the failure comes back from the worker.
        db.execute("CREATE TRIGGER refuse_vault BEFORE INSERT ON vault BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    auto sheet = openSheet();
    sheet->nameField()->setText("Work");
    saveAndWait(*sheet);
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->status()->text(), "Couldn't save the vault.");
    EXPECT_FALSE(sheet->status()->isHidden());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(vaults().empty());
}

}  // namespace
}  // namespace orrindel::test
