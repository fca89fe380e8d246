/*
 * Tests the pane that lists the host keys a vault has stored and lets the user forget them.
 * Records come from the repository, from raw SQL or from a connect to a local sshd, and the pane
 * is then compared with what the store itself returns. Forgetting works in the background, so the
 * tests note the count of finished loads, act, and wait for the count to grow before they look at
 * the rows. The last test closes the circle: connect, forget, and connect again to see the
 * question come back.
 */
#include "KeySheetTestSupport.hpp"

#include <app/hosts-keys/KnownHostsView.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/VaultStoreKnownHostStore.hpp>
#include <VaultCore/Uuid.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace orrindel::test {
namespace {

using namespace std::chrono_literals;

// Leaves the first-seen time empty and gives every record the same public key, as the tests tell
// records apart by the other fields.
KnownHostRecord knownHost(std::string id, std::string hostname, std::int64_t port, std::string keyType,
                          std::string fingerprint) {
    return KnownHostRecord{std::move(id), std::move(hostname), port, std::move(keyType), std::move(fingerprint),
                           "AAAA", ""};
}

// The port is written as bare digits, so 2222 does not become 2,222 under a locale that groups. An
// IPv6 address gets no brackets, and markup in a name comes through unescaped, so whatever shows
// the title has to treat it as plain text.
TEST(KnownHostTitleTest, IsTheHostAsStoredAndThePortWithoutGrouping) {
    EXPECT_EQ(knownHostTitle(knownHost("1", "example.org", 22, "k", "f")), "example.org:22");
    EXPECT_EQ(knownHostTitle(knownHost("1", "example.org", 2222, "k", "f")), "example.org:2222");
    EXPECT_EQ(knownHostTitle(knownHost("1", "::1", 22, "k", "f")), "::1:22");
    EXPECT_EQ(knownHostTitle(knownHost("1", "<b>web</b>", 65535, "k", "f")), "<b>web</b>:65535");
}

class KnownHostsViewTest : public KeySheetFixture {
protected:
    // The signal is connected before the widget is shown, so a load that ends during the show is
    // counted. The wait asks for a first load, which fits one call per test; on a second call the
    // count would already be above 0.
    std::unique_ptr<KnownHostsView> open() {
        auto view = std::make_unique<KnownHostsView>(database, theme);
        QObject::connect(view.get(), &KnownHostsView::loaded, [this] { ++loads; });
        view->resize(700, 400);
        showActive(*view);
        EXPECT_TRUE(waitFor([&] { return loads > 0; }));
        return view;
    }

    // The marks left in the store for deleted records.
    std::vector<TombstoneRecord> tombstones() {
        return database.dbQueue()->read([](Connection& db) { return fetchAllRecords<TombstoneRecord>(db); });
    }

    // Counts finished loads, not rows. Take its value before the action: read afterwards, it might
    // already include the reload, and the wait would run out.
    int loads = 0;
};

TEST_F(KnownHostsViewTest, ListsEveryStoredHostKeyAndForgetsOneWithoutAsking) {
    const auto repository = database.knownHosts();
    const KnownHostRecord records[] = {
        knownHost("A", "web", 22, "ssh-ed25519", "SHA256:one"),
        knownHost("B", "web", 22, "ecdsa-sha2-nistp256", "SHA256:two"),
        knownHost("C", "web", 2222, "ssh-ed25519", "SHA256:three"),
        knownHost("D", "::1", 22, "ssh-ed25519", "SHA256:four"),
    };
    for (const KnownHostRecord& record : records) {
        // Waits for each insert, and get rethrows a failure here, where it is easy to place.
        repository.insert(record, asio::use_future).get();
    }
    auto view = open();
    // Read through the store rather than taken from the array above, because the pane promises the
    // store's order, which need not be the order of insertion.
    const std::vector<KnownHostRecord> stored = all<KnownHostRecord>();
    ASSERT_EQ(view->rows().size(), 4u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        const KnownHostRow* row = view->rows()[i];
        EXPECT_EQ(row->host().id, stored[i].id);  // the store's order
        EXPECT_EQ(row->titleLabel()->text(), knownHostTitle(stored[i]));
        EXPECT_EQ(row->titleLabel()->textInteractionFlags() & Qt::TextSelectableByMouse, 0);
        EXPECT_EQ(row->fingerprintLabel()->text().toStdString(), stored[i].fingerprint);
        EXPECT_TRUE(row->fingerprintLabel()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        EXPECT_EQ(row->keyTypeCapsule()->text().toStdString(), stored[i].keyType);
        EXPECT_TRUE(row->forgetButton()->toolTip().contains("Forget this host key"));
    }

    // Forgetting leaves the tombstone; the row goes with the reload; the
    // focus stays on a forget button.
    view->rows()[1]->forgetButton()->setFocus(Qt::TabFocusReason);
    // Copied, since the row it comes from goes away with the reload.
    const std::string forgotten = view->rows()[1]->host().id;
    const int before = loads;
    QTest::keyClick(view->rows()[1]->forgetButton(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return loads > before; }));
    ASSERT_EQ(view->rows().size(), 3u);
    for (const KnownHostRow* row : view->rows()) EXPECT_NE(row->host().id, forgotten);
    ASSERT_EQ(tombstones().size(), 1u);
    EXPECT_EQ(tombstones()[0].entity, "known_host");
    EXPECT_EQ(tombstones()[0].id, forgotten);
    // Of four rows the second was forgotten, so index 1 now holds the former third row: the focus
    // goes to the row that moved up.
    EXPECT_EQ(QApplication::focusWidget(), view->rows()[1]->forgetButton());

    // Waiting inside the loop makes front() a host that is still stored on each turn, with 3, 2
    // and then 1 left.
    for (int left = 3; left > 0; --left) {
        const int loaded = loads;
        view->forget(view->hosts().front());
        ASSERT_TRUE(waitFor([&] { return loads > loaded; }));
    }
    EXPECT_TRUE(view->rows().empty());
    EXPECT_FALSE(view->emptyState()->isHidden());
    EXPECT_TRUE(view->list()->isHidden());
    EXPECT_EQ(view->emptyState()->textLabel()->text(),
              "No trusted host keys yet. They're recorded the first time you connect.");
}

// One row that cannot be read empties the whole list: host A is sound, yet it is not shown either.
TEST_F(KnownHostsViewTest, AnUnreadableStoreShowsTheEmptyState) {
    insert(knownHost("A", "web", 22, "ssh-ed25519", "SHA256:one"));
    // SQLite keeps text that is no number as text in an integer column, so the row is stored and
    // the trouble comes up only on reading.
    sql("INSERT INTO known_host (id, hostname, port, fingerprint, key_type, public_key, first_seen) "
        "VALUES ('BAD', 'web', 'not a port', 'f', 'k', 'p', '')");
    auto view = open();
    EXPECT_TRUE(view->hosts().empty());
    EXPECT_FALSE(view->emptyState()->isHidden());
}

// The pane shows what a real connect recorded, and forgetting it makes the
// next connect ask again.
TEST_F(KnownHostsViewTest, AForgottenHostKeyIsAskedAboutAgainOnTheNextConnect) {
    fixtures::SshdFixture sshd;
    const fixtures::KeyPair client = sshd.generateClientKey();
    sshd.authorizeKey(client);
    EventLoopGroup group(2);
    auto store = std::make_shared<VaultStoreKnownHostStore>(database.knownHosts());
    // Each call makes a new session and verifier over the same store, so the second connect knows
    // just what the store still holds. The connect starts at once; its outcome, or its exception,
    // waits in the future.
    const auto connect = [&](std::shared_ptr<HostKeyPrompt> prompt) {
        auto session = SSHSession::create(
            ConnectionSpec{"127.0.0.1", sshd.port(), fixtures::defaultLoginUser(),
                           testing::keyCredential(client.privateKey), 80, 24},
            HostKeyVerifier(store, std::move(prompt), [] { return newUuidText(); }), group, nullptr, {});
        auto connected = asio::co_spawn(group.executor(), session->connect(), asio::use_future);
        return std::make_pair(session, std::move(connected));
    };

    // This prompt says yes to the unknown key, which is what gets it recorded.
    auto [first, connected] = connect(std::make_shared<testing::AnsweringPrompt>(true));
    ASSERT_NO_THROW(connected.get()) << sshd.logText();
    asio::co_spawn(group.executor(), first->disconnect(), asio::use_future).get();

    auto view = open();
    ASSERT_EQ(view->rows().size(), 1u);
    const KnownHostRow* row = view->rows()[0];
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("127.0.0.1:%1").arg(sshd.port()));
    // ssh-keygen -l prints the key length, the fingerprint and then the comment, so the second
    // field is an independent value to compare with.
    EXPECT_EQ(row->fingerprintLabel()->text().toStdString(),
              secondField(runKeygen({"-l", "-f", sshd.hostKey().publicKey.string()})));
    EXPECT_EQ(row->keyTypeCapsule()->text(), "ssh-ed25519");

    const std::string id = row->host().id;
    const int before = loads;
    view->rows()[0]->forgetButton()->click();
    ASSERT_TRUE(waitFor([&] { return loads > before; }));
    EXPECT_TRUE(view->rows().empty());
    ASSERT_EQ(tombstones().size(), 1u);
    EXPECT_EQ(tombstones()[0].entity, "known_host");
    EXPECT_EQ(tombstones()[0].id, id);

    // This prompt keeps its answer back, so the connect stays at the question while the test
    // looks. Being asked at all shows that the stored key is gone.
    auto held = std::make_shared<testing::HeldPrompt>();
    auto [second, asking] = connect(held);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!held->asked() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(held->asked());
    // The answer has to come before get, which would otherwise wait on a connect that is itself
    // waiting. A refusal ends the connect with an exception.
    EXPECT_TRUE(held->answer(false));
    EXPECT_THROW(asking.get(), std::exception);
}

}  // namespace
}  // namespace orrindel::test
