// A file-browser tab on screen whose right pane is on OpenSSH's sshd and
// sftp-server: big uploads paused, resumed and cancelled from the transfer
// list's row menu and from "Cancel all". The local file's reading is held
// at a gate after a few chunks, so that each command lands while the copy
// is still under way, whatever the machine's speed.
#include "AppTestSupport.hpp"
#include "PaneTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/sftp-tab/TransferQueueSection.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <file-transfer/ByteCountFormat.hpp>
#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/file-transfer/TransferFakes.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <QApplication>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;
using testing::Gate;
using testing::HeldReadProvider;

constexpr std::uint64_t bigSize = 8 * 1024 * 1024 + 13;
// The chunks read before the gate holds the reading.
constexpr std::size_t chunksBeforeGate = 2;

void writeRandomFile(const fs::path& path, std::uint64_t size) {
    std::mt19937_64 random(size);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

QStringList textsOf(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << action->text();
    return texts;
}

// Waits for something the event loop brings about; the limit only keeps a
// broken run from hanging.
bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

class SFTPTabTransfersTest : public fixtures::SharedSshdTest {
protected:
    void SetUp() override {
        fixtures::SharedSshdTest::SetUp();
        if (HasFatalFailure()) return;
        const auto key = sshd().generateClientKey();
        sshd().authorizeKey(key);
        connection_ = orrindel::testing::openLoggedIn(strand_, sshd().port(), fixtures::defaultLoginUser(),
                                                      key.privateKey);
        const auto channel = orrindel::testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
        server_ = std::make_shared<RemoteSFTPProvider>(channel.client, "sshd", "sshd");

        // The server writes as the login account, which need not be this one.
        fs::permissions(tree.path(), fs::perms(0755));
        fs::create_directory(serverFolder);
        fs::permissions(serverFolder, fs::perms::all);
        fs::create_directory(localFolder);
        local_ = std::make_shared<LocalFileProvider>(localFolder.string(), false);
        run(*left, attach(left, local_));
        run(*right, attach(right, server_));
        run(*right, right->navigateTo(serverFolder.string()));

        view = std::make_unique<SFTPTabView>(*tab, std::vector<HostRecord>{}, SFTPTabCallbacks{}, nullptr, theme);
        view->resize(1100, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    void TearDown() override {
        // A failed run may leave a copy held at its gate: let it end.
        for (const auto& gate : gates_) gate->open();
        if (tab) {
            tab->engine()->cancelAll();
            waitUntil([&] { return !tab->engine()->isRunning(); });
        }
        const std::weak_ptr<RemoteSFTPProvider> held = server_;
        view.reset();
        tab.reset();
        left.reset();
        right.reset();
        server_.reset();
        if (connection_) orrindel::testing::onStrand(strand_, [&] { connection_->close(); });
        // An answer posted to the GUI thread and not yet delivered holds a
        // pane's coroutine, and through it the provider whose client lives on
        // this fixture's event loop: it is delivered here, while that loop
        // still runs.
        EXPECT_TRUE(waitUntil([&] { return held.expired(); })) << "the server's provider is still held";
        fixtures::SharedSshdTest::TearDown();
    }

    TransferQueueSection& queue() const { return *view->queueSection(); }

    // Uploads a new big file of `name` to the server's folder; its reading
    // stops at `gate` until the gate opens. Answers the job's id once the
    // copy has begun and its row shows it running.
    std::string startHeldUpload(const std::string& name, const std::shared_ptr<Gate>& gate) {
        writeRandomFile(localFolder / name, bigSize);
        auto held = std::make_shared<HeldReadProvider>(local_, chunksBeforeGate, gate);
        auto job = TransferJob::make(held, (localFolder / name).string(), server_, (serverFolder / name).string(),
                                     bigSize, ConflictPolicy::ask);
        const std::string id = job.id;
        const int row = queue().rows().rowCount();
        tab->engine()->enqueue(std::move(job));
        spawnOnGui(tab.get(), tab->engine()->run());
        EXPECT_TRUE(waitUntil([&] {
            return gate->arrivals() > 0 && queue().rows().rowCount() > row &&
                   queue().rows().job(row).state == TransferState::running;
        })) << "the copy never reached the gate";
        return id;
    }

    std::shared_ptr<Gate> newGate() { return gates_.emplace_back(std::make_shared<Gate>(GuiExecutor())); }

    int rowOf(const std::string& id) const {
        for (int row = 0; row < queue().rows().rowCount(); ++row) {
            if (queue().rows().job(row).id == id) return row;
        }
        return -1;
    }

    const TransferJob& job(const std::string& id) const { return queue().rows().job(rowOf(id)); }

    // Right-clicks the job's row; answers the menu that opened, if any.
    QMenu* openRowMenu(const std::string& id) {
        settle();
        QListView* list = queue().list();
        const QRect rect = list->visualRect(queue().rows().index(rowOf(id)));
        const QPoint at = rect.center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        settle();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    // Opens the job's row menu from the keyboard: the list has the
    // keyboard with the job's row current, and the menu key is pressed (the
    // window then sends the list a keyboard context-menu event at that row).
    QMenu* openRowMenuByKeyboard(const std::string& id) {
        settle();
        QListView* list = queue().list();
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(queue().rows().index(rowOf(id)));
        const QPoint at = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent key(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &key);
        settle();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    // Chooses the item of the job's row menu that has `text`.
    void choose(const std::string& id, const QString& text) {
        QMenu* menu = openRowMenu(id);
        ASSERT_NE(menu, nullptr) << "no row menu";
        const auto actions = menu->actions();
        const auto item = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
        ASSERT_NE(item, actions.end()) << textsOf(*menu).join(',').toStdString();
        menu->setActiveAction(*item);
        QTest::keyClick(menu, Qt::Key_Return);
        settle();
    }

    // Pauses the held upload from its row menu and lets the copy stop.
    void pauseHeld(const std::string& id, const std::shared_ptr<Gate>& gate) {
        QMenu* menu = openRowMenu(id);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(textsOf(*menu), (QStringList{QStringLiteral("Pause"), QStringLiteral("Cancel")}));
        menu->close();
        choose(id, QStringLiteral("Pause"));
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return job(id).state == TransferState::paused && !tab->engine()->isRunning(); }))
            << "the upload did not pause: " << consoleText();
    }

    // The tab in the dark and the light theme, each saved as `name`.
    void saveScreenshots(const QString& name) {
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            settle();
            const QImage image = view->grab().toImage();
            EXPECT_FALSE(singleColour(image));
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }

    std::string consoleText() const {
        std::string text;
        for (const auto& line : tab->console()->lines()) text += line.text.toStdString() + "\n";
        return text;
    }

    bool consoleHas(const QString& text) const {
        const auto& lines = tab->console()->lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.text == text; });
    }

    bool consoleHasStart(const QString& start) const {
        const auto& lines = tab->console()->lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.text.startsWith(start); });
    }

    EventLoopGroup group_{2};
    SSHStrand strand_ = orrindel::testing::newStrand(group_);
    std::shared_ptr<SSHConnection> connection_;
    std::shared_ptr<RemoteSFTPProvider> server_;
    std::shared_ptr<LocalFileProvider> local_;
    std::vector<std::shared_ptr<Gate>> gates_;

    fixtures::TempDir tree{"orrindel-tab-transfers-"};
    const fs::path localFolder = fs::canonical(tree.path()) / "local";
    const fs::path serverFolder = fs::canonical(tree.path()) / "server";
    fixtures::TempDir settingsFolder{"orrindel-pane-"};
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(QString::fromStdString((settingsFolder / "Orrindel.conf").string()));
    AppNotifications notifications;
    ThemeManager theme{preferences, notifications};
    std::shared_ptr<PaneModel> left = std::make_shared<PaneModel>(QStringLiteral("left"), preferences);
    std::shared_ptr<PaneModel> right = std::make_shared<PaneModel>(QStringLiteral("right"), preferences);
    std::unique_ptr<SFTPTab> tab = std::make_unique<SFTPTab>(left, right);
    std::unique_ptr<SFTPTabView> view;
};

TEST_F(SFTPTabTransfersTest, APausedUploadStopsAndItsResumeEndsInAnIdenticalFile) {
    const auto gate = newGate();
    const std::string id = startHeldUpload("big.bin", gate);
    pauseHeld(id, gate);

    // Stopped part-way: what the row shows is what the server holds, and
    // nothing copies any more.
    const fs::path copy = serverFolder / "big.bin";
    const std::uint64_t partial = fs::file_size(copy);
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, bigSize);
    EXPECT_EQ(job(id).transferred, partial);
    EXPECT_EQ(tab->engine()->jobs().front().transferred, partial);
    EXPECT_EQ(transferJobStatusText(job(id)).toStdString(), "paused \u00b7 " + formatByteCount(partial) +
                                                                 " / " + formatByteCount(bigSize));
    EXPECT_TRUE(queue().cancelAllButton()->isVisible()) << "a paused job is pending";
    settle();
    EXPECT_EQ(fs::file_size(copy), partial);
    EXPECT_FALSE(tab->engine()->isRunning());
    saveScreenshots(QStringLiteral("sftp-tab-paused-upload"));

    // Resumed by keyboard alone: the menu key, then its first item.
    QMenu* menu = openRowMenuByKeyboard(id);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(textsOf(*menu), (QStringList{QStringLiteral("Resume"), QStringLiteral("Cancel")}));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    ASSERT_TRUE(waitUntil([&] { return job(id).state == TransferState::completed; }))
        << transferJobStatusText(job(id)).toStdString() << "\n" << consoleText();

    EXPECT_TRUE(readAll(copy) == readAll(localFolder / "big.bin")) << "the resumed copy differs from its source";
    EXPECT_TRUE(consoleHasStart(QStringLiteral("Resuming ")));
    EXPECT_EQ(transferJobStatusText(job(id)).toStdString(), "done");
    EXPECT_EQ(openRowMenu(id), nullptr) << "a finished job's row has no menu";
    EXPECT_FALSE(queue().cancelAllButton()->isVisible());
}

TEST_F(SFTPTabTransfersTest, ACancelledUploadEndsAndLeavesNoPartialFileOnTheServer) {
    enum class How { rowMenuWhileRunning, rowMenuWhilePaused, cancelAllWhileRunning };
    struct Case {
        How how;
        const char* name;
    };
    const std::vector<Case> cases = {
        {How::rowMenuWhileRunning, "running.bin"},
        {How::rowMenuWhilePaused, "paused.bin"},
        {How::cancelAllWhileRunning, "all.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gate = newGate();
        const std::string id = startHeldUpload(c.name, gate);
        const fs::path copy = serverFolder / c.name;
        switch (c.how) {
        case How::rowMenuWhileRunning:
            choose(id, QStringLiteral("Cancel"));
            gate->open();
            break;
        case How::rowMenuWhilePaused:
            pauseHeld(id, gate);
            ASSERT_TRUE(fs::exists(copy));
            choose(id, QStringLiteral("Cancel"));
            break;
        case How::cancelAllWhileRunning:
            ASSERT_TRUE(queue().cancelAllButton()->isVisible());
            QTest::mouseClick(queue().cancelAllButton(), Qt::LeftButton);
            gate->open();
            break;
        }
        ASSERT_TRUE(waitUntil([&] {
            return job(id).state == TransferState::cancelled && !tab->engine()->isRunning() && !fs::exists(copy);
        })) << transferJobStatusText(job(id)).toStdString() << ", partial file left: " << fs::exists(copy) << "\n"
           << consoleText();
        EXPECT_EQ(transferJobStatusText(job(id)).toStdString(), "cancelled");
        EXPECT_TRUE(consoleHas(QStringLiteral("Cancelled ") + QString::fromUtf8(c.name)));
        EXPECT_EQ(consoleHas(QStringLiteral("Cancelled all transfers")), c.how == How::cancelAllWhileRunning);
        EXPECT_EQ(fs::file_size(localFolder / c.name), bigSize) << "the source stays";
        EXPECT_EQ(openRowMenu(id), nullptr) << "a cancelled job's row has no menu";
        EXPECT_FALSE(queue().cancelAllButton()->isVisible());
    }
}

TEST_F(SFTPTabTransfersTest, AnUploadThatReceivesNothingShowsItsRateFallAwayFromTheRow) {
    // The engine's clock moves a second each time it is read: every chunk
    // publishes a rate, and each look at the silence counts a second.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    tab->engine()->clock = [now] { return *now += std::chrono::seconds(1); };
    const auto gate = newGate();
    const std::string id = startHeldUpload("stalled.bin", gate);
    ASSERT_TRUE(waitUntil([&] { return job(id).bytesPerSecond > 0; }));
    EXPECT_TRUE(transferJobStatusText(job(id)).contains(QStringLiteral("/s \u00b7 ")));

    // The reading stays held: nothing more arrives, and the row comes to
    // show the bytes alone while the job still runs.
    ASSERT_TRUE(waitUntil([&] { return job(id).bytesPerSecond == 0; })) << transferJobStatusText(job(id)).toStdString();
    EXPECT_EQ(job(id).state, TransferState::running);
    EXPECT_EQ(transferJobStatusText(job(id)).toStdString(),
              formatByteCount(job(id).transferred) + " / " + formatByteCount(bigSize));
    saveScreenshots(QStringLiteral("sftp-tab-stalled-upload"));

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return job(id).state == TransferState::completed; })) << consoleText();
    EXPECT_TRUE(readAll(serverFolder / "stalled.bin") == readAll(localFolder / "stalled.bin"));
}

}  // namespace
}  // namespace orrindel::test
