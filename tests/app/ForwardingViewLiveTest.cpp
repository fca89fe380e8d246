/*
 * Runs the forwarding pane over a real SSH server and checks that what it shows agrees with ports
 * that really open and close. A rule reaches the service from the store or from the editor, the
 * service listens on the rule's port, and an HTTP fetch through that port crosses sshd to a local
 * web server. The fixture stores the host, its login and its known key before the service is given
 * the database. Store, forward and pane settle at different times, so the tests wait on conditions
 * with the Qt loop turning and look rows up again after a change.
 */
#include "ForwardingViewTestSupport.hpp"
#include "HostForwardTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/forwarding/ForwardingRuleEditor.hpp>

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/forwarding/HttpResponder.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace orrindel::test {
namespace {

using namespace std::chrono_literals;

// A body large enough to take a number of reads on its way.
const std::string kLargeBody(3 * 1024 * 1024 + 123, 'x');

// Tests the port by a real connect to loopback, which fails at once when nothing listens there.
// Success shows that the local end listens; it says nothing about whether the far end can be
// reached.
bool portOpen(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

// The pane over the application's real forwarding service, a host on a
// private sshd whose key is trusted and whose login is a stored key, and a
// web server behind it.
class ForwardingPaneLiveTest : public KeySheetFixture {
protected:
    // The rows build on one another: the host names its vault and login I1, and I1 names key K1.
    // The client key is authorized on the server first, and its private half is then read from
    // disk into the key record.
    void SetUp() override {
        KeySheetFixture::SetUp();
        key_ = sshd_.generateClientKey();
        sshd_.authorizeKey(key_);
        database.dbQueue()->write([&](Connection& db) {
            insertRecord(db, vaultRecord("V1"));
            KeyRecord key = keyRecord("K1");
            key.privatePem = readFile(key_.privateKey);
            insertRecord(db, key);
            IdentityRecord login = identityRecord("I1", std::string("K1"));
            login.username = fixtures::defaultLoginUser();
            insertRecord(db, login);
            HostRecord host = hostRecord("H1", "V1");
            host.label = "sshd";
            host.address = "127.0.0.1";
            host.port = sshd_.port();
            host.identityId = "I1";
            insertRecord(db, host);
            // The host key line is "algorithm blob", so for "ssh-ed25519 AAAA" the part before the
            // space is the algorithm and "AAAA" the blob. The fingerprint is taken over the
            // decoded bytes, not over the base64 text.
            const std::string line = sshd_.hostKey().algorithmAndBlob();
            const std::string blob = line.substr(line.find(' ') + 1);
            insertRecord(db, KnownHostRecord{"KH", "127.0.0.1", sshd_.port(), line.substr(0, line.find(' ')),
                                             HostKeyFingerprint::sha256(base64Decode(blob).value()), blob,
                                             "2025-01-01T00:00:00.000Z"});
        });
        service_.setDatabase(database);
    }

    // Stopping is not taken as finished when stopAll returns: the loop turns until the session
    // list is empty, for up to 20 seconds, before the fixture's members are destroyed.
    void TearDown() override {
        service_.stopAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service_.sessions().empty(); }, 20000));
        settle();
    }

    ForwardingRuleRecord localRule(std::string id, std::uint16_t port, bool enabled) const {
        return forwardingRule(std::move(id), "H1", ForwardingType::local, port, "127.0.0.1", web_.port(), enabled);
    }

    // Returns the pane with its first load done, so a test can read rows straight away. The load
    // counter is connected before the pane is shown, or that first load could be missed. The pane
    // must not outlive the fixture, whose members it uses.
    std::unique_ptr<ForwardingViewPane> open() {
        auto pane = std::make_unique<ForwardingViewPane>(database, service_, [this] { ++writeFailures_; }, theme);
        QObject::connect(&pane->model(), &ForwardingView::listsChanged, [this] { ++loads_; });
        pane->model().setPollInterval(50ms);
        pane->resize(760, 300);
        const int before = loads_;
        showActive(*pane);
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(waitFor([&] { return loads_ > before; }));
        return pane;
    }

    static bool waitLong(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

    // curl through the rule off the GUI thread, the pane's loop turning.
    std::string fetchThrough(std::uint16_t port) {
        // curl blocks until the whole body has come, so it runs on its own thread while this one
        // keeps serving events. The port is captured by value.
        auto fetched = std::async(std::launch::async, [port] {
            return curlBody("http://127.0.0.1:" + std::to_string(port) + "/");
        });
        // A zero wait asks whether the result is ready without blocking. After a timeout the
        // expectation fails, and get() then still blocks until curl ends.
        EXPECT_TRUE(waitLong([&] { return fetched.wait_for(0s) == std::future_status::ready; }));
        return fetched.get();
    }

    // Members are destroyed in reverse order, so the service goes before the web server and the
    // sshd its forwards lead to.
    fixtures::SshdFixture sshd_;
    fixtures::KeyPair key_;
    testing::HttpResponder web_{AF_INET, kLargeBody};
    ForwardingService service_;
    int writeFailures_ = 0;
    int loads_ = 0;
};

TEST_F(ForwardingPaneLiveTest, TheDotFollowsTheForwardAndTheCountersMoveWhileCurlRuns) {
    const std::uint16_t port = fixtures::findFreeLoopbackPort();
    insert(localRule("R1", port, false));
    auto pane = open();
    ASSERT_EQ(pane->headers().size(), 1u);
    ForwardingSectionHeader* header = pane->headers()[0];
    ForwardingRuleRow* row = pane->row("R1");
    EXPECT_FALSE(header->connectedShown());
    EXPECT_TRUE(row->countersLabel()->isHidden());

    // Switched on: the forward comes up, the dot turns connected and the
    // rule's counters appear.
    QTest::mouseClick(row->enabledSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitLong([&] { return header->connectedShown(); }));
    EXPECT_EQ(header->dotColor(), theme.palette().connected);
    EXPECT_TRUE(row->enabledSwitch()->isOn());
    // Waited for apart from the dot, because counters reach the row through the model's polling.
    ASSERT_TRUE(waitLong([&] { return !row->countersLabel()->isHidden(); }));

    // curl through it: the bytes down pass the body's size.
    EXPECT_EQ(fetchThrough(port).size(), kLargeBody.size());
    // The body is 3 * 1024 * 1024 + 123 = 3145851 bytes, the least that must have come down; the
    // request accounts for the bytes up. The lookup uses find because a rule without counters has
    // no entry.
    const auto moved = [&] {
        const auto found = pane->model().counters().find("R1");
        return found != pane->model().counters().end() &&
               found->second.bytesDown >= static_cast<std::int64_t>(kLargeBody.size()) &&
               found->second.bytesUp > 0;
    };
    ASSERT_TRUE(waitLong(moved));
    EXPECT_EQ(row->countersLabel()->text(), forwardingCounterText(pane->model().counters().at("R1")));
    EXPECT_TRUE(row->countersLabel()->text().contains(QStringLiteral("MB")));

    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        // Rows are fetched again on each pass, so a theme change that rebuilds them leaves no
        // stale pointer. The picture is taken once counters show, so that it includes them.
        ASSERT_TRUE(waitLong([&] { return !pane->rows().empty() && !pane->rows()[0]->countersLabel()->isHidden(); }));
        settle();
        const QImage image = pane->grab().toImage();
        EXPECT_FALSE(singleColour(image));
        EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("forwarding-pane-live"), id)));
    }
    header = pane->headers()[0];

    // The connection cut: the dot goes idle.
    sshd_.stop();
    // The header is looked up on every pass, as a reload while waiting may replace it.
    ASSERT_TRUE(waitLong([&] { return !pane->headers()[0]->connectedShown(); }));
    EXPECT_EQ(pane->headers()[0]->dotColor(), theme.palette().idleDot);
    EXPECT_EQ(writeFailures_, 0);
}

TEST_F(ForwardingPaneLiveTest, SavesDeletesAndTheSwitchOpenAndCloseThePort) {
    const std::uint16_t port = fixtures::findFreeLoopbackPort();
    auto pane = open();
    ASSERT_TRUE(pane->addButton()->isEnabled());

    // A new rule, switched on in the editor: its port opens.
    QTest::mouseClick(pane->addButton(), Qt::LeftButton);
    ForwardingRuleEditor* editor = pane->editor();
    ASSERT_NE(editor, nullptr);
    // The form is filled by keystrokes, so the fields' own input handling is tested along with the
    // save.
    editor->bindPortField()->setFocus();
    QTest::keyClicks(editor->bindPortField(), QString::number(port));
    editor->destinationField()->setFocus();
    QTest::keyClicks(editor->destinationField(), "127.0.0.1");
    editor->destinationPortField()->setFocus();
    QTest::keyClicks(editor->destinationPortField(), QString::number(web_.port()));
    editor->enabledBox()->setChecked(true);
    QTest::keyClick(editor->destinationPortField(), Qt::Key_Return);
    // Return in a field has saved the form. The row and the port are both awaited, since the
    // stored rule can show before its forward listens.
    ASSERT_TRUE(waitLong([&] { return pane->rows().size() == 1 && portOpen(port); }));
    EXPECT_EQ(fetchThrough(port).size(), kLargeBody.size());
    // The id was made when the editor opened, so it is read from the row. From here the row is
    // found by id, not by a kept pointer.
    const std::string id = pane->rows()[0]->rule().id;

    // Switched off: it closes; on again: it opens.
    QTest::mouseClick(pane->row(id)->enabledSwitch(), Qt::LeftButton);
    // The switch and the port must agree in the same pass; either alone could change first.
    ASSERT_TRUE(waitLong([&] { return !pane->row(id)->enabledSwitch()->isOn() && !portOpen(port); }));
    QTest::mouseClick(pane->row(id)->enabledSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitLong([&] { return pane->row(id)->enabledSwitch()->isOn() && portOpen(port); }));

    // Deleted: it closes.
    QTest::mouseClick(pane->row(id)->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitLong([&] { return pane->rows().empty() && !portOpen(port); }));
    EXPECT_EQ(writeFailures_, 0);
}

}  // namespace
}  // namespace orrindel::test
