#pragma once

#include "SettingsTestSupport.hpp"

#include <app/forwarding/ForwardingService.hpp>
#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/shell/MainWindowAppOf.hpp>

#include <tests/vault-store/VaultStoreTestSupport.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>

#include <QTest>

#include <future>
#include <memory>
#include <string>

namespace orrindel::test {

// The forwarding service with the reconciles it was asked for counted: the
// last step of every reload of the window.
class RecordingForwardingService final : public ForwardingService {
public:
    int reconciles = 0;
    asio::awaitable<void> reconcile() override {
        ++reconciles;
        co_return;
    }
};

// Holds the database's worker until released, so that the test can act
// while reads and writes wait behind it.
class DatabaseGate {
public:
    explicit DatabaseGate(const VaultDatabase& database) {
        database.dbQueue()->asyncRead(
            [opened = opened_.get_future().share()](Connection&) {
                opened.wait();
                return 0;
            },
            [](std::exception_ptr, int) {});
    }
    ~DatabaseGate() { open(); }

    void open() {
        if (!isOpen_) opened_.set_value();
        isOpen_ = true;
    }

private:
    std::promise<void> opened_;
    bool isOpen_ = false;
};

// Lets coroutines just spawned on the GUI thread run up to their first wait
// on another thread (starting one takes more than one turn of the loop).
inline void settleFully() {
    for (int turn = 0; turn < 5; ++turn) settle();
}

// An open vault and the environment of a main window over it.
class MainWindowFixture : public VaultFixture {
protected:
    void SetUp() override { makeUnlockedVault(); }

    const VaultDatabase& database() const { return *app->phase().database(); }

    MainWindowEnvironment environment() { return {mainWindowAppOf(*app, theme), sessions, recording, theme, revealer}; }

    template <class R>
    void insert(const R& record) {
        database().dbQueue()->write([&](Connection& db) { insertRecord(db, record); });
    }

    void executeSql(const std::string& sql) {
        database().dbQueue()->write([&](Connection& db) { db.execute(sql); });
    }

    // Waits until the forwarding service has been asked to reconcile this
    // many times in all: the reloads that end with one have finished.
    bool waitForReconciles(int count) {
        return QTest::qWaitFor([&] { return recording.reconciles >= count; }, 10000);
    }

    // The window over the vault, shown and active, its first reload and the
    // hand-off to the forwarding service done.
    std::unique_ptr<MainWindowView> showWindow(QSize size) {
        auto view = std::make_unique<MainWindowView>(database(), environment());
        view->resize(size);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        EXPECT_TRUE(waitForReconciles(2));
        settle();
        return view;
    }

    // A window model without a view, its key loads on `keys`, its lists
    // loaded from the vault.
    std::unique_ptr<MainWindowModel> loadedModel(BackgroundQueue& keys) {
        auto model = std::make_unique<MainWindowModel>(database(), environment());
        model->setKeyQueue(keys);
        const int before = recording.reconciles;
        model->startReload();
        EXPECT_TRUE(waitForReconciles(before + 1));
        return model;
    }

    // Reloads the window's lists and waits for the reload to end.
    void reload(MainWindowModel& model) {
        const int before = recording.reconciles;
        model.startReload();
        ASSERT_TRUE(waitForReconciles(before + 1));
        settle();
    }

    RecordingForwardingService recording;
    std::shared_ptr<RecordingFileRevealer> revealer = std::make_shared<RecordingFileRevealer>();
};

}  // namespace orrindel::test
