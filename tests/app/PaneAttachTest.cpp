// Attaching a file system to a pane: the local disk in a temporary folder,
// OpenSSH's sftp-server speaking SFTP over pipes, and the in-memory provider
// for a home path that fails or is slow.
#include "PaneTestSupport.hpp"

#include <app/sftp-panes/PaneAttach.hpp>

#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <tests/SSHEngine/sftp/SFTPPipeTransport.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/file-transfer/TransferFakes.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;
using testing::FakeProvider;
using testing::Gate;

// Holds a local tree with two folders and a file, and a served tree with one file. The constructor
// starts no server; a test that needs one starts it, and the teardown checks that nothing still
// holds its client.
class PaneAttachTest : public PaneFixture {
protected:
    PaneAttachTest() {
        fs::create_directory(local / "b-folder");
        std::ofstream(local / "a.txt") << "a";
        fs::create_directory(empty);
        std::ofstream(served / "served.txt") << "s";
    }

    // The order matters: the pane goes first, then the fixture's own reference, and only then can
    // the release check succeed. The transport is null in tests that never started a peer, and
    // those skip the check.
    void TearDown() override {
        // The pane holds the server's provider, and with it the client.
        pane.reset();
        server.reset();
        if (peer.transport) {
            EXPECT_TRUE(testing::closeAndRelease(peer)) << "the client is still held";
        }
    }

    // The peer must be stored first because the provider is built on its client. The provider is
    // also kept in the fixture so that the teardown can drop it.
    std::shared_ptr<RemoteSFTPProvider> startServer() {
        peer = testing::startPipePeer(strand, testing::sftpServerCommand(served.string()));
        server = std::make_shared<RemoteSFTPProvider>(peer.client, "files", "tester@files");
        return server;
    }

    fixtures::TempDir localTree{"orrindel-attach-local-"};
    fixtures::TempDir servedTree{"orrindel-attach-served-"};
    // Canonical paths, because the tests compare them as plain strings with the paths the pane
    // reports, and a temporary folder reached through a symbolic link would not match. The fields
    // are initialised in declaration order, so the trees must stay above the paths built from
    // them.
    const fs::path local = fs::canonical(localTree.path());
    const fs::path empty = local / "empty";
    const fs::path served = fs::canonical(servedTree.path());
    EventLoopGroup group{2};
    // Built from the group, so it has to be declared after it.
    SSHStrand strand = testing::newStrand(group);
    testing::SFTPPipePeer peer;
    std::shared_ptr<RemoteSFTPProvider> server;
    std::shared_ptr<PaneModel> pane = makePane(QStringLiteral("right"));
};

TEST_F(PaneAttachTest, ALocalDiskIsRecordedInTheHistoryAndAServerEmptiesIt) {
    const auto disk = std::make_shared<LocalFileProvider>(local.string(), false);
    // Stale state is planted on purpose: on a fresh pane the checks for an empty selection and a
    // cleared click flag would pass even if the attach reset nothing.
    pane->setSelection({"/left/over"});
    pane->setCursorPath("/left/over");
    pane->setSelectedByClick(true);

    // No provider before: nothing to record.
    run(*pane, attachProvider(disk, pane));
    EXPECT_TRUE(pane->backStack().empty());
    EXPECT_EQ(pane->path(), local.string());
    EXPECT_TRUE(pane->selection().empty());
    EXPECT_FALSE(pane->anchorPath());
    EXPECT_FALSE(pane->selectedByClick());
    EXPECT_EQ(pane->cursorPath(), (local / "b-folder").string()) << "folders come first";

    // An empty home folder leaves no cursor; the earlier folder is recorded
    // and a way forward is dropped.
    const auto emptyDisk = std::make_shared<LocalFileProvider>(empty.string(), false);
    // Going into b-folder records the local root as the way back; going back uses that entry up
    // and leaves b-folder as the way forward. The back history is therefore empty before the next
    // attach, which must add exactly one entry.
    run(*pane, pane->navigateTo((local / "b-folder").string()));
    run(*pane, pane->goBack());
    ASSERT_FALSE(pane->forwardStack().empty());
    run(*pane, attachProvider(emptyDisk, pane));
    EXPECT_EQ(pathsOf(pane->backStack()), (std::vector<std::string>{local.string()}));
    // An entry keeps the provider along with the path, so going back can cross from one file
    // system to another.
    EXPECT_EQ(pane->backStack().back().provider, disk);
    EXPECT_TRUE(pane->forwardStack().empty());
    EXPECT_EQ(pane->path(), empty.string());
    EXPECT_FALSE(pane->cursorPath());

    // The back history keeps its newest hundred.
    for (int i = 0; i < 105; ++i) run(*pane, attachProvider(disk, pane));
    // One entry was there and 105 attaches follow, 106 in all, so the oldest must have been
    // dropped. Most of them leave the same disk and folder, which shows that repeats are recorded
    // and not merged.
    EXPECT_EQ(pane->backStack().size(), PaneModel::maxBackStack);

    // A server: both ways through the history are gone, the listing is the
    // server's home folder.
    run(*pane, pane->goBack());
    // Without a way forward here, the check below that the server empties it would prove nothing.
    ASSERT_FALSE(pane->forwardStack().empty());
    startServer();
    run(*pane, attachProvider(server, pane));
    EXPECT_TRUE(pane->backStack().empty());
    EXPECT_TRUE(pane->forwardStack().empty());
    EXPECT_EQ(pane->provider(), server);
    EXPECT_EQ(pane->path(), served.string());
    EXPECT_EQ(pane->cursorPath(), (served / "served.txt").string());
}

TEST_F(PaneAttachTest, AConnectedProviderClearsTheConnectingTextsEvenWhenItsListingFails) {
    const auto failing = std::make_shared<FakeProvider>("ana@web-1", true);
    // Both steps fail: without a home path the attach falls back to "/", and the listing of "/"
    // then fails too, which gives the pane its error.
    failing->failHomePath(std::make_exception_ptr(FileProviderError::notConnected()));
    failing->failListing("/", std::make_exception_ptr(FileProviderError::notConnected()));
    pane->setConnectingLabel(QStringLiteral("web-1"));
    pane->setFailedMessage(QStringLiteral("Couldn't connect to web-1."));

    run(*pane, attachConnectedProvider(failing, pane));
    EXPECT_FALSE(pane->connectingLabel());
    EXPECT_FALSE(pane->failedMessage());
    EXPECT_EQ(pane->path(), "/") << "a home path that cannot be had";
    EXPECT_EQ(pane->error(), "Not connected to the server.");
    EXPECT_FALSE(pane->cursorPath());

    // Only the connected form clears them.
    pane->setConnectingLabel(QStringLiteral("again"));
    run(*pane, attachProvider(failing, pane));
    EXPECT_EQ(pane->connectingLabel(), "again");
}

TEST_F(PaneAttachTest, AServerWhoseListingNeverEndsShowsTheReasonInsteadOfGrowingWithoutEnd) {
    // The limit set below is 5000 names. At 100 names a batch, fifty batches hold exactly 5000 and
    // are still allowed; only the 51st goes over.
    peer = testing::startPipePeer(strand, testing::fakeServerCommand({"endless-listing", "100", "12"}));
    peer.client->setListingLimits({5000, SFTPListingLimits::kMaxNameBytes});
    server = std::make_shared<RemoteSFTPProvider>(peer.client, "files", "tester@files");

    run(*pane, attachConnectedProvider(server, pane));
    EXPECT_EQ(pane->path(), "/");
    EXPECT_EQ(pane->error(), "The folder listing is too large to show.");
    // The names that had already arrived are dropped, not shown as a partial folder.
    EXPECT_TRUE(pane->entries().empty());
    EXPECT_FALSE(pane->isLoading());

    // The client stopped asking at the batch holding the 5,001st name, and
    // closed the folder.
    ASSERT_TRUE(peer.transport->log().waitForLine(
        [](std::string_view line) { return line.starts_with("request 4 "); }, std::chrono::seconds(30)));
    // Read only after the close request was logged, so the count below is final. In SFTP, type 12
    // is READDIR and type 4 is CLOSE; the space after the number keeps longer numbers from
    // matching.
    const std::string log = peer.transport->log().text();
    std::size_t readdirs = 0;
    for (std::size_t at = log.find("request 12 "); at != std::string::npos; at = log.find("request 12 ", at + 1)) {
        ++readdirs;
    }
    EXPECT_EQ(readdirs, 51u);
}

TEST_F(PaneAttachTest, AnAttachStartedLaterWinsOverASlowServer) {
    const auto slow = std::make_shared<FakeProvider>("ana@web-1", true);
    slow->setHomePath("/home/ana");
    slow->setListing("/home/ana", {entry("/home/ana", "remote.txt")});
    const auto held = std::make_shared<Gate>(GuiExecutor());
    slow->holdHomePath(held);
    const auto disk = std::make_shared<LocalFileProvider>(local.string(), false);

    // Started without waiting for its end, because it cannot finish while the gate is shut.
    auto remote = start(*pane, attachConnectedProvider(slow, pane));
    // The slow attach must have reached the gate before the disk attach begins, otherwise the
    // order under test would not be certain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->arrivals() == 1; }, 10000));
    run(*pane, attachProvider(disk, pane));
    // Opened only once the disk is in place, so the older attach wakes up to a pane that has moved
    // on.
    held->open();
    // Wait for the overtaken attach to end before checking, since until then it could still change
    // the pane.
    ASSERT_TRUE(finish(remote));
    EXPECT_EQ(pane->provider(), disk);
    EXPECT_EQ(pane->path(), local.string());
    EXPECT_EQ(pane->cursorPath(), (local / "b-folder").string());
    EXPECT_EQ(slow->listed(), std::vector<std::string>{}) << "the overtaken attach lists nothing";
}

}  // namespace
}  // namespace orrindel::test
