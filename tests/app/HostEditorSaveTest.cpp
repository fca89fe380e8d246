/*
 * Tests what saving in the host editor writes to the vault: the host, its login, its forwarding
 * rules and the tombstones of deleted rows. Most tests seed rows, open a model on lists read from
 * the store, edit its fields, save, wait for the asynchronous write and read the rows back. A
 * hand-driven clock makes every stamp predictable, so a stamp tells whether the save touched a
 * row. Two tests use the whole sheet to cover refused writes and a sheet closed during its save.
 * Rules are not part of the opening lists; they arrive with a reload.
 */
#include "AppTestSupport.hpp"

#include <app/hosts-keys/HostEditorModel.hpp>
#include <app/hosts-keys/HostEditorView.hpp>
#include <app/ui/ThemeManager.hpp>

#include <tests/vault-store/VaultStoreTestSupport.hpp>

#include <vault-format/VaultMerge.hpp>
#include <vault-store/Connection.hpp>
#include <vault-store/exchange/MergeApply.hpp>
#include <vault-store/exchange/StoreSnapshot.hpp>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using Id = std::optional<std::string>;

// The test clock reads t0 until a test advances it by one second to t1. Seeded rows carry the
// older stamp, so a row that still has it was not written by the save.
constexpr const char* t0 = "2025-01-02T09:05:03.007Z";
constexpr const char* t1 = "2025-01-02T09:05:04.007Z";
constexpr const char* earlier = "2020-01-01T00:00:00.000Z";

ForwardingRuleRecord rule(std::string id, std::string hostId, std::int64_t bindPort) {
    // Gets the old stamps even when it stands for a new rule, so a test can see that the save puts
    // its own time on it.
    ForwardingRuleRecord record = ruleRecord(std::move(id), std::move(hostId));
    record.bindPort = bindPort;
    record.createdAt = earlier;
    record.updatedAt = earlier;
    return record;
}

IdentityRecord passwordLogin(std::string id) {
    // The label deliberately doesn't match the example.org address of the seeded hosts: a login
    // that the save rewrites shows it by its new label, even if the username stays old.
    return IdentityRecord{std::move(id), "old@host", "old", AuthMethod::password, std::nullopt, "old-pw",
                          earlier,       earlier};
}

HostRecord sshHost(std::string id, std::string vaultId, Id identityId, Id groupId) {
    HostRecord host = hostRecord(std::move(id), std::move(vaultId));
    host.identityId = std::move(identityId);
    host.groupId = std::move(groupId);
    // Tags, sort order and commands are given values that differ from what a new host gets: no
    // tags, sort order 0.
    host.tags = {"prod"};
    host.sortOrder = 5;
    host.createdAt = earlier;
    host.updatedAt = earlier;
    // The CR LF is there to show that a save passes the commands through unchanged.
    host.initialCommands = "uptime\r\nwho";
    return host;
}

// A real vault on disk holding two vaults with a group each and a key; the
// editor is opened on lists read from it, as the main window hands them.
class HostEditorSaveTest : public VaultTest {
public:
    void SetUp() override {
        // No host, login or rule is seeded here, so tests can count those from zero.
        put(vaultRecord("V1"));
        put(vaultRecord("V2"));
        put(groupRecord("G1", "V1", std::nullopt));
        put(groupRecord("G2", "V2", std::nullopt));
        put(keyRecord("K1"));
    }

    // Writes through the queue and past the editor, with the stamps the record already has. Tests
    // also use it as the other writer that changes the store while an editor is open.
    template <class R>
    void put(const R& record) {
        queue().write([&](Connection& c) { insertRecord(c, record); });
    }
    template <class R>
    std::vector<R> all() {
        return queue().read([](Connection& c) { return fetchAllRecords<R>(c); });
    }
    // Gives nullopt when no row has this id, which is how tests check for a deletion.
    template <class R>
    std::optional<R> row(const std::string& id) {
        return queue().read([&](Connection& c) { return fetchRecord<R>(c, {id}); });
    }
    void sql(const std::string& statement) {
        queue().write([&](Connection& c) { c.execute(statement); });
    }

    // Every row of every table, sorted: two equal dumps are equal stores.
    std::string dump() {
        return queue().read([](Connection& c) {
            std::vector<std::string> tables;
            // The names come from the schema, so a table added later is compared without a change
            // here. Triggers are not listed, so creating one does not alter the dump.
            c.forEachRow("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
                         [&](const Row& r) { tables.push_back(r.text(0)); });
            std::string out;
            for (const std::string& table : tables) {
                std::vector<std::string> rows;
                c.forEachRow("SELECT * FROM \"" + table + "\"", {}, [&](const Row& r) {
                    std::string line = table;
                    for (int i = 0; i < r.columnCount(); ++i) {
                        // Keeps NULL apart from empty text: a row (H, NULL, '') of a table t
                        // becomes t|H|NULL| with nothing after the last bar.
                        line += r.type(i) == ColumnType::null ? std::string("|NULL") : "|" + r.text(i);
                    }
                    rows.push_back(line);
                });
                // A SELECT without ORDER BY promises no order, so the lines are sorted to make two
                // dumps comparable.
                std::sort(rows.begin(), rows.end());
                for (const auto& line : rows) out += line + "\n";
            }
            return out;
        });
    }

    std::vector<std::string> tombstones() {
        std::vector<std::string> lines;
        // One line per deleted row, such as forwarding_rule|R1|2025-01-02T09:05:04.007Z.
        for (const auto& t : all<TombstoneRecord>()) lines.push_back(t.entity + "|" + t.id + "|" + t.deletedAt);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    HostEditorInputs loaded(Id existingId, Id preferredVault = std::nullopt, Id preferredGroup = std::nullopt) {
        // A snapshot: what the store gains or loses after this call is unknown to the editor until
        // it reloads. The fields are set by position, the existing host being the fifth.
        HostEditorInputs inputs{all<VaultRecord>(), all<HostRecord>(), all<IdentityRecord>(), all<KeyRecord>(),
                                std::nullopt,       preferredVault,    preferredGroup};
        // An id without a row leaves this empty, which is also how an editor for a new host is
        // opened.
        if (existingId) inputs.existing = row<HostRecord>(*existingId);
        return inputs;
    }

    std::unique_ptr<HostEditorModel> editor(HostEditorInputs inputs) {
        // The callback counts into the fixture, so a test can tell how many saves were reported as
        // done.
        return std::make_unique<HostEditorModel>(db(), std::move(inputs), [this] { ++saved; });
    }

    // Presses save and waits until the write has come back.
    void saveAndWait(HostEditorModel& model) {
        // save() has to mark itself as running before it returns; a save turned down at once fails
        // the first check. Both ASSERTs leave only this helper, so the calling test carries on
        // after a failure here.
        model.save();
        ASSERT_TRUE(model.saving());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.saving(); }, 10000));
    }

    // Counts successful saves only: a refused write must leave it alone.
    int saved = 0;
};

TEST_F(HostEditorSaveTest, ANewSshHostWithAnInlinePasswordLoginWritesTheLoginTheHostAndItsRules) {
    struct Case {
        std::string username;
        std::string loginLabel;
    };
    // The login's label is the username, an @ and the address. An empty username gets no
    // substitute, so the second label starts with the @.
    for (const Case& c : {Case{"deploy", "deploy@10.0.0.5"}, Case{"", "@10.0.0.5"}}) {
        SCOPED_TRACE(c.loginLabel);
        // Removes the first round's host. Its rules have to go with it, or the second round would
        // count four rules instead of two. The first login stays, which is why the login is looked
        // up through the host below.
        for (const auto& host : all<HostRecord>()) queue().write([&](Connection& db) { deleteRecord<HostRecord>(db, {host.id}); });
        auto model = editor(loaded(std::nullopt, "V1", "G1"));
        // A new host has its id before it is saved, so the rules can already point to it.
        const std::string hostId = model->subject().recordID;
        model->setLabel("web");
        model->setAddress("10.0.0.5");
        model->setPort("2222");
        model->setUsername(c.username);
        model->setPassword("pw");
        model->setInitialCommands("cd /srv\n");
        // The rules come in with the old stamp, yet must be stored with t0, the time of the save.
        model->setRules({rule("R-A", hostId, 8080), rule("R-B", hostId, 8081)});
        saveAndWait(*model);
        EXPECT_TRUE(model->errorText().isEmpty());

        const auto host = row<HostRecord>(hostId);
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->identityId);
        const auto login = row<IdentityRecord>(*host->identityId);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->label, c.loginLabel);
        EXPECT_EQ(login->username, c.username);
        EXPECT_EQ(login->authMethod, AuthMethod::password);
        EXPECT_EQ(login->password, "pw");
        EXPECT_EQ(login->keyId, std::nullopt);
        EXPECT_EQ(login->createdAt, t0);
        EXPECT_EQ(login->updatedAt, t0);
        EXPECT_EQ(host->vaultId, "V1");
        EXPECT_EQ(host->groupId, "G1");
        EXPECT_EQ(host->label, "web");
        EXPECT_EQ(host->port, 2222);
        EXPECT_EQ(host->connType, ConnType::ssh);
        EXPECT_TRUE(host->tags.empty());
        EXPECT_EQ(host->sortOrder, 0);
        EXPECT_EQ(host->initialCommands, "cd /srv\n");
        EXPECT_EQ(host->createdAt, t0);
        EXPECT_EQ(host->updatedAt, t0);
        const auto rules = all<ForwardingRuleRecord>();
        EXPECT_EQ(rules.size(), 2u);
        for (const auto& stored : rules) {
            EXPECT_EQ(stored.hostId, hostId);
            EXPECT_EQ(stored.createdAt, t0);
        }
    }
    // One report for each round.
    EXPECT_EQ(saved, 2);
}

TEST_F(HostEditorSaveTest, TheLoginStepFollowsTheModeTheMethodAndWhoOwnsTheLogin) {
    struct Case {
        const char* name;
        std::function<void(HostEditorModel&)> edit;
        bool ownLoginKept;        // L-OWN as it was
        bool ownLoginRewritten;   // L-OWN updated in place
        bool newLogin;            // one login more than before
        Id hostLogin;             // the host's identityId when not a new login
        std::vector<std::string> tombstones;
    };
    // A login that only this host uses is rewritten in place, or deleted with a tombstone when the
    // host is to ask each time. It is kept when the host moves to a saved login or to telnet,
    // although the host then no longer refers to it.
    const Case cases[] = {
        {"own login updated in place",
         [](HostEditorModel& m) { m.setUsername("new"); }, false, true, false, "L-OWN", {}},
        {"own login to ask each time",
         [](HostEditorModel& m) { m.setMethod(AuthMethod::prompt); }, false, false, false, std::nullopt,
         {std::string("identity|L-OWN|") + t1}},
        {"own login to a saved login",
         [](HostEditorModel& m) {
             m.setAuthMode(AuthMode::saved);
             m.setIdentityID("L-SHARED");
         },
         true, false, false, "L-SHARED", {}},
        {"own login, kind telnet",
         [](HostEditorModel& m) { m.setConnType(ConnType::telnet); }, true, false, false, std::nullopt, {}},
        {"own login to a key login",
         [](HostEditorModel& m) {
             m.setMethod(AuthMethod::key);
             m.setAuthKeyID("K1");
         },
         false, true, false, "L-OWN", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a vault of its own, because all of them change the same rows.
        fixtures::TempDir folder;
        VaultDatabase database(folder / "vault.db", testKey(), clock_.clock());
        DatabaseQueue& q = *database.dbQueue();
        // The case before moved the shared clock on by a second. Setting it back makes every case
        // save at t1.
        clock_.set(referenceTime());
        q.write([&](Connection& db) {
            insertRecord(db, vaultRecord("V1"));
            insertRecord(db, keyRecord("K1"));
            insertRecord(db, passwordLogin("L-OWN"));
            insertRecord(db, passwordLogin("L-SHARED"));
            // H is the sole user of L-OWN, which makes that login its own. L-SHARED has two other
            // hosts and so belongs to none.
            insertRecord(db, sshHost("H", "V1", "L-OWN", std::nullopt));
            insertRecord(db, sshHost("S1", "V1", "L-SHARED", std::nullopt));
            insertRecord(db, sshHost("S2", "V1", "L-SHARED", std::nullopt));
        });
        // Generic, so that one helper returns whatever type the given fetch yields.
        const auto read = [&](auto fetch) { return q.read(fetch); };
        HostEditorInputs inputs{read([](Connection& db) { return fetchAllRecords<VaultRecord>(db); }),
                                read([](Connection& db) { return fetchAllRecords<HostRecord>(db); }),
                                read([](Connection& db) { return fetchAllRecords<IdentityRecord>(db); }),
                                read([](Connection& db) { return fetchAllRecords<KeyRecord>(db); }),
                                read([](Connection& db) { return fetchRecord<HostRecord>(db, {"H"}); }),
                                std::nullopt,
                                std::nullopt};
        int calls = 0;
        HostEditorModel model(database, inputs, [&] { ++calls; });
        // The starting point of all cases: the model has found out by itself that no other host
        // uses this login.
        ASSERT_EQ(model.fields().hostOwnedIdentityID, "L-OWN");
        clock_.advance(std::chrono::seconds(1));
        c.edit(model);
        saveAndWait(model);
        EXPECT_EQ(calls, 1);

        const auto logins = read([](Connection& db) { return fetchAllRecords<IdentityRecord>(db); });
        const auto own = read([](Connection& db) { return fetchRecord<IdentityRecord>(db, {"L-OWN"}); });
        const auto host = read([](Connection& db) { return fetchRecord<HostRecord>(db, {"H"}); });
        ASSERT_TRUE(host);
        // L-SHARED counts one and L-OWN another while it exists: 2 after the username edit, 1
        // after the switch to asking each time.
        EXPECT_EQ(logins.size(), (own ? 2u : 1u) + (c.newLogin ? 1u : 0u));
        if (c.ownLoginKept) {
            ASSERT_TRUE(own);
            EXPECT_EQ(own->username, "old");
            EXPECT_EQ(own->updatedAt, earlier);
        }
        if (c.ownLoginRewritten) {
            ASSERT_TRUE(own);
            // An update in place keeps the creation time and moves only the update time.
            EXPECT_EQ(own->createdAt, earlier);
            EXPECT_EQ(own->updatedAt, t1);
            EXPECT_EQ(own->label, own->username + "@example.org");
            // A login holds the secret of its own method only. The switch to a key must drop the
            // old password, while the username edit must keep it.
            EXPECT_EQ(own->password.has_value(), own->authMethod == AuthMethod::password);
            EXPECT_EQ(own->keyId.has_value(), own->authMethod == AuthMethod::key);
        }
        if (!c.ownLoginKept && !c.ownLoginRewritten) {
            EXPECT_FALSE(own);
        }
        EXPECT_EQ(host->identityId, c.hostLogin);
        const auto shared = read([](Connection& db) { return fetchRecord<IdentityRecord>(db, {"L-SHARED"}); });
        ASSERT_TRUE(shared);
        // Holds even in the case where H starts to use this login: pointing to a login does not
        // write it.
        EXPECT_EQ(shared->updatedAt, earlier);
        std::vector<std::string> stones;
        for (const auto& t : read([](Connection& db) { return fetchAllRecords<TombstoneRecord>(db); }))
            stones.push_back(t.entity + "|" + t.id + "|" + t.deletedAt);
        EXPECT_EQ(stones, c.tombstones);
    }
}

TEST_F(HostEditorSaveTest, AnInlineLoginOnASharedLoginInsertsANewOneAndLeavesTheSharedOneAlone) {
    put(passwordLogin("L-SHARED"));
    put(sshHost("H", "V1", "L-SHARED", std::nullopt));
    put(sshHost("S", "V1", "L-SHARED", std::nullopt));
    auto model = editor(loaded("H"));
    // Two hosts use the login, so the editor offers it as a saved one and claims no login of its
    // own. Typing an inline login therefore can't overwrite what S uses.
    ASSERT_EQ(model->fields().authMode, AuthMode::saved);
    ASSERT_EQ(model->fields().hostOwnedIdentityID, std::nullopt);
    const std::string before = dump();
    model->setAuthMode(AuthMode::inlineLogin);
    model->setUsername("ops");
    saveAndWait(*model);

    const auto logins = all<IdentityRecord>();
    ASSERT_EQ(logins.size(), 2u);
    const auto host = row<HostRecord>("H");
    ASSERT_TRUE(host && host->identityId);
    // The host must have been moved to the new login, not left on the shared one.
    EXPECT_NE(*host->identityId, "L-SHARED");
    EXPECT_EQ(row<IdentityRecord>(*host->identityId)->username, "ops");
    EXPECT_EQ(row<IdentityRecord>("L-SHARED")->updatedAt, earlier);
    EXPECT_EQ(row<HostRecord>("S")->identityId, "L-SHARED");
    EXPECT_NE(dump(), before);
}

TEST_F(HostEditorSaveTest, ChangingTheKindClearsTheJumpHostAndDeletesTheRulesButKeepsTheCommands) {
    put(sshHost("J", "V1", std::nullopt, std::nullopt));
    put(sshHost("OTHER", "V1", std::nullopt, std::nullopt));
    for (const ConnType kind : {ConnType::telnet, ConnType::localshell}) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        HostRecord stored = sshHost("H", "V1", std::nullopt, std::nullopt);
        // Gives the change of kind something to clear.
        stored.jumpHostId = "J";
        // Not a default port, so a port that was kept can be told from one that was reset.
        stored.port = 2200;
        queue().write([&](Connection& db) {
            // The host of the round before was changed by its save, so it is put back fresh. That
            // save also deleted R1 and R2, which leaves their ids free.
            deleteRecord<HostRecord>(db, {"H"});
            insertRecord(db, stored);
            insertRecord(db, rule("R1", "H", 1));
            insertRecord(db, rule("R2", "H", 2));
            // Belongs to another host and must survive: the deletion is limited to the edited one.
            insertRecord(db, rule("R9", "OTHER", 9));
        });
        auto model = editor(loaded("H"));
        model->reloadLists();
        // The save can delete only rules it knows of, so the test waits until both have been read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->fields().rules.size() == 2; }, 10000));
        model->setConnType(kind);
        clock_.advance(std::chrono::seconds(1));
        // The clock runs on from round to round, so the stamp is read here instead of using t1,
        // which fits the first round only.
        const std::string stamp = timestampNow(clock_.clock());
        saveAndWait(*model);

        const auto host = row<HostRecord>("H");
        ASSERT_TRUE(host);
        EXPECT_EQ(host->connType, kind);
        EXPECT_EQ(host->jumpHostId, std::nullopt);
        EXPECT_EQ(host->identityId, std::nullopt);
        EXPECT_EQ(host->initialCommands, "uptime\r\nwho");
        // A local shell has nothing to connect to: its address is emptied and its port goes to 22.
        // Telnet keeps example.org and 2200.
        EXPECT_EQ(host->address, kind == ConnType::localshell ? "" : "example.org");
        EXPECT_EQ(host->port, kind == ConnType::localshell ? 22 : 2200);
        const auto rules = all<ForwardingRuleRecord>();
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules[0].id, "R9");
        const auto stones = tombstones();
        // The rounds share one tombstone table, so this looks for the lines with this round's
        // stamp and does not compare the whole list.
        EXPECT_NE(std::find(stones.begin(), stones.end(), "forwarding_rule|R1|" + stamp), stones.end());
        EXPECT_NE(std::find(stones.begin(), stones.end(), "forwarding_rule|R2|" + stamp), stones.end());
        // Frees the id for the next round, which inserts R9 again.
        queue().write([](Connection& db) { deleteRecord<ForwardingRuleRecord>(db, {"R9"}); });
    }
}

TEST_F(HostEditorSaveTest, TheRuleListIsReloadedForThisHostAndItsDifferencesAreWritten) {
    put(sshHost("H", "V1", std::nullopt, std::nullopt));
    put(sshHost("OTHER", "V1", std::nullopt, std::nullopt));
    put(rule("R1", "H", 1));
    put(rule("R2", "H", 2));
    put(rule("R9", "OTHER", 9));
    auto model = editor(loaded("H"));
    // A key stored after the window loaded its lists.
    put(keyRecord("K-LATE"));
    model->setMethod(AuthMethod::key);
    // This key is in no list, so the reload has to replace the choice.
    model->setAuthKeyID("K-MISSING");
    EXPECT_TRUE(model->fields().rules.empty());
    model->reloadLists();
    // K1 and K-LATE make two. The rules are read right after this wait, so the reload has to
    // deliver keys and rules together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->fields().keys.size() == 2; }, 10000));
    std::vector<std::string> ruleIds;
    for (const auto& r : model->fields().rules) ruleIds.push_back(r.id);
    std::sort(ruleIds.begin(), ruleIds.end());
    EXPECT_EQ(ruleIds, (std::vector<std::string>{"R1", "R2"}));
    EXPECT_TRUE(model->fields().authKeyID == "K1" || model->fields().authKeyID == "K-LATE")
        << "an unlisted key gives way to the first listed one";

    // R1 is left out, R2 gets another port and R3 is added, so one save has to delete, update and
    // insert.
    std::vector<ForwardingRuleRecord> edited;
    for (auto r : model->fields().rules) {
        if (r.id == "R2") {
            r.bindPort = 2222;
            edited.push_back(r);
        }
    }
    edited.push_back(rule("R3", "H", 3));
    model->setRules(edited);
    clock_.advance(std::chrono::seconds(1));
    saveAndWait(*model);

    EXPECT_FALSE(row<ForwardingRuleRecord>("R1"));
    const auto r2 = row<ForwardingRuleRecord>("R2");
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->bindPort, 2222);
    // The changed rule keeps its creation time, while the added one below gets t1 for it.
    EXPECT_EQ(r2->createdAt, earlier);
    EXPECT_EQ(r2->updatedAt, t1);
    const auto r3 = row<ForwardingRuleRecord>("R3");
    ASSERT_TRUE(r3);
    EXPECT_EQ(r3->createdAt, t1);
    const auto r9 = row<ForwardingRuleRecord>("R9");
    ASSERT_TRUE(r9);
    EXPECT_EQ(r9->updatedAt, earlier);
    // Only the deleted rule leaves a tombstone; the update and the insert leave none.
    EXPECT_EQ(tombstones(), (std::vector<std::string>{std::string("forwarding_rule|R1|") + t1}));
}

// A key sheet may store a key while the editor's first reads still run:
// the keys read before it was stored do not drop it, nor its choice.
TEST_F(HostEditorSaveTest, AKeyAdoptedWhileTheListsAreReadStaysListedAndChosen) {
    auto model = editor(loaded(std::nullopt, "V1"));
    QSignalSpy reloaded(model.get(), &HostEditorModel::listsReloaded);
    model->reloadLists();
    // No event runs between the two calls, so the answer to the reads comes after the adoption.
    // The key is never stored here, so the lists read from disk hold K1 alone.
    model->adoptSavedKey(keyRecord("K-NEW"));
    ASSERT_TRUE(reloaded.wait(10000));
    std::vector<std::string> ids;
    for (const KeyRecord& key : model->fields().keys) ids.push_back(key.id);
    // The reload must merge its keys with the adopted one, which stands ahead of K1. Replacing the
    // list would leave just K1.
    EXPECT_EQ(ids, (std::vector<std::string>{"K-NEW", "K1"}));
    EXPECT_EQ(model->fields().authKeyID, Id("K-NEW"));
    // Adopting a key also selects the key method, which the test never sets itself.
    EXPECT_EQ(model->fields().method, AuthMethod::key);
}

// A save writes only the rules it changed. A copy of this vault that
// deleted a rule before this one renamed the rule's host: merging that copy
// in still deletes the rule. And merging this vault into the state it had
// before the rename updates the host alone.
TEST_F(HostEditorSaveTest, UnchangedRulesKeepTheirStampsSoAMergeKeepsADeletionMadeElsewhere) {
    put(sshHost("H", "V1", std::nullopt, std::nullopt));
    put(rule("R1", "H", 1));
    put(rule("R2", "H", 2));
    // Kept for the second merge below, which needs the state from before the rename.
    const LocalVaultState before = queue().read([](Connection& c) { return VaultStore::readLocalState(c); });
    VaultPayload otherCopy = queue().read([](Connection& c) { return VaultStore::readSnapshot(c); });
    std::erase_if(otherCopy.forwardingRules, [](const PayloadForwardingRule& r) { return r.id == "R1"; });
    // The deletion at t0 is newer than the rule's old stamp, so it wins. Had the save stamped R1
    // again with t1, the rule would look newer than its deletion and would come back.
    otherCopy.tombstones.push_back({"forwarding_rule", "R1", t0});

    auto model = editor(loaded("H"));
    model->reloadLists();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->fields().rules.size() == 2; }, 10000));
    model->setLabel("renamed");
    clock_.advance(std::chrono::seconds(1));
    saveAndWait(*model);
    EXPECT_EQ(row<HostRecord>("H")->updatedAt, t1);
    // The core of the test: the reload gave both rules to the editor and the save left them out of
    // its writes.
    for (const char* id : {"R1", "R2"}) EXPECT_EQ(row<ForwardingRuleRecord>(id)->updatedAt, earlier) << id;
    EXPECT_TRUE(tombstones().empty());

    // The planner asks for a way to make ids. A fixed one is enough, as neither plan here adds a
    // vault.
    const auto newId = [] { return std::string("NEW-VAULT"); };
    const LocalVaultState after = queue().read([](Connection& c) { return VaultStore::readLocalState(c); });
    // The incoming copy comes first, the local state second.
    const MergePlan otherIntoThis = VaultMerge::plan(otherCopy, after, t1, newId);
    EXPECT_EQ(otherIntoThis.deletions, (std::vector<EntityRef>{{"forwarding_rule", "R1"}}));
    // The other copy still has the old label with the old stamp, so it must not undo the rename
    // made at t1.
    EXPECT_TRUE(otherIntoThis.updates.empty());
    queue().write([&](Connection& c) { VaultStore::applyMergeInTransaction(c, otherIntoThis); });
    EXPECT_FALSE(row<ForwardingRuleRecord>("R1"));
    EXPECT_TRUE(row<ForwardingRuleRecord>("R2"));
    EXPECT_EQ(row<HostRecord>("H")->label, "renamed");

    const VaultPayload thisCopy = queue().read([](Connection& c) { return VaultStore::readSnapshot(c); });
    // The other way round: the renamed host is newer than the one in the old state, and the
    // deletion just taken over travels on to R1 there. R2 appears in neither list because its
    // stamps are equal on both sides.
    const MergePlan thisIntoOld = VaultMerge::plan(thisCopy, before, t1, newId);
    EXPECT_EQ(thisIntoOld.updates, (std::vector<EntityRef>{{"host", "H"}}));
    EXPECT_EQ(thisIntoOld.deletions, (std::vector<EntityRef>{{"forwarding_rule", "R1"}}));
}

TEST_F(HostEditorSaveTest, AHostKeepsItsGroupOnlyInsideItsVault) {
    put(sshHost("IN-G1", "V1", std::nullopt, "G1"));
    put(sshHost("TOP", "V1", std::nullopt, std::nullopt));
    struct Case {
        const char* name;
        Id existing;
        Id preferredVault;
        Id preferredGroup;
        std::string vault;
        Id group;
    };
    // A group lies in a single vault, here G1 in V1. Moving a host to V2 therefore leaves it
    // without a group; the editor does not pick G2 in its place.
    const Case cases[] = {
        {"new host in the group it was opened for", std::nullopt, "V1", "G1", "V1", "G1"},
        {"new host moved to another vault", std::nullopt, "V1", "G1", "V2", std::nullopt},
        {"edited host, same vault", "IN-G1", std::nullopt, std::nullopt, "V1", "G1"},
        {"edited host, other vault", "IN-G1", std::nullopt, std::nullopt, "V2", std::nullopt},
        {"edited host without a group", "TOP", std::nullopt, std::nullopt, "V1", std::nullopt},
    };
    // The order matters for the two cases that edit IN-G1: the second moves it to V2 and takes it
    // out of G1, where the first needs it to be.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = editor(loaded(c.existing, c.preferredVault, c.preferredGroup));
        model->setLabel("host");
        model->setAddress("h.example");
        model->setVaultID(c.vault);
        saveAndWait(*model);
        // The id is the same before and after the save, for a new host as well as an edited one.
        const auto host = row<HostRecord>(model->subject().recordID);
        ASSERT_TRUE(host);
        EXPECT_EQ(host->vaultId, c.vault);
        EXPECT_EQ(host->groupId, c.group);
    }
}

TEST_F(HostEditorSaveTest, ReferencesToRowsDeletedMeanwhileAreWrittenAsAbsent) {
    put(sshHost("JUMP-GONE", "V1", std::nullopt, std::nullopt));
    HostRecord telnetJump = sshHost("JUMP-TELNET", "V1", std::nullopt, std::nullopt);
    // This host still exists at the save but is no SSH host. The save checks only that the row is
    // there, so the reference stays.
    telnetJump.connType = ConnType::telnet;
    put(telnetJump);
    put(passwordLogin("L-GONE"));
    put(keyRecord("K-GONE"));
    put(groupRecord("G-GONE", "V1", std::nullopt));
    struct Case {
        const char* name;
        Id preferredGroup;
        std::function<void(HostEditorModel&)> edit;
        std::function<void(const HostRecord&, HostEditorSaveTest&)> check;
    };
    const Case cases[] = {
        {"jump host", std::nullopt, [](HostEditorModel& m) { m.setJumpHostID("JUMP-GONE"); },
         [](const HostRecord& h, HostEditorSaveTest&) { EXPECT_EQ(h.jumpHostId, std::nullopt); }},
        {"jump host no longer SSH is kept", std::nullopt, [](HostEditorModel& m) { m.setJumpHostID("JUMP-TELNET"); },
         [](const HostRecord& h, HostEditorSaveTest&) { EXPECT_EQ(h.jumpHostId, "JUMP-TELNET"); }},
        {"saved login",
         std::nullopt,
         [](HostEditorModel& m) {
             m.setAuthMode(AuthMode::saved);
             m.setIdentityID("L-GONE");
         },
         [](const HostRecord& h, HostEditorSaveTest&) { EXPECT_EQ(h.identityId, std::nullopt); }},
        {"key of the inline login",
         std::nullopt,
         [](HostEditorModel& m) {
             m.setMethod(AuthMethod::key);
             m.setAuthKeyID("K-GONE");
         },
         [](const HostRecord& h, HostEditorSaveTest& t) {
             ASSERT_TRUE(h.identityId);
             // Works through the base type because the fixture's members are public; the lambda
             // itself is no member of the test class.
             const auto login = t.row<IdentityRecord>(*h.identityId);
             ASSERT_TRUE(login);
             EXPECT_EQ(login->authMethod, AuthMethod::key);
             // The login is still written as a key login, just without a key.
             EXPECT_EQ(login->keyId, std::nullopt);
         }},
        {"preferred group", "G-GONE", [](HostEditorModel&) {},
         [](const HostRecord& h, HostEditorSaveTest&) { EXPECT_EQ(h.groupId, std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = editor(loaded(std::nullopt, "V1", c.preferredGroup));
        model->setLabel("host");
        model->setAddress("h.example");
        c.edit(*model);
        // Gone after the sheet opened, before the save.
        queue().write([](Connection& db) {
            deleteRecord<HostRecord>(db, {"JUMP-GONE"});
            deleteRecord<IdentityRecord>(db, {"L-GONE"});
            deleteRecord<KeyRecord>(db, {"K-GONE"});
            deleteRecord<HostGroupRecord>(db, {"G-GONE"});
        });
        saveAndWait(*model);
        // A reference that has gone is no failure: the save drops it and goes through.
        EXPECT_TRUE(model->errorText().isEmpty());
        const auto host = row<HostRecord>(model->subject().recordID);
        ASSERT_TRUE(host);
        c.check(*host, *this);
    }
}

TEST_F(HostEditorSaveTest, AnOwnLoginDeletedMeanwhileIsWrittenAnewUnderANewId) {
    put(passwordLogin("L-OWN"));
    put(sshHost("H", "V1", "L-OWN", std::nullopt));
    auto model = editor(loaded("H"));
    ASSERT_EQ(model->fields().hostOwnedIdentityID, "L-OWN");
    // The model was told of this login when it opened and still takes it for the host's own, so
    // the save has to find out that an update would hit no row.
    queue().write([](Connection& db) { deleteRecord<IdentityRecord>(db, {"L-OWN"}); });
    model->setUsername("again");
    saveAndWait(*model);
    EXPECT_TRUE(model->errorText().isEmpty());
    const auto host = row<HostRecord>("H");
    ASSERT_TRUE(host && host->identityId);
    EXPECT_NE(*host->identityId, "L-OWN");
    const auto login = row<IdentityRecord>(*host->identityId);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->username, "again");
    // Creation time of the save, not the old one: this is a new row and not the deleted one
    // restored.
    EXPECT_EQ(login->createdAt, t0);
}

TEST_F(HostEditorSaveTest, AFailureAtAnyWriteLeavesTheStoreAsItWasAndTheSheetOpenWithItsFields) {
    put(passwordLogin("L-OWN"));
    put(sshHost("H", "V1", "L-OWN", "G1"));
    put(rule("R1", "H", 1));
    put(rule("R2", "H", 2));
    // toPrompt edits the stored host too, but also drops its login, the only way to reach a DELETE
    // on identity.
    enum class Scenario { newHost, editHost, toPrompt };
    struct Case {
        const char* trigger;  // when and on what the test makes the store refuse
        Scenario scenario;
    };
    // Each entry names one kind of statement that a save issues in its scenario, so the refusal
    // strikes at a different point of the write each time.
    const Case cases[] = {
        {"INSERT ON identity", Scenario::newHost},
        {"INSERT ON host", Scenario::newHost},
        {"UPDATE ON identity", Scenario::editHost},
        {"UPDATE ON host", Scenario::editHost},
        {"DELETE ON forwarding_rule", Scenario::editHost},
        {"UPDATE ON forwarding_rule", Scenario::editHost},
        {"INSERT ON forwarding_rule", Scenario::editHost},
        {"INSERT ON tombstone", Scenario::editHost},
        {"DELETE ON identity", Scenario::toPrompt},
    };
    ThemeManager& theme = ThemeManager::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        const bool edit = c.scenario != Scenario::newHost;
        auto* sheet = new HostEditorView(db(), loaded(edit ? Id("H") : std::nullopt, "V1", "G1"),
                                         [this] { ++saved; }, theme);
        // Turns null if the sheet is destroyed, so the wait for its closing can ask without
        // touching a dead object.
        QPointer<HostEditorView> guard(sheet);
        sheet->show();
        HostEditorModel& model = sheet->model();
        model.setLabel("changed");
        model.setAddress("changed.example");
        model.setUsername("changed-user");
        if (c.scenario == Scenario::toPrompt) model.setMethod(AuthMethod::prompt);
        if (edit) {
            // The sheet loads its lists by itself; no reload is asked for here. Without the wait,
            // the arriving rules could replace the edited ones.
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.fields().rules.size() == 2; }, 10000));
            // Drops the first loaded rule, changes the second and adds a third. That makes the
            // save delete, update and insert rules and write a tombstone, as the cases need.
            std::vector<ForwardingRuleRecord> rules{model.fields().rules[1], rule("R3", "H", 3)};
            rules[0].bindPort = 4444;
            model.setRules(rules);
        }
        // Set up only now, after the fields are filled. For the second case it reads CREATE
        // TRIGGER refuse BEFORE INSERT ON host, and ABORT makes the statement fail.
        sql(std::string("CREATE TRIGGER refuse BEFORE ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const std::string before = dump();
        const int savedBefore = saved;

        sheet->primaryButton()->click();
        EXPECT_FALSE(sheet->primaryButton()->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.saving(); }, 10000));
        // Compares every table, so anything the save wrote before the refused statement must have
        // been rolled back as well.
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(saved, savedBefore);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->errorLine()->text(), "Couldn't save the host.");
        EXPECT_TRUE(sheet->errorLine()->isVisible());
        EXPECT_TRUE(sheet->primaryButton()->isEnabled());
        EXPECT_EQ(model.fields().label, "changed");

        // Every field is still there: the same press saves once the store
        // accepts it.
        sql("DROP TRIGGER refuse");
        sheet->primaryButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 10000));
        // One report for the two presses: the refused one does not count.
        EXPECT_EQ(saved, savedBefore + 1);
        EXPECT_EQ(row<HostRecord>(model.subject().recordID)->label, "changed");
        delete sheet;
        // Back to the stored state for the next case.
        queue().write([](Connection& db) {
            // No statement here empties forwarding_rule, yet R1 and R2 are inserted again below,
            // so the rules have to go along with their hosts.
            for (const auto& h : fetchAllRecords<HostRecord>(db)) deleteRecord<HostRecord>(db, {h.id});
            for (const auto& l : fetchAllRecords<IdentityRecord>(db)) deleteRecord<IdentityRecord>(db, {l.id});
            db.execute("DELETE FROM tombstone");
            insertRecord(db, passwordLogin("L-OWN"));
            insertRecord(db, sshHost("H", "V1", "L-OWN", "G1"));
            insertRecord(db, rule("R1", "H", 1));
            insertRecord(db, rule("R2", "H", 2));
        });
    }
}

TEST_F(HostEditorSaveTest, ASecondPressWhileSavingIsIgnored) {
    auto model = editor(loaded(std::nullopt, "V1"));
    model->setLabel("web");
    model->setAddress("10.0.0.5");
    model->setUsername("deploy");
    model->save();
    // No event runs between the two calls, so the second one finds the first still saving.
    model->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->saving(); }, 10000));
    // Gives a second write, if there were one, the time to land before the rows are counted.
    settle();
    EXPECT_EQ(all<IdentityRecord>().size(), 1u);
    EXPECT_EQ(all<HostRecord>().size(), 1u);
    EXPECT_EQ(saved, 1);
}

TEST_F(HostEditorSaveTest, ASheetClosedWhileItsSaveRunsGetsNoAnswerButTheWindowStillReloads) {
    // The failing round has to be last, because its trigger is not dropped and would refuse the
    // other round's host too.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing write" : "successful write");
        if (fails) sql("CREATE TRIGGER refuse BEFORE INSERT ON host BEGIN SELECT RAISE(ABORT, 'refused'); END");
        auto* sheet = new HostEditorView(db(), loaded(std::nullopt, "V1"), [this] { ++saved; },
                                         ThemeManager::shared());
        sheet->show();
        sheet->model().setLabel("web");
        sheet->model().setAddress("10.0.0.5");
        QObject::connect(sheet, &QDialog::accepted, [] { ADD_FAILURE() << "a closed sheet was accepted"; });
        // Showing the sheet starts reading its lists. Their answer, like that of the save, comes
        // after the close and must not be passed on.
        QObject::connect(&sheet->model(), &HostEditorModel::listsReloaded,
                         [] { ADD_FAILURE() << "a closed sheet got its lists"; });
        const int savedBefore = saved;
        sheet->primaryButton()->click();
        // Closes the sheet before any event runs, so the write is under way but its answer can't
        // have been delivered.
        sheet->reject();
        QPointer<HostEditorView> guard(sheet);
        // The two rounds cover two ways of closing: the first sheet is only hidden and may still
        // be asked, the second no longer exists when its write fails.
        if (fails) delete sheet;  // the presenter may destroy it outright
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull() || !guard->model().saving(); }, 10000));
        // Lets the reload's reads, one after another, run to their end.
        for (int step = 0; step < 4; ++step) {
            // Each step lets the database work and then the event loop deliver, since the answer
            // to one read may start the next.
            queue().read([](Connection&) {});
            settle();
        }
        // The callback belongs to the window, so a stored host is reported even without a sheet,
        // while a refused one is not.
        EXPECT_EQ(saved, savedBefore + (fails ? 0 : 1));
        if (guard) {
            // The closed sheet must not show an error line either.
            EXPECT_TRUE(guard->errorLine()->isHidden());
            delete guard.data();
        }
    }
}

}  // namespace
}  // namespace orrindel::test
