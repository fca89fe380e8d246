/*
 * Checks the list of terminal tabs: where a new or duplicated tab goes, which tab is active after
 * a close, and which texts a rename takes. The model tests use tabs whose local shell fails to
 * start, so order, titles and IDs are tested without a running process; the duplication test uses
 * an SSH source behind a closed port instead. Further tests cover the splitting of initial
 * commands, the release of a very long jump chain, and what a failed shell prints. In the rename
 * test the cases share one model and build on each other; the other tables start afresh for each
 * case.
 */
#include "AppTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/connecting/JumpSpec.hpp>
#include <app/terminal/InitialCommands.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/terminal/TerminalTab.hpp>

#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/KeyFiles.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <QSignalSpy>

#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using test::spinUntil;
using test::transcript;

class SessionsModelTest : public ::testing::Test {
protected:
    // Tabs titled by `titles`, in that order; the last one is active.
    void openTabs(const std::vector<QString>& titles) {
        for (const QString& title : titles) sessions.open(title, TerminalTab::LocalSource{});
    }

    QStringList titles() const {
        QStringList all;
        for (const auto& tab : sessions.tabs()) all << tab->title();
        return all;
    }

    // Gives the first tab with that title, so a title should be unique when it is looked up. An
    // unknown title records a failure and returns a null ID; the test itself goes on.
    QUuid idOf(const QString& title) const {
        for (const auto& tab : sessions.tabs()) {
            if (tab->title() == title) return tab->id();
        }
        ADD_FAILURE() << "no tab " << title.toStdString();
        return {};
    }

    std::optional<QString> activeTitle() const {
        const auto id = sessions.activeTabID();
        if (!id) return std::nullopt;
        const auto tab = sessions.tab(*id);
        return tab ? std::optional<QString>(tab->title()) : std::nullopt;
    }

    SessionsModel sessions{test::shellLessTabs()};
};

TEST_F(SessionsModelTest, OpenStartsTheTabPlacesItBehindAValidIndexElseAtTheEndAndActivatesIt) {
    struct Case {
        std::optional<int> after;
        QStringList order;
    };
    // The index names the tab to go behind: 1 puts the new one behind B, at position 2. With three
    // tabs, 2 is the last valid index; 3, -1 and no index at all go to the end.
    const Case cases[] = {
        {0, {"A", "new", "B", "C"}},           {1, {"A", "B", "new", "C"}},
        {2, {"A", "B", "C", "new"}},           {3, {"A", "B", "C", "new"}},
        {-1, {"A", "B", "C", "new"}},          {std::nullopt, {"A", "B", "C", "new"}},
    };
    for (const Case& c : cases) {
        // -99 is just the label in the trace for the case without an index.
        SCOPED_TRACE(c.after.value_or(-99));
        SessionsModel model{test::shellLessTabs()};
        for (const char* title : {"A", "B", "C"}) model.open(title, TerminalTab::LocalSource{});
        // A is made active so that the check below sees a real change. The spy comes after the
        // set-up and counts just the one open() under test, where placing and activating together
        // may announce one change.
        model.setActiveTabID(model.tabs()[0]->id());
        QSignalSpy tabsChanged(&model, &SessionsModel::tabsChanged);

        const auto opened = model.open(QStringLiteral("new"), TerminalTab::LocalSource{}, c.after);
        QStringList order;
        for (const auto& tab : model.tabs()) order << tab->title();
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(model.activeTabID(), opened->id());
        EXPECT_EQ(tabsChanged.count(), 1);
        // Started at once: the failed shell is printed already.
        EXPECT_EQ(transcript(*opened->controller().terminalView()),
                  (QStringList{"", "SSH protocol error: failed to start local shell."}));
    }
}

TEST_F(SessionsModelTest, ClosingTheActiveTabMakesTheLastTabActiveAndAnyOtherCloseKeepsIt) {
    struct Case {
        QStringList tabs;
        QString active;
        QString closed;
        std::optional<QString> activeAfter;
    };
    // Closing the active B leaves A, C and D, and the last of them takes over, not the neighbour
    // C. When D itself closes, C is the last one left. Closing C while B is active leaves B, and
    // closing the only tab leaves none active.
    const Case cases[] = {
        {{"A", "B", "C", "D"}, "B", "B", "D"},
        {{"A", "B", "C", "D"}, "D", "D", "C"},
        {{"A", "B", "C", "D"}, "B", "C", "B"},
        {{"A"}, "A", "A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.tabs.join(',') + " active " + c.active + " close " + c.closed).toStdString());
        SessionsModel model{test::shellLessTabs()};
        std::shared_ptr<TerminalTab> closing;
        for (const QString& title : c.tabs) {
            auto tab = model.open(title, TerminalTab::LocalSource{});
            // Holds on to the tab, so that userClosed() can still be asked after the model has
            // dropped it.
            if (title == c.closed) closing = tab;
        }
        for (const auto& tab : model.tabs()) {
            if (tab->title() == c.active) model.setActiveTabID(tab->id());
        }

        model.close(closing->id());
        EXPECT_TRUE(closing->userClosed());
        QStringList left = c.tabs;
        left.removeAll(c.closed);
        QStringList order;
        std::optional<QString> active;
        for (const auto& tab : model.tabs()) {
            order << tab->title();
            if (model.activeTabID() == tab->id()) active = tab->title();
        }
        EXPECT_EQ(order, left);
        EXPECT_EQ(active, c.activeAfter);
        // The loop above finds no title both when nothing is active and when the active ID belongs
        // to no remaining tab. This line tells the two apart.
        EXPECT_EQ(model.activeTabID().has_value(), c.activeAfter.has_value());
    }
}

TEST_F(SessionsModelTest, RenameTrimsSpacesAndTabsAndIgnoresBlankTextsAndUnknownIds) {
    openTabs({"A", "B"});
    const QUuid b = idOf("B");
    QSignalSpy tabsChanged(&sessions, &SessionsModel::tabsChanged);
    struct Case {
        QUuid id;
        QString text;
        QStringList titles;
        int changes;
    };
    // The count of changes runs on from case to case: it stays at 1 through the four texts and IDs
    // that are ignored and reaches 2 with "db". A tab followed by a no-break space counts as blank
    // too.
    const Case cases[] = {
        {b, " \t web server \t ", {"A", "web server"}, 1},
        {b, "   ", {"A", "web server"}, 1},
        {b, "", {"A", "web server"}, 1},
        {b, "\t\u00a0", {"A", "web server"}, 1},
        {QUuid::createUuid(), "other", {"A", "web server"}, 1},
        {b, "db", {"A", "db"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        sessions.rename(c.id, c.text);
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(tabsChanged.count(), c.changes);
    }
}

TEST_F(SessionsModelTest, DuplicatesGoRightBehindTheirTabWithItsCurrentTitleAndBecomeActive) {
    openTabs({"A", "B", "C"});
    sessions.rename(idOf("B"), QStringLiteral("renamed"));
    // Looked up before the tab is duplicated, while one tab alone has this title.
    const QUuid original = idOf("renamed");

    sessions.duplicate(original);
    const QUuid first = sessions.tabs()[2]->id();
    sessions.rename(first, QStringLiteral("first copy"));
    // The list is now A, renamed, first copy, C. The second copy goes directly behind the
    // original, so it pushes the first one from position 2 to 3. The unknown ID on the next line
    // changes nothing.
    sessions.duplicate(original);
    sessions.duplicate(QUuid::createUuid());

    EXPECT_EQ(titles(), (QStringList{"A", "renamed", "renamed", "first copy", "C"}));
    EXPECT_EQ(sessions.activeTabID(), sessions.tabs()[2]->id());
    EXPECT_NE(sessions.tabs()[2]->id(), original);
    EXPECT_EQ(sessions.tabs()[3]->id(), first);
}

TEST_F(SessionsModelTest, ADuplicateConnectsAnewWithTheVerySameCredentialVerifierAndChain) {
    const fixtures::TempDir folder{"orrindel-duplicate-"};
    const auto key = fixtures::generateKeyPair(folder / "key");
    // Nothing should be listening on this port, so the jump host on the loopback address refuses
    // at once and the target's own address is not tried.
    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    const auto verifier = testing::trustingVerifier();
    auto jump = std::make_shared<const JumpSpec>(
        ConnectionSpec{"127.0.0.1", closedPort, "jumper", SSHAuth::password("secret"), 80, 24}, verifier);
    TerminalTab::SSHSource source{
        ConnectionSpec{"10.0.0.7", 2222, "deploy", testing::keyCredential(key.privateKey), 80, 24}, verifier, jump,
        "uptime\nwho"};

    const auto tab = sessions.open(QStringLiteral("web"), source);
    sessions.duplicate(tab->id());
    ASSERT_EQ(sessions.tabs().size(), 2u);
    const auto copy = sessions.tabs()[1];
    const auto& copied = std::get<TerminalTab::SSHSource>(copy->source());
    EXPECT_EQ(copied.spec.host, "10.0.0.7");
    EXPECT_EQ(copied.spec.port, 2222);
    EXPECT_EQ(copied.spec.username, "deploy");
    // Without this check, two null pointers would compare as equal below.
    ASSERT_NE(source.spec.auth.privateKey(), nullptr);
    // Compares addresses, not contents: the copy has to share the key object, not hold an equal
    // one. The verifier's parts and the jump chain are compared in the same way.
    EXPECT_EQ(copied.spec.auth.privateKey(), source.spec.auth.privateKey());
    EXPECT_EQ(copied.verifier.store(), verifier.store());
    EXPECT_EQ(copied.verifier.prompt(), verifier.prompt());
    EXPECT_EQ(copied.jump, jump);
    EXPECT_EQ(copied.initialCommands, "uptime\nwho");

    // A connection of its own: the banner names the target, the jump host
    // refuses both.
    ASSERT_NE(copy->sshSession(), nullptr);
    EXPECT_NE(copy->sshSession(), tab->sshSession());
    const QString failed = QString::fromStdString(SSHEngineError::unreachable().userMessage());
    for (const auto& opened : {tab, copy}) {
        // The connection fails in the background, so the test waits for it. contains() on a list
        // of strings looks for a whole line, so the message has to stand on a line by itself.
        ASSERT_TRUE(spinUntil([&] { return transcript(*opened->controller().terminalView()).contains(failed); }));
        EXPECT_EQ(transcript(*opened->controller().terminalView()).first(), "Connecting to 10.0.0.7:2222\u2026");
    }
    for (const auto& opened : {tab, copy}) sessions.close(opened->id());
}

TEST(InitialCommandsTest, EveryLineBreakSplitsAndBlankLinesAndOuterSpacesAreDropped) {
    const std::vector<Bytes> twoLines{bytesOf("echo one\r"), bytesOf("echo two\r")};
    // Each text has to give the same two commands. The third, for example, is split at U+0085; the
    // tab in front and the space behind "echo one" go, and each command gets a carriage return, as
    // if Enter were pressed. Vertical tab, form feed and the Unicode line and paragraph separators
    // split as well, and a run of breaks yields no empty command.
    const std::string texts[] = {
        "echo one\n\n   \n   echo two",
        "echo one\r\necho two\r\n",
        "\techo one \u0085echo two",
        "echo one\u2028\u2028echo two\u2029",
        "echo one\x0b\x0c\recho two",
        "\n  echo one  \n\t\necho two\n\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(typedInitialCommands(text), twoLines);
    }
    EXPECT_TRUE(typedInitialCommands(" \t\r\n\u2028").empty());
    // Shell operators and inner spaces are left alone: this is one line and stays one command.
    EXPECT_EQ(typedInitialCommands("cd /srv && ls -la"), std::vector<Bytes>{bytesOf("cd /srv && ls -la\r")});
}

// Runs `work` on a thread with a stack of `bytes` and waits for it: a
// recursion that the main thread's megabytes would hide overflows there.
void runOnSmallStack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create() takes; the work travels through the argument. A pointer to the caller's
    // object is enough, since the join below keeps it alive until the thread is done.
    const auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(JumpSpecTest, AChainOfAHundredThousandLinksIsReleasedAndALinkHeldElsewhereStaysWhole) {
    std::shared_ptr<const JumpSpec> chain;
    std::shared_ptr<const JumpSpec> kept;
    const HostKeyVerifier verifier = testing::trustingVerifier();
    // One credential shared by every link: each password of its own would
    // take pages of guarded memory.
    const SSHAuth login = SSHAuth::password("pw");
    // Each new link takes over the previous chain by move, so a link has a single owner, the link
    // built after it. The chain therefore ends with the last link built on the outside and hop0
    // innermost.
    for (int link = 0; link < 100'000; ++link) {
        chain = std::make_shared<const JumpSpec>(
            ConnectionSpec{"hop" + std::to_string(link), 22, "user", login, 80, 24}, verifier,
            std::move(chain));
        // A second owner for this link, which still has the ten built before it underneath.
        if (link == 10) kept = chain;
    }
    // 256 KiB over 100,000 links is under three bytes for each, so a release that went one call
    // deeper per link would overflow the stack. It has to go link by link in a loop, and stop at
    // the link that is held elsewhere.
    runOnSmallStack(256 * 1024, [&chain] { chain.reset(); });

    ASSERT_NE(kept, nullptr);
    int length = 0;
    for (const JumpSpec* link = kept.get(); link != nullptr; link = link->jump().get()) ++length;
    // Links 10 down to 0 make eleven. A release that went on past the kept link would have cut
    // this short.
    EXPECT_EQ(length, 11);
    EXPECT_EQ(kept->spec().host, "hop10");
}

TEST(LocalShellFailureTest, AShellThatCannotStartPrintsItsSentenceBetweenLineEndsAndNothingElse) {
    struct Case {
        std::function<std::shared_ptr<LocalShell>()> start;
        QString printed;
    };
    // An engine error prints its own sentence. Another exception gets the general one, and its own
    // text, here "no pseudo-terminal", does not appear.
    const Case cases[] = {
        {[]() -> std::shared_ptr<LocalShell> { throw SSHEngineError::protocolError("failed to start local shell"); },
         "SSH protocol error: failed to start local shell."},
        {[]() -> std::shared_ptr<LocalShell> { throw std::runtime_error("no pseudo-terminal"); },
         "Connection failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed.toStdString());
        TerminalTabServices services;
        services.startLocalShell = c.start;
        TerminalTab tab(QStringLiteral("Local"), TerminalTab::LocalSource{}, services);
        tab.start();
        test::settle();
        const TerminalView& view = *tab.controller().terminalView();
        EXPECT_EQ(transcript(view), (QStringList{"", c.printed}));
        // Row 0 is the empty line, row 1 holds the sentence, and the line end after it leaves the
        // cursor at the start of row 2.
        EXPECT_EQ(view.cursorPosition(), QPoint(0, 2));
        EXPECT_FALSE(tab.controller().connected());
        EXPECT_EQ(tab.shell(), nullptr);
        tab.close();
    }
}

}  // namespace
}  // namespace orrindel
