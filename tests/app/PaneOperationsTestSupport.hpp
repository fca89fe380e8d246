/*
 * Provides the fixture for tests that drive a two-pane file tab against real temporary folders.
 * SetUp logs in to a test SSH server and makes one SFTP provider; the test then fills its folders
 * and calls open, which builds the panes, the tab and the visible view. The helpers for columns,
 * lines and keys use that tab and view, so they are valid only after open. Results arrive through
 * the Qt event loop, so the waiting helpers poll with a time limit and return whether the
 * condition came true. TearDown releases everything that holds the provider before the
 * connection's event loop goes.
 */
#pragma once

// A file-browser tab view whose panes work on a real folder tree, on the
// local disk or through OpenSSH's sftp-server, logged in as an account that
// is not root so that file modes hold there.
#include "AppTestSupport.hpp"
#include "PaneTestSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPPaneView.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/KeyNavConfirm.hpp>
#include <app/sftp-tab/PaneColumn.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/ui/ThemeManager.hpp>

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orrindel::test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so a comparison with non-empty text also proves
// that the file exists.
inline std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so the content is flushed and the file closed before the function
// returns. Existing content is replaced.
inline void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path) << content; }

// Where the pane under test gets its files.
enum class Where { local, server };

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
inline std::string whereName(const ::testing::TestParamInfo<Where>& info) {
    return info.param == Where::local ? "Local" : "Server";
}

class PaneTabFixture : public fixtures::SharedSshdTest {
protected:
    // A plain copy of a console line, so that whole lists compare with ==; the output operator
    // makes a failed comparison readable.
    struct Line {
        std::string text;
        SFTPConsole::Level level;
        friend bool operator==(const Line&, const Line&) = default;
        friend std::ostream& operator<<(std::ostream& out, const Line& line) {
            return out << "[" << static_cast<int>(line.level) << "] " << line.text;
        }
    };
    static constexpr auto info = SFTPConsole::Level::info;
    static constexpr auto success = SFTPConsole::Level::success;
    static constexpr auto error = SFTPConsole::Level::error;

    void SetUp() override {
        fixtures::SharedSshdTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before the server is used.
        if (HasFatalFailure()) return;
        const auto key = sshd().generateClientKey();
        // The key must be authorised before the login on the next line uses it.
        sshd().authorizeKey(key);
        connection_ = testing::openLoggedIn(strand_, sshd().port(), fixtures::defaultLoginUser(), key.privateKey);
        const auto channel = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
        server = std::make_shared<RemoteSFTPProvider>(channel.client, "sshd", "sshd");
        // The login account owns the trees, so that what it may do there is
        // what the test account of the server may do.
        for (const fs::path& folder : {T, L, X}) fs::permissions(folder, fs::perms(0755));
        // An unknown account gives null and leaves login_ empty, which turns handToLogin into a
        // no-op. The ids are copied because getpwnam's result lives in storage that later calls
        // may overwrite.
        if (const passwd* account = ::getpwnam(fixtures::defaultLoginUser().c_str())) {
            login_ = std::make_pair(account->pw_uid, account->pw_gid);
        }
        // Records the request instead of opening an editor. It has to be set before open, which
        // passes the callbacks to the view.
        callbacks.openEditor = [this](std::shared_ptr<FileProvider> provider, std::string path, bool readOnly,
                                      std::function<void()> back) {
            editorCalls.push_back(EditorCall{std::move(provider), std::move(path), readOnly, std::move(back)});
        };
    }

    void TearDown() override {
        // Weak, so that it watches the provider without keeping it alive. If SetUp failed before
        // making one, it counts as expired at once.
        const std::weak_ptr<RemoteSFTPProvider> held = server;
        // Users go before what they use: the view was built on the tab, and the tab on the two
        // panes.
        view.reset();
        tab.reset();
        left.reset();
        right.reset();
        server.reset();
        // Recorded calls hold providers too; left in place, they could keep the wait below from
        // ending.
        editorCalls.clear();
        if (connection_) testing::onStrand(strand_, [&] { connection_->close(); });
        // An answer posted to the GUI thread and not yet delivered holds a
        // pane's coroutine, and through it the provider whose client lives on
        // this fixture's event loop: it is delivered here, while that loop
        // still runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.expired(); }, 10000)) << "the server's provider is still held";
        for (const fs::path& folder : {T, L, X}) {
            std::error_code ignored;
            for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
                 it.increment(ignored)) {
                // Gives back write access that a test took away, so that the folders can be
                // removed. Links are skipped because fs::permissions would change their target,
                // and the error code keeps an unreadable item from throwing.
                if (!it->is_symlink()) fs::permissions(it->path(), fs::perms(0755), ignored);
            }
        }
        fixtures::SharedSshdTest::TearDown();
    }

    // Hands `path` (and everything below it) to the login account.
    void handToLogin(const fs::path& path) const {
        if (!login_) return;
        (void)::lchown(path.c_str(), login_->first, login_->second);
        // lchown changes a link itself and not its target. is_directory follows links, so the
        // second check is needed to keep a link to a folder from being walked.
        if (fs::is_directory(path) && !fs::is_symlink(path)) {
            for (const auto& item : fs::recursive_directory_iterator(path))
                (void)::lchown(item.path().c_str(), login_->first, login_->second);
        }
    }

    // The server provider is the one shared instance; the local one is new at each call and rooted
    // at "/", so both take absolute paths.
    std::shared_ptr<FileProvider> provider(Where where) const {
        if (where == Where::server) return server;
        return std::make_shared<LocalFileProvider>("/", false);
    }

    // The tab view, both panes attached and at their folders, shown.
    void open(std::shared_ptr<FileProvider> leftFiles, const fs::path& leftFolder,
              std::shared_ptr<FileProvider> rightFiles, const fs::path& rightFolder) {
        // Files written before open belong to the login account from here on; what a test writes
        // later needs its own handToLogin.
        for (const fs::path& folder : {T, L, X}) handToLogin(folder);
        left = std::make_shared<PaneModel>(QStringLiteral("left"), preferences);
        right = std::make_shared<PaneModel>(QStringLiteral("right"), preferences);
        tab = std::make_unique<SFTPTab>(left, right);
        // Each pane gets its provider before it is sent to a folder, and both are in place before
        // the view is built.
        run(*left, attach(left, std::move(leftFiles)));
        run(*left, left->navigateTo(leftFolder.string()));
        run(*right, attach(right, std::move(rightFiles)));
        run(*right, right->navigateTo(rightFolder.string()));
        view = std::make_unique<SFTPTabView>(*tab, std::vector<HostRecord>{}, callbacks, nullptr, theme);
        view->resize(1200, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    static KeyNavConfirm* waitForQuestion(PaneColumn& column) {
        // On a timeout this records a failure and still returns the pointer, which may be null, so
        // callers assert on it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return column.question() && column.question()->isVisible(); }, 20000));
        return column.question();
    }

    // A key as the user presses it: to the widget that has the keyboard.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // Goes to the focused widget whatever it is, so a caller that means a certain one waits
        // for its focus first.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
        settle();
    }

    PaneColumn& column(SFTPTab::Side side) const { return *view->column(side); }
    PaneColumn& leftColumn() const { return column(SFTPTab::Side::left); }
    PaneColumn& rightColumn() const { return column(SFTPTab::Side::right); }

    std::vector<Line> lines() const {
        std::vector<Line> all;
        for (const auto& line : tab->console()->lines()) all.push_back({line.text.toStdString(), line.level});
        return all;
    }
    void clearLines() const { tab->console()->clear(); }
    bool waitForLines(std::size_t count) const {
        // At least, not exactly, count: a surplus line ends the wait and then shows up in the
        // comparison of the lines.
        return QTest::qWaitFor([&] { return tab->console()->lines().size() >= count; }, 20000);
    }
    // The pane has answered its newest listing.
    static bool listed(const PaneModel& pane) {
        // True at once when nothing is loading, so it says something about a new listing only if
        // that has already begun.
        return QTest::qWaitFor([&] { return !pane.isLoading(); }, 20000);
    }
    bool idle() const {
        // Both conditions are needed: between two jobs the engine may not be running while work is
        // still queued.
        return QTest::qWaitFor([&] { return !tab->engine()->isRunning() && !tab->engine()->hasPendingJobs(); },
                               30000);
    }
    std::string pathIn(const fs::path& folder, const std::string& name) const { return (folder / name).string(); }
    const FileEntry* entryNamed(const PaneModel& pane, const std::string& name) const {
        // The result points into the pane's own entries; use it before the pane lists again, or
        // copy it as rowNamed does. Null when no entry has the name.
        for (const auto& e : pane.entries()) {
            if (e.name == name) return &e;
        }
        return nullptr;
    }

    struct EditorCall {
        std::shared_ptr<FileProvider> provider;
        std::string path;
        bool readOnly;
        std::function<void()> back;
    };

    // The operations' folder, a local one beside it, and one outside both.
    fixtures::TempDir treeT_{"orrindel-ops-t-"};
    fixtures::TempDir treeL_{"orrindel-ops-l-"};
    fixtures::TempDir treeX_{"orrindel-ops-x-"};
    // Resolved through any links in the temporary path, such as those on macOS, because paths are
    // compared as strings. Each folder must be declared after the TempDir it reads.
    const fs::path T = fs::canonical(treeT_.path());
    const fs::path L = fs::canonical(treeL_.path());
    const fs::path X = fs::canonical(treeX_.path());

    fixtures::TempDir settingsFolder_{"orrindel-pane-"};
    // Settings live in a temporary file, so a test neither reads nor changes the user's own.
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(QString::fromStdString((settingsFolder_ / "Orrindel.conf").string()));
    AppNotifications notifications;
    // Built from the preferences and the notifications, so it must stay declared after both.
    ThemeManager theme{preferences, notifications};
    SFTPTabCallbacks callbacks;
    std::vector<EditorCall> editorCalls;

    std::shared_ptr<RemoteSFTPProvider> server;
    std::shared_ptr<PaneModel> left;
    std::shared_ptr<PaneModel> right;
    std::unique_ptr<SFTPTab> tab;
    std::unique_ptr<SFTPTabView> view;

private:
    // Members are destroyed in reverse order, so the connection, strand and event loop go before
    // the provider and panes declared above. TearDown must therefore have released those already.
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    std::shared_ptr<SSHConnection> connection_;
    std::optional<std::pair<uid_t, gid_t>> login_;
};

}  // namespace orrindel::test
