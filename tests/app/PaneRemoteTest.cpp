// A pane on an SFTP server: OpenSSH's sshd and sftp-server, logged in as an
// account that is not root, so that file modes hold.
#include "PaneTestSupport.hpp"

#include <file-transfer/RemoteSFTPProvider.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <gtest/gtest.h>

#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;

// Browses a real folder tree through a real SFTP login, so listings and refusals come from the
// server's own file system. Each test gets a fresh key, connection and tree: `SetUp` logs in,
// opens the SFTP channel and builds the tree, and `TearDown` undoes this in reverse. A test then
// attaches `server_` to the pane and runs one operation at a time to its end. The strand carries
// the connection's work, so opening the channel and closing the connection both go through it.
class PaneRemoteTest : public fixtures::SharedSshdTest {
protected:
    void SetUp() override {
        fixtures::SharedSshdTest::SetUp();
        // A fatal failure in the base class returns from that function alone, so it has to be
        // asked for here before the server is used.
        if (HasFatalFailure()) return;
        const auto key = sshd().generateClientKey();
        // The key has to be authorised before the login that follows, or the server would refuse
        // it.
        sshd().authorizeKey(key);
        connection_ = testing::openLoggedIn(strand_, sshd().port(), fixtures::defaultLoginUser(), key.privateKey);
        const auto channel = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
        server_ = std::make_shared<RemoteSFTPProvider>(channel.client, "sshd", "sshd");

        // T/{Docs/{inner/, a.txt}, .git/, .profile, b.txt, link -> Docs,
        //    locked/ (no access), gate/ (search only)/inner/}
        fs::permissions(tree_.path(), fs::perms(0755));
        // `create_directories` makes `Docs` on the way to `inner`. The folder must exist before a
        // file is written into it, since an output stream creates no folders.
        fs::create_directories(T / "Docs" / "inner");
        std::ofstream(T / "Docs" / "a.txt") << "a";
        fs::create_directory(T / ".git");
        std::ofstream(T / ".profile") << "p";
        std::ofstream(T / "b.txt") << "b";
        fs::create_directory_symlink(T / "Docs", T / "link");
        fs::create_directory(T / "locked");
        fs::create_directories(T / "gate" / "inner");
        fs::permissions(T / "locked", fs::perms::none);
        // The modes are set after the contents exist. 0311 grants search to all and read to
        // nobody, so `gate/inner` can be reached by its name while `gate` itself cannot be listed.
        fs::permissions(T / "gate", fs::perms(0311));
    }

    // Users go before what they use: the pane lets go of the provider, then the provider is
    // dropped, then the connection closes. `TearDown` also runs after a `SetUp` that stopped
    // early, hence the check for a null connection.
    void TearDown() override {
        pane.reset();
        server_.reset();
        if (connection_) testing::onStrand(strand_, [&] { connection_->close(); });
        if (fs::exists(T)) {
            // 0700 lets the owner read both folders again, because a recursive removal has to list
            // a folder before it can empty it.
            fs::permissions(T / "locked", fs::perms(0700));
            fs::permissions(T / "gate", fs::perms(0700));
        }
        fixtures::SharedSshdTest::TearDown();
    }

    std::string at(const std::string& name) const { return (T / name).string(); }

    // Declaration order matters here: the strand is made from the group and `T` from `tree_`, and
    // destruction runs the other way round, so the group outlives the strand.
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    std::shared_ptr<SSHConnection> connection_;
    std::shared_ptr<RemoteSFTPProvider> server_;
    fixtures::TempDir tree_{"orrindel-pane-remote-"};
    // The canonical form has its symbolic links resolved, so that it can be compared as text with
    // the paths the pane reports.
    const fs::path T = fs::canonical(tree_.path());
    fixtures::TempDir settingsFolder_{"orrindel-pane-"};
    std::shared_ptr<PaneModel> pane = std::make_shared<PaneModel>(
        QStringLiteral("right"),
        std::make_shared<Preferences>(QString::fromStdString((settingsFolder_ / "Orrindel.conf").string())));
};

// The home is made canonical for the same comparison. An account that is not known gives an empty
// string, which then fails the check of the pane's path. The record belongs to the C library and
// is read at once, before another lookup could overwrite it.
std::string homeOf(const std::string& user) {
    const passwd* account = ::getpwnam(user.c_str());
    return account ? fs::canonical(account->pw_dir).string() : std::string();
}

TEST_F(PaneRemoteTest, BrowsesFromTheServersHomeWithHiddenNamesAndLinksAsFiles) {
    run(*pane, attach(pane, server_));
    const std::string home = homeOf(fixtures::defaultLoginUser());
    ASSERT_EQ(pane->path(), home);
    EXPECT_EQ(pane->error(), std::nullopt);

    run(*pane, pane->navigateTo(T.string()));
    EXPECT_EQ(pathsOf(pane->backStack()), std::vector<std::string>{home});
    EXPECT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"Docs", "gate", "locked", "b.txt", "link"}))
        << "dot names hidden; a link to a folder sorts with the files";
    EXPECT_EQ(pane->cursorPath(), at("Docs"));
    const FileEntry& link = pane->visibleEntries()[*pane->visibleIndex(at("link"))];
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isDirectory);
    // Hidden names join their own group: `.git` comes first among the folders and `.profile` first
    // among the files.
    pane->setShowHidden(true);
    EXPECT_EQ(namesOf(pane->visibleEntries()),
              (std::vector<std::string>{".git", "Docs", "gate", "locked", ".profile", "b.txt", "link"}));

    run(*pane, pane->navigateTo(at("Docs")));
    EXPECT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"inner", "a.txt"}));
    // Going up puts the cursor on the folder just left. It is also recorded as a move, so the
    // history now holds home, `T` and `Docs`.
    EXPECT_EQ(run(*pane, pane->goUp()), std::optional<bool>(false));
    EXPECT_EQ(pane->path(), T.string());
    EXPECT_EQ(pane->cursorPath(), at("Docs"));
    // The first step back returns to `Docs` and the second to `T`, which leaves home behind.
    run(*pane, pane->goBack());
    run(*pane, pane->goBack());
    EXPECT_EQ(pane->path(), T.string());
    EXPECT_EQ(pathsOf(pane->backStack()), std::vector<std::string>{home});
    // The last element is the nearest step forward: the first step back stored `T`, the second
    // stored `Docs`.
    EXPECT_EQ(pathsOf(pane->forwardStack()), (std::vector<std::string>{T.string(), at("Docs")}));
    run(*pane, pane->goBack());
    EXPECT_EQ(pane->path(), home);
    run(*pane, pane->goForward());
    EXPECT_EQ(pane->path(), T.string());
    EXPECT_EQ(pane->error(), std::nullopt);
}

TEST_F(PaneRemoteTest, AFolderTheAccountCannotReadGivesTheGenericTexts) {
    run(*pane, attach(pane, server_));
    run(*pane, pane->navigateTo(T.string()));
    // Kept for comparison, since a failed navigation must leave these rows in place.
    const auto rows = namesOf(pane->visibleEntries());

    // `openPath` needs the listing before it moves, so a refusal leaves the pane where it was and
    // only sets the error.
    EXPECT_FALSE(run(*pane, pane->openPath(at("locked"))));
    EXPECT_EQ(pane->error(), "Couldn't open that folder.");
    EXPECT_EQ(pane->path(), T.string());

    // `navigateTo` moves first and lists afterwards. Path and rows therefore belong to different
    // folders after a failure: the path is `locked`, the rows are still those of `T`.
    run(*pane, pane->navigateTo(at("locked")));
    EXPECT_EQ(pane->error(), "Couldn't list this folder.");
    EXPECT_EQ(pane->path(), at("locked")) << "a failed navigation has moved";
    EXPECT_EQ(namesOf(pane->visibleEntries()), rows);

    // Inside a folder that can be passed through but not read, going up fails.
    EXPECT_FALSE(run(*pane, pane->openPath(at("gate/inner"))));
    ASSERT_EQ(pane->path(), at("gate/inner"));
    EXPECT_EQ(pane->error(), std::nullopt);
    // Listing the parent `gate` needs the read permission that its mode withholds, so the pane
    // stays in `inner`. The answer is false here just as after a successful step up, so the error
    // is what tells them apart.
    EXPECT_EQ(run(*pane, pane->goUp()), std::optional<bool>(false));
    EXPECT_EQ(pane->error(), "Couldn't open that folder.");
    EXPECT_EQ(pane->path(), at("gate/inner"));
}

}  // namespace
}  // namespace orrindel::test
