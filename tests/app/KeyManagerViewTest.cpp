/*
 * Tests the key list, the sheets and the delete question it opens, and the text helpers behind its
 * wording. The text tests pass literal records straight to the helpers, while the view tests run a
 * KeyManagerView on the fixture's database. The view reports its loads through a callback that
 * raises a counter, so a test notes the count, acts, and waits for it to grow before it trusts the
 * rows. File reads and the key form's check sit in keyQueue until a test runs them. Sheets and the
 * alert are reached through the view, which gives null while none is open.
 */
#include "KeySheetTestSupport.hpp"

#include <app/hosts-keys/GenerateKeySheet.hpp>
#include <app/hosts-keys/KeyFormSheet.hpp>
#include <app/hosts-keys/KeyManagerView.hpp>
#include <app/ui/Palette.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orrindel::test {
namespace {

// The private part is just the text "pem", which is enough for listing and deleting. A test that
// saves through the key form needs a real key instead.
KeyRecord key(std::string id, std::string name, std::string publicLine = "ssh-ed25519 AAAA",
              KeyType type = KeyType::ed25519) {
    return KeyRecord{std::move(id), std::move(name), type, "pem", std::move(publicLine), std::nullopt,
                     PassphrasePolicy::none, std::nullopt, "", ""};
}

// An empty keyId makes a login that refers to no key. The method can be set apart from it, because
// a password login that still refers to a key counts as using that key.
IdentityRecord login(std::string id, std::string label, std::optional<std::string> keyId,
                     AuthMethod method = AuthMethod::key) {
    return IdentityRecord{std::move(id), std::move(label), "user", method, std::move(keyId), std::nullopt, "", ""};
}

// Places the host in vault "V", so a test that stores the host inserts that vault first. A host
// without an identityId never counts towards a key's use.
HostRecord hostUsing(std::string id, std::optional<std::string> identityId) {
    HostRecord host = hostRecord(std::move(id), "V");
    host.identityId = std::move(identityId);
    return host;
}

TEST(KeyManagerTextTest, TheFingerprintLineNeedsAStrictBase64SecondField) {
    const std::string blob = "AAAAC3NzaC1lZDI1NTE5AAAAIGJ1bmNoIG9mIGJ5dGVzIHRoYXQgYXJlIGEga2V5IQ==";
    // Computed from the decoded bytes of the blob, so the cases below are about which part of the
    // line gets hashed and not about a fixed digest.
    const QString fingerprint = QString::fromStdString(HostKeyFingerprint::sha256(base64Decode(blob).value()));
    struct Case {
        std::string line;
        QString shown;
    };
    // A dash stands for a line without a usable second field. "AAAA=" has five characters, which
    // strict base64 refuses because its length is no multiple of four. Leading and repeated spaces
    // are skipped and a third field is ignored, but a tab does not separate fields, so the last
    // line counts as a single field.
    for (const Case& c : {Case{"", "\u2014"}, Case{"ssh-ed25519", "\u2014"}, Case{"   ssh-ed25519   ", "\u2014"},
                          Case{"ssh-ed25519 not*base64", "\u2014"}, Case{"ssh-ed25519 AAAA=", "\u2014"},
                          Case{"ssh-ed25519 " + blob, fingerprint},
                          Case{"  ssh-ed25519    " + blob + "  a comment", fingerprint},
                          Case{"ssh-ed25519\t" + blob, "\u2014"}}) {
        EXPECT_EQ(keyFingerprintLine(c.line), c.shown) << c.line;
    }
}

TEST(KeyManagerTextTest, TheDeleteWarningCountsLoginsAndTheirHosts) {
    // Key K is used by I1 and I3. Through I1 come H1 and H4, through I3 comes H2, which makes 2
    // identities and 3 hosts. H3 logs in with another key's login and H5 has none, so neither is
    // counted.
    const KeyRecord work = key("K", "work");
    const std::vector<IdentityRecord> logins{login("I1", "alice", "K"), login("I2", "other", "X"),
                                             login("I3", "bob", "K", AuthMethod::password),
                                             login("I4", "nobody", std::nullopt)};
    const std::vector<HostRecord> hosts{hostUsing("H1", "I1"), hostUsing("H2", "I3"), hostUsing("H3", "I2"),
                                        hostUsing("H4", "I1"), hostUsing("H5", std::nullopt)};
    struct Case {
        const char* name;
        std::vector<IdentityRecord> logins;
        std::vector<HostRecord> hosts;
        QString text;
    };
    // The same in each warning; only the counts, the names and the singular or plural forms before
    // it change.
    const QString tail =
        ". Deleting it breaks key login for them until you pick another key or switch login method.";
    const Case cases[] = {
        {"the sample: two logins through three hosts", logins, hosts,
         "\u201Cwork\u201D is used by 2 identities (alice, bob) and 3 hosts" + tail},
        {"one login, no host", {login("I1", "alice", "K")}, {}, "\u201Cwork\u201D is used by 1 identity (alice)" + tail},
        {"two logins, one host", {login("I1", "alice", "K"), login("I3", "bob", "K", AuthMethod::password)},
         {hostUsing("H1", "I3")}, "\u201Cwork\u201D is used by 2 identities (alice, bob) and 1 host" + tail},
        {"no login", {login("I2", "other", "X")}, hosts, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyDeleteImpact impact = keyDeleteImpact(work, c.logins, c.hosts);
        EXPECT_EQ(impact.text, c.text);
        // An empty text and an empty identity list must go together, so a caller may test either
        // one to learn that the key is unused.
        EXPECT_EQ(impact.identities.empty(), c.text.isEmpty());
    }
    // Used when the logins could not be read, so it names no counts and says only that deleting
    // may break something.
    EXPECT_EQ(keyUsageUnknownText(work),
              "Couldn't check which logins use \u201Cwork\u201D. Deleting it may break key login for them.");
}

class KeyManagerViewTest : public KeySheetFixture {
protected:
    // Returns after the first load, so rows can be read at once. The wait looks for a count above
    // zero, so a second view opened in the same test would not be waited for.
    std::unique_ptr<KeyManagerView> open() {
        auto view = std::make_unique<KeyManagerView>(database, [this] { ++changes; }, theme, services());
        view->resize(700, 400);
        showActive(*view);
        EXPECT_TRUE(waitFor([&] { return changes > 0; }));
        return view;
    }

    // Waits for the reload that follows a change.
    bool reloaded(int before) { return waitFor([&] { return changes > before; }); }

    // Keeps the order of the rows, so a comparison also checks the order of the list.
    std::vector<std::string> listedIds(const KeyManagerView& view) const {
        std::vector<std::string> ids;
        for (KeyRow* row : view.rows()) ids.push_back(row->key().id);
        return ids;
    }

    // Loads reported so far. It only grows, which lets a test compare it with an earlier reading.
    int changes = 0;
};

TEST_F(KeyManagerViewTest, AnEmptyOrUnreadableStoreShowsTheEmptyStateAndStillReportsTheLoad) {
    auto view = open();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(view->emptyState()->isHidden());
    EXPECT_TRUE(view->list()->isHidden());
    EXPECT_EQ(view->emptyState()->textLabel()->text(),
              "No keys yet. Import an OpenSSH private key to authenticate with.");
    EXPECT_EQ(view->generateButton()->text(), "Generate\u2026");
    EXPECT_EQ(view->chooseFileButton()->text(), "Choose File\u2026");
    EXPECT_EQ(view->newKeyButton()->text(), "New Key\u2026");
    EXPECT_TRUE(view->chooseFileButton()->toolTip().contains("Pick a private-key file (defaults to ~/.ssh)"));

    insert(key("K1", "work"));
    // Raw SQL puts in a type that cannot be read back as a KeyRecord. The load then fails as a
    // whole: the valid K1 is not listed either, yet the callback still runs.
    sql("INSERT INTO key (id, name, type, private_pem, public_line, passphrase_policy, created_at, updated_at) "
        "VALUES ('BAD', 'broken', 'dsa', '', '', 'none', '', '')");
    view->load();
    // The count was found to be 1 above, so this waits for the second load.
    ASSERT_TRUE(reloaded(1));
    EXPECT_TRUE(view->keys().empty());
    EXPECT_FALSE(view->emptyState()->isHidden());
}

TEST_F(KeyManagerViewTest, ListsEveryKeyWithItsFingerprintAndStoredType) {
    const std::string blob = "AAAAC3NzaC1lZDI1NTE5AAAAIGJ1bmNoIG9mIGJ5dGVzIHRoYXQgYXJlIGEga2V5IQ==";
    // The angle brackets would be taken for markup in a rich text label; the plain text format
    // checked below keeps the name as typed.
    insert(key("K1", "work <laptop>", "ssh-ed25519 " + blob + " me@host"));
    // No public line at all: the badge must still read rsa-4096, since it comes from the stored
    // type, and the fingerprint shows the dash.
    insert(key("K2", "legacy", "", KeyType::rsa4096));
    insert(key("K3", "p521", "ecdsa-sha2-nistp521", KeyType::ecdsaP521));
    auto view = open();
    const std::vector<KeyRecord> stored = all<KeyRecord>();
    // An ASSERT, because the loop below indexes rows by position and must not run past a shorter
    // list.
    ASSERT_EQ(view->rows().size(), 3u);
    EXPECT_TRUE(view->emptyState()->isHidden());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const KeyRow* row = view->rows()[i];
        EXPECT_EQ(row->key().id, stored[i].id);  // the store's order
        EXPECT_EQ(row->nameLabel()->text().toStdString(), stored[i].name);
        EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(row->fingerprintLabel()->text(), keyFingerprintLine(stored[i].publicLine));
        EXPECT_EQ(row->editButton()->toolTip().contains("Edit key"), true);
        EXPECT_EQ(row->deleteButton()->toolTip().contains("Delete key"), true);
    }
    const auto rowOf = [&](const std::string& id) {
        for (KeyRow* row : view->rows()) {
            if (row->key().id == id) return row;
        }
        // The cast gives both return statements the same type, which a lambda with a deduced
        // return type requires. Null means that no row has this id.
        return static_cast<KeyRow*>(nullptr);
    };
    EXPECT_TRUE(rowOf("K1")->fingerprintLabel()->text().startsWith("SHA256:"));
    EXPECT_EQ(rowOf("K2")->badge()->text(), "rsa-4096");
    EXPECT_EQ(rowOf("K2")->fingerprintLabel()->text(), "\u2014");
    EXPECT_EQ(rowOf("K3")->badge()->text(), "ecdsa-p521");
}

TEST_F(KeyManagerViewTest, AKeyNoLoginUsesIsDeletedWithoutAsking) {
    insert(key("K1", "spare"));
    insert(key("K2", "kept"));
    // The login refers to K2, so the store does hold logins while K1 remains unused. What counts
    // is a login for the key being deleted, not whether there are any logins.
    insert(login("I1", "other", "K2"));
    auto view = open();
    // A row has to hold the focus before the deletion, or there would be nothing to hand on to its
    // neighbour.
    view->rows()[0]->setFocus();
    const int before = changes;
    view->requestDelete(all<KeyRecord>().front());
    ASSERT_TRUE(reloaded(before));
    EXPECT_EQ(view->deleteAlert(), nullptr);
    ASSERT_EQ(all<KeyRecord>().size(), 1u);
    EXPECT_EQ(listedIds(*view), std::vector<std::string>{all<KeyRecord>().front().id});
    // Deleting a key also leaves a tombstone row that records which kind of entity went away. It
    // has to be there even when no question was asked.
    const auto tombstones = database.dbQueue()->read([](Connection& db) { return fetchAllRecords<TombstoneRecord>(db); });
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_EQ(tombstones[0].entity, "key");
    // The focus moves to the row now in the deleted one's place.
    EXPECT_EQ(QApplication::focusWidget(), view->rows()[0]) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

// A key in use is deleted only once confirmed; its logins are then left
// without a key (the store clears their reference).
TEST_F(KeyManagerViewTest, AKeyInUseIsDeletedOnlyOnceConfirmed) {
    // What others refer to goes in first: the vault and the login before the host, the key before
    // its logins.
    insert(vaultRecord("V"));
    insert(key("K", "work"));
    insert(login("I1", "alice", "K"));
    insert(login("I2", "bob", "K", AuthMethod::password));  // its method does not matter
    insert(hostUsing("H1", "I2"));
    auto view = open();

    // Kept for later, because after Cancel the focus has to be back on this same button.
    QPushButton* trash = view->rows()[0]->deleteButton();
    trash->setFocus(Qt::TabFocusReason);
    QTest::keyClick(trash, Qt::Key_Space);
    // The question comes up only after the logins and hosts have been looked up, so it is waited
    // for and not expected straight after the key press.
    ASSERT_TRUE(waitFor([&] { return view->deleteAlert() != nullptr; }));
    QMessageBox* alert = view->deleteAlert();
    EXPECT_EQ(alert->text(), "Delete this key?");
    EXPECT_EQ(alert->informativeText(),
              "\u201Cwork\u201D is used by 2 identities (alice, bob) and 1 host. Deleting it breaks key login for them "
              "until you pick another key or switch login method.");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->deleteImpact(), alert->informativeText());
    ASSERT_TRUE(view->pendingDelete());
    EXPECT_EQ(view->pendingDelete()->id, "K");

    // Return is Cancel while the keyboard stays on it: the key stays.
    // Cancel keeps the focus through a change of theme, which lays the
    // buttons out again.
    QApplication::setActiveWindow(alert);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // focusWidget returns a plain QWidget, so the label is read as a property, which needs no cast
    // to a button class.
    EXPECT_EQ(QApplication::focusWidget()->property("text").toString(), "Cancel");
    applyApplicationTheme(Palette::daylight());
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->property("text").toString(), "Cancel");
    // A second change of theme, through which Cancel must keep the focus as well: the Return below
    // goes to whatever widget holds it, and on Delete it would remove the key.
    applyApplicationTheme(Palette::midnight());
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->pendingDelete());
    EXPECT_EQ(all<KeyRecord>().size(), 1u);
    // Asks the view and not the application, because a window remembers its focus widget even
    // while another window is active.
    EXPECT_EQ(view->focusWidget(), trash);

    QApplication::setActiveWindow(view.get());
    view->rows()[0]->setFocus(Qt::TabFocusReason);
    // The Delete key on a row is a second way to the same question, so the alert has to appear
    // again after an earlier Cancel.
    QTest::keyClick(view->rows()[0], Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return view->deleteAlert() != nullptr; }));
    QAbstractButton* deleteButton = nullptr;
    for (QAbstractButton* button : view->deleteAlert()->buttons()) {
        if (button->text() == "Delete") deleteButton = button;
    }
    // Stops the test when no button has this label, since the pointer is used just below.
    ASSERT_NE(deleteButton, nullptr);
    const int before = changes;
    // Return on Delete, once the keyboard was moved there, deletes.
    QApplication::setActiveWindow(view->deleteAlert());
    deleteButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(deleteButton, Qt::Key_Return);
    ASSERT_TRUE(reloaded(before));
    EXPECT_TRUE(all<KeyRecord>().empty());
    EXPECT_TRUE(view->rows().empty());
    // The logins themselves survive the deletion; only their reference to the key is cleared.
    for (const IdentityRecord& identity : all<IdentityRecord>()) EXPECT_EQ(identity.keyId, std::nullopt);
    // No row is left to take the focus, so it falls to the New Key button.
    EXPECT_EQ(view->focusWidget(), view->newKeyButton());
}

TEST_F(KeyManagerViewTest, LoginsThatCannotBeReadStillLeadToTheQuestion) {
    insert(key("K", "work"));
    // The bogus auth_method makes reading the logins fail. A failed lookup must not pass for "no
    // login uses it", which would delete the key without asking.
    sql("INSERT INTO identity (id, label, username, auth_method, created_at, updated_at) "
        "VALUES ('I', 'x', 'u', 'bogus', '', '')");
    auto view = open();
    view->requestDelete(view->keys().front());
    ASSERT_TRUE(waitFor([&] { return view->deleteAlert() != nullptr; }));
    EXPECT_EQ(view->deleteAlert()->informativeText(),
              "Couldn't check which logins use \u201Cwork\u201D. Deleting it may break key login for them.");
    // Closing the alert this way has the effect of Cancel: after events have settled the key is
    // still stored.
    view->deleteAlert()->reject();
    settle();
    EXPECT_EQ(all<KeyRecord>().size(), 1u);
}

TEST_F(KeyManagerViewTest, AChosenFileOpensTheKeyFormNamedAfterIt) {
    const fixtures::TempDir folder("orrindel-key-files-");
    const std::string text = keygenKey({"ed25519-plain", {"-t", "ed25519"}, false}).text;
    writeFile(folder / "work.key", text);
    // E9 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence that the following
    // "t" cannot continue, so the file is not valid text.
    writeFile(folder / "latin1", "\xE9t\xE9\n");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    auto view = open();

    picker->next.reset();  // cancelled
    view->chooseFileButton()->click();
    // Cancelling queues no read. The picker was still shown once, which is why its title is on
    // record.
    EXPECT_EQ(keyQueue->pending(), 0u);
    EXPECT_EQ(picker->titles, QStringList{"Choose a private-key file"});

    // Invalid text, a FIFO and a path that was never created: none of them may open a form, not
    // even an empty one.
    for (const char* unreadable : {"latin1", "pipe", "missing"}) {
        picker->next = folder / unreadable;
        view->pickKeyFile();
        keyQueue->runAll();
        EXPECT_EQ(view->keyForm(), nullptr) << unreadable;
    }

    picker->next = folder / "work.key";
    view->pickKeyFile();
    keyQueue->runAll();
    ASSERT_NE(view->keyForm(), nullptr);
    // The label is the whole file name, extension included.
    EXPECT_EQ(view->keyForm()->labelField()->text(), "work.key");
    EXPECT_EQ(view->keyForm()->pemField()->text().toStdString(), text);
    EXPECT_TRUE(view->keyForm()->saveButton()->isEnabled());

    // Saving it lists it.
    const int before = changes;
    view->keyForm()->saveButton()->click();
    // A second run of the queue: the first one read the file, this one does the check that Save
    // started. The write and the reload follow from it.
    keyQueue->runAll();
    ASSERT_TRUE(reloaded(before));
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(view->rows()[0]->key().name, "work.key");
    EXPECT_TRUE(waitFor([&] { return view->keyForm() == nullptr; }));
}

TEST_F(KeyManagerViewTest, TheButtonsRowsAndKeysOpenTheirSheets) {
    insert(key("K", "work"));
    auto view = open();

    // The second round shows that text typed into a rejected form does not come back in the next
    // one.
    for (int round = 0; round < 2; ++round) {
        view->newKeyButton()->click();
        ASSERT_NE(view->keyForm(), nullptr);
        EXPECT_EQ(view->keyForm()->titleLabel()->text(), "New key");
        EXPECT_TRUE(view->keyForm()->labelField()->text().isEmpty());
        EXPECT_TRUE(view->keyForm()->pemField()->text().isEmpty());
        view->keyForm()->labelField()->setText("typed");
        view->keyForm()->reject();
        EXPECT_TRUE(waitFor([&] { return view->keyForm() == nullptr; }));
    }

    QTest::mouseDClick(view->rows()[0], Qt::LeftButton, {}, QPoint(view->rows()[0]->width() / 2, 4));
    ASSERT_NE(view->keyForm(), nullptr);
    EXPECT_EQ(view->keyForm()->titleLabel()->text(), "Edit key");
    EXPECT_EQ(view->keyForm()->labelField()->text(), "work");
    view->keyForm()->reject();
    // Waiting for null matters before the next step: otherwise the old form could satisfy the
    // following ASSERT_NE without a new one having opened.
    ASSERT_TRUE(waitFor([&] { return view->keyForm() == nullptr; }));

    QTest::keyClick(view->rows()[0], Qt::Key_Return);
    ASSERT_NE(view->keyForm(), nullptr);
    EXPECT_EQ(view->keyForm()->titleLabel()->text(), "Edit key");
    view->keyForm()->reject();
    ASSERT_TRUE(waitFor([&] { return view->keyForm() == nullptr; }));
    view->rows()[0]->editButton()->click();
    ASSERT_NE(view->keyForm(), nullptr);
    view->keyForm()->reject();
    ASSERT_TRUE(waitFor([&] { return view->keyForm() == nullptr; }));

    // The row's menu, opened from the keyboard, offers Edit… then Delete.
    QStringList offered;
    // Scheduled before the key press, because the open menu runs its own event loop and keyClick
    // returns only once the menu is closed. The timer fires inside that loop, notes the entries
    // and picks one.
    QTimer::singleShot(0, [&offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu open the list stays empty, and the comparison below reports it.
        if (menu == nullptr) return;
        for (QAction* action : menu->actions()) offered << action->text();
        // The first entry is Edit, so Return both closes the menu and opens the form checked
        // afterwards.
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    view->rows()[0]->setFocus();
    // Shift+F10 is the usual keyboard shortcut for a context menu; it goes to the focused row.
    QTest::keyClick(view->rows()[0], Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(offered, (QStringList{"Edit\u2026", "Delete"}));
    ASSERT_NE(view->keyForm(), nullptr);
    EXPECT_EQ(view->keyForm()->titleLabel()->text(), "Edit key");
    view->keyForm()->reject();
    ASSERT_TRUE(waitFor([&] { return view->keyForm() == nullptr; }));

    view->generateButton()->click();
    ASSERT_NE(view->generateSheet(), nullptr);
    view->generateSheet()->nameField()->setText("fresh");
    // Noted before the key is generated, so the reload awaited is the one its saving causes. The
    // new key then joins "work", which makes two rows.
    const int before = changes;
    view->generateSheet()->generateKey();
    ASSERT_TRUE(reloaded(before));
    EXPECT_EQ(view->rows().size(), 2u);
}

}  // namespace
}  // namespace orrindel::test
