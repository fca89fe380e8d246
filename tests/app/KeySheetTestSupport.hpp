#pragma once

#include "ShellTestSupport.hpp"

#include <app/hosts-keys/KeyFiles.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <tests/vault-store/VaultStoreTestSupport.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {

// Hands out the file the test chose, and remembers how it was asked.
class FakeKeyFilePicker final : public KeyFilePicker {
public:
    std::optional<std::filesystem::path> next;
    QStringList titles;

    std::optional<std::filesystem::path> choose(QWidget*, const QString& title) override {
        titles << title;
        return next;
    }
};

// A real vault on disk, a fake file picker and a background queue the test
// runs by hand, for the key pane and sheets.
class KeySheetFixture : public ShellFixture {
protected:
    void SetUp() override { applyApplicationTheme(theme.palette()); }

    KeySheetServices services() const { return {picker, keyQueue}; }

    template <class R>
    void insert(const R& record) {
        database.dbQueue()->write([&](Connection& db) { insertRecord(db, record); });
    }
    template <class R>
    std::vector<R> all() {
        return database.dbQueue()->read([](Connection& db) { return fetchAllRecords<R>(db); });
    }
    void sql(const std::string& statement) {
        database.dbQueue()->write([&](Connection& db) { db.execute(statement); });
    }
    // The store refuses every write of the key table from now on.
    void refuseKeyWrites() {
        sql("CREATE TRIGGER refuse_insert BEFORE INSERT ON key BEGIN SELECT RAISE(ABORT, 'refused'); END");
        sql("CREATE TRIGGER refuse_update BEFORE UPDATE ON key BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

    static void showActive(QWidget& widget) {
        widget.show();
        QApplication::setActiveWindow(&widget);
        settle();
    }

    fixtures::TempDir folder{"orrindel-keys-"};
    ManualClock storeClock;
    VaultDatabase database{folder / "vault.db", testKey(), storeClock.clock()};
    std::shared_ptr<FakeKeyFilePicker> picker = std::make_shared<FakeKeyFilePicker>();
    std::shared_ptr<ManualBackgroundQueue> keyQueue = std::make_shared<ManualBackgroundQueue>();
};

}  // namespace orrindel::test
