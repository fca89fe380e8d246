// Closing a file-browser tab that still works: its transfer queue on the GUI
// thread over held in-memory files, its SSH sessions to OpenSSH's sshd.
#include "WorkspaceTestSupport.hpp"

#include <file-transfer/TransferEngine.hpp>

#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace orrindel::test {
namespace {

using namespace std::chrono_literals;

// Copies run between two in-memory providers, and gates hold a read until the test opens them, so
// the state of each job can be checked at a known moment.
class WorkspaceCloseTest : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        for (const char* name : {"/docs/p", "/docs/r", "/docs/q"}) files->setFile(name, std::string(40, 'x'));
    }

    std::string enqueue(SFTPTab& tab, const std::string& path) {
        // The size of 40 matches the contents that SetUp gives each source file.
        auto job = TransferJob::make(files, path, copies, path + ".copy", 40, ConflictPolicy::overwrite);
        tab.engine()->enqueue(job);
        // The id is what stateOf looks up later in the engine's own list of jobs.
        return job.id;
    }

    TransferState stateOf(SFTPTab& tab, const std::string& id) {
        for (const auto& job : tab.engine()->jobs()) {
            if (job.id == id) return job.state;
        }
        ADD_FAILURE() << "no job " << id;
        return TransferState::failed;
    }

    // Runs the tab's queue until its first job is paused in the middle of
    // its copy; the read of the next one to start is held at `next`.
    void pauseFirstJob(SFTPTab& tab, const std::string& first, const std::shared_ptr<testing::Gate>& next) {
        const auto reading = gate();
        // The gate is in place before the queue starts, so the first read cannot slip past it.
        files->holdReaderAfter(1, reading);
        spawnOnGui(&tab, tab.engine()->run());
        ASSERT_TRUE(spinUntil([&] { return reading->arrivals() == 1; }));
        // Set while the first job is still held. Once that job pauses, the queue may start the
        // next one straight away, and its read has to find this gate.
        if (next) files->holdReaderAfter(1, next);
        tab.engine()->pause(first);
        // Opened only after the pause was asked for. The other way round, the 40 bytes could be
        // copied before the pause arrived.
        reading->open();
        ASSERT_TRUE(spinUntil([&] { return stateOf(tab, first) == TransferState::paused; }));
    }

    std::shared_ptr<SSHSession> connectedSession(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key) {
        auto session = SSHSession::create(ConnectionSpec{"127.0.0.1", sshd.port(), fixtures::defaultLoginUser(),
                                                         testing::keyCredential(key.privateKey), 80, 24},
                                          testing::trustingVerifier(), SSHEngine::sharedGroup(), nullptr, {});
        // Blocks this thread until the connection stands, while the shared group's own threads do
        // the work. A failed connect is thrown again from get().
        asio::co_spawn(SSHEngine::sharedGroup().executor(), session->connect(), asio::use_future).get();
        return session;
    }

    // The target of the copies, kept apart from `files`, so a test can ask whether a copy was
    // written.
    std::shared_ptr<testing::FakeProvider> copies = std::make_shared<testing::FakeProvider>("local", false);
};

TEST_F(WorkspaceCloseTest, ATabAsksWhileTransfersAreQueuedOrRunningAndItsCloseEndsThemAndItsSessions) {
    std::unique_ptr<fixtures::SshdFixture> sshd;
    try {
        sshd = std::make_unique<fixtures::SshdFixture>();
    } catch (const std::exception& error) {
        FAIL() << "sshd did not start: " << error.what();
    }
    const auto key = sshd->generateClientKey();
    sshd->authorizeKey(key);

    // Paused, running, queued: two in progress.
    const auto busy = openFileBrowser();
    // The tab is the one on show, so its close also has to move the window to another pane.
    model->setPane(ContentPane::sftp(busy->id()));
    const std::string paused = enqueue(*busy, "/docs/p");
    const std::string running = enqueue(*busy, "/docs/r");
    const std::string queued = enqueue(*busy, "/docs/q");
    const auto held = gate();
    pauseFirstJob(*busy, paused, held);
    // With the first job paused the queue goes on to the second, which stops at this gate and
    // keeps the third one waiting.
    ASSERT_TRUE(spinUntil([&] { return held->arrivals() == 1; }));
    ASSERT_EQ(stateOf(*busy, running), TransferState::running);
    ASSERT_EQ(stateOf(*busy, queued), TransferState::queued);

    testing::StateLog states;
    const auto session = connectedSession(*sshd, key);
    // Followed before the close, so the log holds the states up to "closed".
    states.follow("session", session->states());
    busy->addSession(session);
    ASSERT_EQ(busy->sessions().size(), 1u);

    model->requestCloseSFTPTab(busy);
    ASSERT_TRUE(model->sftpCloseRequest());
    // The running and the queued job make two; the paused one does not count.
    EXPECT_EQ(model->sftpCloseRequest()->count, 2);
    EXPECT_EQ(model->sftpTabs().size(), 1u) << "nothing closes before the answer";

    // Close Tab: the transfers end cancelled, the sessions are disconnected,
    // and a session that arrives afterwards is disconnected at once.
    const auto alert = model->currentAlert();
    ASSERT_TRUE(alert);
    // The first button is Close Tab. Its action runs before the dismissal, the order in which the
    // window itself does it.
    alert->buttons[0].action();
    model->dismissAlert(alert->kind);
    EXPECT_TRUE(busy->isClosed());
    EXPECT_TRUE(busy->sessions().empty());
    EXPECT_TRUE(model->sftpTabs().empty());
    EXPECT_EQ(model->pane(), ContentPane::sessions());
    EXPECT_EQ(stateOf(*busy, paused), TransferState::cancelled);
    EXPECT_EQ(stateOf(*busy, queued), TransferState::cancelled);
    // The running job sits in its held read until now, so its end is waited for, while the paused
    // and the queued job were checked directly.
    held->open();
    EXPECT_TRUE(spinUntil([&] { return stateOf(*busy, running) == TransferState::cancelled; }));
    EXPECT_FALSE(copies->file("/docs/q.copy")) << "the queued job never ran";
    EXPECT_TRUE(states.waitForEnd("session", 10s));
    EXPECT_EQ(states.statesOf("session").back(), "closed");

    // Stands for a connection that was still being made when its tab closed.
    const auto late = connectedSession(*sshd, key);
    states.follow("late", late->states());
    busy->addSession(late);
    EXPECT_TRUE(busy->sessions().empty());
    EXPECT_TRUE(states.waitForEnd("late", 10s));
    // Counts connections on the server's port, which catches a session that reports its end but
    // leaves its socket open.
    EXPECT_TRUE(spinUntil([&] { return testing::establishedConnectionsTo(sshd->port()) == 0; }));

    // Only paused transfers: the tab closes at once.
    const auto resting = openFileBrowser();
    const std::string alone = enqueue(*resting, "/docs/p");
    // No other job follows, so there is no next read to hold.
    pauseFirstJob(*resting, alone, nullptr);
    model->requestCloseSFTPTab(resting);
    EXPECT_FALSE(model->sftpCloseRequest());
    EXPECT_TRUE(model->sftpTabs().empty());
    EXPECT_TRUE(resting->isClosed());
    EXPECT_EQ(stateOf(*resting, alone), TransferState::cancelled);
}

}  // namespace
}  // namespace orrindel::test
