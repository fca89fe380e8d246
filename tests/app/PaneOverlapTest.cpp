// Listings of one pane that overlap: the newest request wins. The fake
// provider holds a listing or a home path in flight at a gate.
#include "PaneTestSupport.hpp"

#include <file-transfer/FileProviderError.hpp>

#include <tests/file-transfer/TransferFakes.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using testing::FakeProvider;
using testing::Gate;

// Two fake providers answer for the same folder names, and the pane starts on the disk one. A test
// takes the same steps each time: hold a folder at a gate, start a request without waiting for it,
// wait until it stands at the gate, make a newer request, then open the gate and let the old
// request finish late. What the pane shows at the end must come from the newer request, whether
// the late answer is a listing, a failure, a home path or a step up. Order matters: a gate has to
// be in place before the request it is to stop.
class PaneOverlapTest : public PaneFixture {
protected:
    // Both providers list the same four folders, so a navigation succeeds on either one and a path
    // alone does not tell which answered. The pane begins at "/", which is why that is the oldest
    // history entry in the first test.
    PaneOverlapTest() {
        for (const char* folder : {"/a", "/b", "/c", "/srv"}) {
            disk->setListing(folder, {entry(folder, "one"), entry(folder, "two")});
            server->setListing(folder, {entry(folder, "one"), entry(folder, "two")});
        }
        disk->setListing("/", {entry("/", "a", true), entry("/", "b", true), entry("/", "c", true)});
        server->setHomePath("/home/u");
        server->setListing("/home/u", {entry("/home/u", "notes")});
        pane->setProvider(disk);
    }

    // Each hold gets a gate of its own, so its count of arrivals starts at zero and `reached` can
    // wait for exactly one.
    std::shared_ptr<Gate> holdListing(FakeProvider& provider, const std::string& folder) {
        auto gate = std::make_shared<Gate>(GuiExecutor());
        provider.holdListing(folder, gate);
        return gate;
    }
    // Waits up to ten seconds while Qt's events keep running. The test is for exactly one arrival,
    // so a gate that two requests had reached would count as not reached.
    static bool reached(const std::shared_ptr<Gate>& gate) {
        return QTest::qWaitFor([&] { return gate->arrivals() == 1; }, 10000);
    }

    // The members are initialised in this order before the constructor body runs, so the body can
    // already use both providers and the pane.
    std::shared_ptr<FakeProvider> disk = std::make_shared<FakeProvider>("local", false);
    std::shared_ptr<FakeProvider> server = std::make_shared<FakeProvider>("ana@web-1", true);
    std::shared_ptr<PaneModel> pane = makePane();
};

TEST_F(PaneOverlapTest, ALateListingLeavesTheNewerOneAndLoadingLastsUntilTheNewestEnds) {
    // A then B, both held: A's answer, success or failure, is dropped.
    const auto slowA = holdListing(*disk, "/a");
    // The failure gives A an answer that would be visible if it were taken. It also stays
    // registered, so the later navigation to "/a" in this test fails as well.
    disk->failListing("/a", std::make_exception_ptr(FileProviderError::notConnected()));
    auto toA = start(*pane, pane->navigateTo("/a"));
    ASSERT_TRUE(reached(slowA));
    EXPECT_TRUE(pane->isLoading());
    const auto slowB = holdListing(*disk, "/b");
    // B is started while A still stands at its gate, which makes B the newest request and A's
    // coming answer stale.
    auto toB = start(*pane, pane->navigateTo("/b"));
    ASSERT_TRUE(reached(slowB));

    slowA->open();
    ASSERT_TRUE(finish(toA));
    EXPECT_TRUE(pane->isLoading()) << "B is still outstanding";
    EXPECT_EQ(pane->error(), std::nullopt) << "A's failure came too late to show";
    EXPECT_EQ(pane->cursorPath(), std::nullopt) << "A's operation ended without its cursor step";
    // B is the newest request, so its answer is the first one that may write rows and cursor and
    // end the loading state.
    slowB->open();
    ASSERT_TRUE(finish(toB));
    EXPECT_FALSE(pane->isLoading());
    EXPECT_EQ(pane->path(), "/b");
    EXPECT_EQ(pane->visibleEntries().front().path, "/b/one");
    EXPECT_EQ(pane->cursorPath(), "/b/one");

    // C held, then B at once: C's late success writes nothing.
    disk->setListing("/c", {entry("/c", "three")});
    const auto slowC = holdListing(*disk, "/c");
    auto toC = start(*pane, pane->navigateTo("/c"));
    ASSERT_TRUE(reached(slowC));
    // A's gate is already open, so this runs to its end while C is still held. Loading then goes
    // off although one listing is outstanding: it follows the newest request, not the number in
    // flight.
    run(*pane, pane->navigateTo("/a"));
    EXPECT_FALSE(pane->isLoading()) << "the newest listing has ended";
    ASSERT_EQ(pane->error(), "Not connected to the server.");
    slowC->open();
    ASSERT_TRUE(finish(toC));
    EXPECT_EQ(pane->path(), "/a");
    EXPECT_EQ(pane->error(), "Not connected to the server.");
    EXPECT_EQ(pane->visibleEntries().front().path, "/b/one") << "the rows A failed to replace";
    // A navigation enters the history when it starts, not when its listing arrives. The moves were
    // "/" to "/a", "/b", "/c" and "/a" again, so "/c" is recorded although its rows were never
    // shown.
    EXPECT_EQ(pathsOf(pane->backStack()), (std::vector<std::string>{"/", "/a", "/b", "/c"}));
}

TEST_F(PaneOverlapTest, ALateOpenPathOrGoUpChangesNothing) {
    run(*pane, pane->navigateTo("/a"));
    // Taken after the first navigation has ended, so a later difference could come only from the
    // overtaken `openPath`.
    const auto historyBefore = pathsOf(pane->backStack());

    const auto slowOpen = holdListing(*disk, "/c");
    auto opened = start(*pane, pane->openPath("/c"));
    ASSERT_TRUE(reached(slowOpen));
    // A refresh moves nowhere, yet it counts as a newer request and overtakes the open path.
    run(*pane, pane->refresh());
    slowOpen->open();
    ASSERT_TRUE(finish(opened));
    // `openPath` moves after its listing has succeeded, so when it is overtaken it reports false
    // and path, cursor and history are as before.
    EXPECT_EQ(opened->value, false);
    EXPECT_EQ(pane->path(), "/a");
    EXPECT_EQ(pane->cursorPath(), "/a/one");
    EXPECT_EQ(pathsOf(pane->backStack()), historyBefore);

    const auto slowUp = holdListing(*disk, "/");
    // Going up lists the parent before it moves, so holding "/" stops it while the pane is still
    // on "/a".
    auto up = start(*pane, pane->goUp());
    ASSERT_TRUE(reached(slowUp));
    EXPECT_FALSE(pane->isLoading()) << "going up shows no loading";
    run(*pane, pane->navigateTo("/b"));
    slowUp->open();
    ASSERT_TRUE(finish(up));
    // True sets this apart from an ordinary end: on the SFTP server, `goUp` answers false both
    // when it moved and when the parent could not be listed.
    EXPECT_EQ(up->value, std::optional<bool>(true)) << "overtaken: nothing left to do";
    EXPECT_EQ(pane->path(), "/b");
    EXPECT_EQ(pane->cursorPath(), "/b/one");
    EXPECT_EQ(pane->visibleEntries().front().path, "/b/one");
}

TEST_F(PaneOverlapTest, AnAttachAndANavigationSupersedeEachOther) {
    run(*pane, pane->navigateTo("/a"));

    // The server's home path is slow; the user navigates meanwhile.
    auto slowHome = std::make_shared<Gate>(GuiExecutor());
    // An attach waits twice, first for the home path and then for that folder's listing. This gate
    // stops it at the first wait, when the provider is already exchanged but no folder is chosen.
    server->holdHomePath(slowHome);
    auto attached = start(*pane, attach(pane, server));
    ASSERT_TRUE(reached(slowHome));
    EXPECT_EQ(pane->provider(), server);
    EXPECT_TRUE(pane->backStack().empty()) << "a server empties the history";
    // The navigation already goes to the server, and the home path that arrives afterwards must
    // not move the pane away from "/srv".
    run(*pane, pane->navigateTo("/srv"));
    slowHome->open();
    ASSERT_TRUE(finish(attached));
    EXPECT_EQ(pane->path(), "/srv");
    EXPECT_EQ(pane->cursorPath(), "/srv/one");

    // The home listing is slow this time.
    const auto slowListing = holdListing(*server, "/home/u");
    // The home path gate is open by now, so this attach gets past its first wait and stops at the
    // second, with the path already on "/home/u".
    attached = start(*pane, attach(pane, server));
    ASSERT_TRUE(reached(slowListing));
    EXPECT_EQ(pane->path(), "/home/u");
    EXPECT_TRUE(pane->isLoading());
    run(*pane, pane->navigateTo("/c"));
    slowListing->open();
    ASSERT_TRUE(finish(attached));
    EXPECT_EQ(pane->path(), "/c");
    EXPECT_EQ(pane->cursorPath(), "/c/one");
    EXPECT_FALSE(pane->isLoading());

    // A slow navigation overtaken by an attach of the local disk.
    const auto slowServer = holdListing(*server, "/b");
    auto navigated = start(*pane, pane->navigateTo("/b"));
    ASSERT_TRUE(reached(slowServer));
    // The home path decides where the attach lands, so it has to be set before the attach starts.
    disk->setHomePath("/a");
    run(*pane, attach(pane, disk));
    slowServer->open();
    ASSERT_TRUE(finish(navigated));
    EXPECT_EQ(pane->provider(), disk);
    EXPECT_EQ(pane->path(), "/a");
    EXPECT_EQ(pane->cursorPath(), "/a/one");
    // The second server attach emptied the history. After it the pane went from "/home/u" to "/c"
    // and "/b", and attaching the local disk added "/b" instead of clearing the list.
    EXPECT_EQ(pathsOf(pane->backStack()), (std::vector<std::string>{"/home/u", "/c", "/b"}));
}

TEST_F(PaneOverlapTest, AResetDropsTheListingInFlight) {
    run(*pane, pane->navigateTo("/a"));
    const auto slow = holdListing(*disk, "/b");
    auto navigated = start(*pane, pane->navigateTo("/b"));
    ASSERT_TRUE(reached(slow));
    // The reset comes while the listing is held, so the listing ends on a pane that has no
    // provider and must not bring rows or a cursor back.
    pane->reset();
    EXPECT_FALSE(pane->isLoading()) << "nothing is loading on the chooser";
    slow->open();
    ASSERT_TRUE(finish(navigated));
    EXPECT_EQ(pane->provider(), nullptr);
    EXPECT_TRUE(pane->entries().empty());
    EXPECT_EQ(pane->cursorPath(), std::nullopt);

    // The navigation had moved the path to "/b" before its listing came, so that is the folder to
    // return to. The gate is open now and the listing passes at once.
    run(*pane, pane->goBack());
    EXPECT_EQ(pane->path(), "/b") << "the folder the reset left";
    EXPECT_EQ(pane->visibleEntries().front().path, "/b/one");
}

}  // namespace
}  // namespace orrindel::test
