/*
 * Tests both directions of the mapping between record types and their tables: inserted values must
 * sit in the columns their keys name, and rows must decode to the same values or throw
 * DecodingError. A typed suite runs one round trip over the samples of a record type, after
 * insertWorld has stored the rows those samples refer to. A second fixture stores hosts, rules and
 * keys under shared ids and swaps one column of the row "bad" inside the SELECT, so odd values
 * reach the decoder without being stored. The last tests read stored cells with plain SQL and try
 * writes that must be refused.
 */
#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/RowOperations.hpp>

#include <VaultCore/DecodingError.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace orrindel {
namespace {

using test::groupRecord;
using test::hostRecord;
using test::identityRecord;
using test::keyRecord;
using test::knownHostRecord;
using test::ruleRecord;
using test::vaultRecord;

// Records that every other sample can refer to.
void insertWorld(Connection& db) {
    // Order matters: the vault goes in before the group and host that name it, and the key before
    // the identity. A row naming a missing identity is refused, as the last test here shows.
    insertRecord(db, vaultRecord("v"));
    insertRecord(db, keyRecord("k"));
    insertRecord(db, identityRecord("i", "k"));
    insertRecord(db, groupRecord("g", "v", std::nullopt));
    insertRecord(db, hostRecord("j", "v"));
}

// For each record type: one sample with every optional present, one without.
template <class R>
std::vector<R> samples();

template <>
std::vector<VaultRecord> samples() {
    auto other = vaultRecord("v2");
    // An empty name has to come back as empty text, not as NULL.
    other.name = "";
    other.color = VaultColor::gray;
    return {vaultRecord("v1"), other};
}
template <>
std::vector<KeyRecord> samples() {
    auto full = keyRecord("k1");
    full.type = KeyType::ecdsaP521;
    full.passphrase = "secret";
    full.certificate = "ssh-ed25519-cert-v01@openssh.com AAAA";
    full.passphrasePolicy = PassphrasePolicy::stored;
    return {full, keyRecord("k2")};
}
template <>
std::vector<IdentityRecord> samples() {
    auto full = identityRecord("i1", "k");
    // Present but empty, which the round trip must keep apart from the absent password of i2.
    full.password = "";
    return {full, identityRecord("i2", std::nullopt)};
}
template <>
std::vector<HostRecord> samples() {
    auto full = hostRecord("h1", "v");
    full.connType = ConnType::localshell;
    // The ids i, j and g belong to rows stored by insertWorld, so these references resolve.
    full.identityId = "i";
    full.jumpHostId = "j";
    full.groupId = "g";
    full.initialCommands = "cd /srv\nuptime";
    // Tags are stored as one JSON text, so the slash, space, quotes and non-ASCII letters check
    // that encoding and decoding undo each other.
    full.tags = {"a/b", "with space", "\"quoted\"", "ünï"};
    full.sortOrder = -4;
    return {full, hostRecord("h2", "v")};
}
template <>
std::vector<HostGroupRecord> samples() {
    // The first group refers to g from insertWorld; the second leaves that optional reference out.
    return {groupRecord("g1", "v", "g"), groupRecord("g2", "v", std::nullopt)};
}
template <>
std::vector<ForwardingRuleRecord> samples() {
    auto bare = ruleRecord("r2", "j");
    bare.type = ForwardingType::dynamic;
    // A dynamic forward has no fixed destination, so both optional destination columns must hold
    // NULL here.
    bare.destAddr.reset();
    bare.destPort.reset();
    bare.enabled = false;
    return {ruleRecord("r1", "j"), bare};
}
template <>
std::vector<KnownHostRecord> samples() {
    // Both samples share host name and key type, so storing them also shows that the table accepts
    // that pair twice.
    auto second = knownHostRecord("n2", "example.org", "ssh-ed25519");
    second.port = 2222;
    second.firstSeen = "2024-01-01T00:00:00Z";
    return {knownHostRecord("n1", "example.org", "ssh-ed25519"), second};
}
template <>
std::vector<TombstoneRecord> samples() {
    // Both rows use x and differ in the value before it. A primary key made of x alone would
    // refuse the second insert.
    return {{"host", "x", "2024-03-05T14:07:09.250Z"}, {"key", "x", "2024-03-05T14:07:09.251Z"}};
}

// A cell as the mapping would bind it, for comparing rows with values.
SqlValue::Storage cellOf(const Row& row, int index) {
    // The result follows the type the cell really has, so text '22' does not compare equal to the
    // integer 22. Whatever is not null, integer or real is read as text.
    switch (row.type(index)) {
        case ColumnType::null:
            return nullptr;
        case ColumnType::integer:
            return row.integer(index);
        case ColumnType::real:
            return row.real(index);
        default:
            return row.text(index);
    }
}

template <class R>
class RecordRoundTripTest : public test::VaultTest {};

using AllRecords = ::testing::Types<VaultRecord, KeyRecord, IdentityRecord, HostRecord, HostGroupRecord,
                                    ForwardingRuleRecord, KnownHostRecord, TombstoneRecord>;
// To cover another record type, add it to AllRecords and specialize samples for it. The primary
// template has no body, so a type without a specialization does not build.
TYPED_TEST_SUITE(RecordRoundTripTest, AllRecords);

// Each value lands in the column its key names, and reads back the same.
TYPED_TEST(RecordRoundTripTest, EveryFieldLandsInItsNamedColumnAndReadsBack) {
    using R = TypeParam;
    const auto records = samples<R>();
    this->queue().write([&](Connection& db) {
        insertWorld(db);
        for (const auto& record : records) insertRecord(db, record);
    });

    for (const auto& record : records) {
        // The values come in the order of codingKeys, which is why one index serves both lists
        // below.
        const auto expected = RecordMapping<R>::values(record);
        SqlArguments key;
        for (const auto column : RecordMapping<R>::primaryKey) {
            // Finds where the key column stands in codingKeys and takes the value at the same
            // place. This relies on each primary key column being listed in codingKeys.
            const auto position = std::find(R::codingKeys.begin(), R::codingKeys.end(), column) - R::codingKeys.begin();
            key.push_back(expected[static_cast<std::size_t>(position)]);
        }
        const auto [stored, fetched] = this->queue().read([&](Connection& db) {
            std::vector<SqlValue::Storage> cells;
            db.forEachRow(detail::selectByKeySql(R::tableName, RecordMapping<R>::primaryKey), key, [&](const Row& row) {
                // Looks the column up by name instead of by position. A mapping that swapped two
                // columns in both writing and reading would survive a plain round trip, but not
                // this.
                for (const auto column : R::codingKeys) cells.push_back(cellOf(row, row.columnIndex(column)));
            });
            return std::make_tuple(cells, fetchRecord<R>(db, key));
        });
        // Guards the indexing below and the number of rows: no matching row gives 0 cells, and two
        // rows would give twice the expected number.
        ASSERT_EQ(stored.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(stored[i], expected[i].storage()) << R::tableName << "." << R::codingKeys[i];
        }
        ASSERT_TRUE(fetched.has_value());
        // Turning the fetched record back into values lets the test compare it field by field,
        // without needing an equality operator on the record types.
        const auto reread = RecordMapping<R>::values(*fetched);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(reread[i].storage(), expected[i].storage()) << R::tableName << "." << R::codingKeys[i];
        }
    }
    const auto all = this->queue().read([](Connection& db) { return fetchAllRecords<R>(db); });
    // The table may also hold rows from insertWorld: for hosts it has j, h1 and h2, three rows for
    // two samples.
    EXPECT_GE(all.size(), records.size());
}

class RecordReadTest : public test::VaultTest {
protected:
    void SetUp() override {
        queue().write([](Connection& db) {
            insertWorld(db);
            // Rows a and z stay valid in each case, so a failing fetch is due to "bad" alone.
            for (const auto* id : {"a", "bad", "z"}) {
                insertRecord(db, hostRecord(id, "v"));
                insertRecord(db, ruleRecord(id, "j"));
                insertRecord(db, keyRecord(id));
            }
        });
    }

    // Reads every row of R's table with `column` replaced by `expression` in
    // the row "bad" (or left out of the query when expression is empty), and
    // describes that row's field with describe, or "DecodingError".
    template <class R>
    std::function<std::string()> readWith(std::string column, std::string expression,
                                          std::function<std::string(const R&)> describe) {
        // Nothing runs yet: the query is made when the table of cases is walked. The arguments are
        // therefore captured by value, since they are gone by then.
        return [this, column, expression, describe] {
            std::string select;
            for (const auto key : R::codingKeys) {
                if (key == column && expression.empty()) continue;
                if (!select.empty()) select += ", ";
                // For column enabled and expression 2 this gives "CASE WHEN id = 'bad' THEN 2 ELSE
                // enabled END AS enabled". The alias keeps the name that the mapping looks for,
                // and as the table itself is not changed, its constraints do not get in the way.
                select += key == column
                              ? "CASE WHEN id = 'bad' THEN " + expression + " ELSE " + column + " END AS " + column
                              : std::string(key);
            }
            try {
                const auto records = queue().read([&](Connection& db) {
                    return fetchRecords<R>(db, "SELECT " + select + " FROM " + std::string(R::tableName));
                });
                for (const auto& record : records) {
                    if (record.id == "bad") return describe(record);
                }
                // A text of its own, because several cases expect an empty string and a lost row
                // must not pass for one.
                return std::string("row missing");
            } catch (const DecodingError&) {
                return std::string("DecodingError");
            }
        };
    }
};

TEST_F(RecordReadTest, RowsAreReadStrictlyAndOneBadRowFailsTheWholeFetch) {
    const auto enabled = [](const ForwardingRuleRecord& r) { return std::string(r.enabled ? "true" : "false"); };
    const auto tags = [](const HostRecord& r) {
        std::string text;
        // The brackets show where each tag ends: no tags give an empty text, while one empty tag
        // would give "<>".
        for (const auto& tag : r.tags) text += "<" + tag + ">";
        return text;
    };
    const auto keyType = [](const KeyRecord& r) { return std::string(rawValue(r.type)); };
    const auto certificate = [](const KeyRecord& r) { return r.certificate.value_or("absent"); };
    const auto label = [](const HostRecord& r) { return r.label; };

    // Optional fields read as absent when the cell is NULL or the column is left out; required
    // ones throw in both cases. For enabled, 2 and 0.5 are true and 0 is false, but text is
    // refused. Where only the error matters, the label function merely fills the parameter.
    const std::vector<std::tuple<std::string, std::function<std::string()>, std::string>> cases{
        {"known key type", readWith<KeyRecord>("type", "'ecdsa-p384'", keyType), "ecdsa-p384"},
        {"key type in other case", readWith<KeyRecord>("type", "'Ed25519'", keyType), "DecodingError"},
        {"key type with underscore", readWith<KeyRecord>("type", "'ecdsa_p256'", keyType), "DecodingError"},
        {"unknown connection kind", readWith<HostRecord>("conn_type", "'SSH'", label), "DecodingError"},
        {"NULL required text", readWith<HostRecord>("label", "NULL", label), "DecodingError"},
        {"missing required column", readWith<HostRecord>("address", "", label), "DecodingError"},
        {"empty required text", readWith<HostRecord>("label", "''", label), ""},
        {"NULL optional", readWith<KeyRecord>("certificate", "NULL", certificate), "absent"},
        {"missing optional column", readWith<KeyRecord>("certificate", "", certificate), "absent"},
        {"empty optional", readWith<KeyRecord>("certificate", "''", certificate), ""},
        {"enabled 2", readWith<ForwardingRuleRecord>("enabled", "2", enabled), "true"},
        {"enabled 0", readWith<ForwardingRuleRecord>("enabled", "0", enabled), "false"},
        {"enabled 0.5", readWith<ForwardingRuleRecord>("enabled", "0.5", enabled), "true"},
        {"enabled as text", readWith<ForwardingRuleRecord>("enabled", "'yes'", enabled), "DecodingError"},
        {"enabled NULL", readWith<ForwardingRuleRecord>("enabled", "NULL", enabled), "DecodingError"},
        {"tags spaced, slash escaped", readWith<HostRecord>("tags", R"(' [ "a\/b" , "c/d" ] ')", tags), "<a/b><c/d>"},
        {"tags empty", readWith<HostRecord>("tags", "'[]'", tags), ""},
        {"tags comma separated", readWith<HostRecord>("tags", "'prod,web'", tags), "DecodingError"},
        {"tags of numbers", readWith<HostRecord>("tags", "'[1,2]'", tags), "DecodingError"},
        {"tags as object", readWith<HostRecord>("tags", R"('{"a":"b"}')", tags), "DecodingError"},
        {"tags NULL", readWith<HostRecord>("tags", "NULL", tags), "DecodingError"},
        {"port as text", readWith<HostRecord>("port", "'22'", label), "DecodingError"},
    };
    for (const auto& [what, read, expected] : cases) EXPECT_EQ(read(), expected) << what;
}

TEST_F(RecordReadTest, WritesUseCompactJsonNullForAbsentAndKeepEmptyText) {
    auto host = hostRecord("t", "v");
    host.tags = {"a/b", "x y"};
    auto bare = hostRecord("u", "v");
    auto key = keyRecord("e");
    key.passphrase = "";
    queue().write([&](Connection& db) {
        insertRecord(db, host);
        insertRecord(db, bare);
        insertRecord(db, key);
    });
    // Starts from "no row" and turns NULL into "NULL", so a missing row, a NULL and an empty text
    // give three different answers.
    const auto text = [&](const std::string& sql) {
        return queue().read([&](Connection& db) {
            std::string value = "no row";
            db.forEachRow(sql, {},
                          [&](const Row& row) { value = row.type(0) == ColumnType::null ? "NULL" : row.text(0); });
            return value;
        });
    };
    EXPECT_EQ(text("SELECT tags FROM host WHERE id = 't'"), R"(["a/b","x y"])");
    // An empty list is written as "[]" and not as NULL, which the strict reader above would refuse
    // for tags.
    EXPECT_EQ(text("SELECT tags FROM host WHERE id = 'u'"), "[]");
    EXPECT_EQ(text("SELECT identity_id FROM host WHERE id = 'u'"), "NULL");
    EXPECT_EQ(text("SELECT passphrase FROM key WHERE id = 'e'"), "");
    EXPECT_EQ(text("SELECT certificate FROM key WHERE id = 'e'"), "NULL");
}

TEST_F(RecordReadTest, InsertAndUpdateRejectWhatTheSchemaRejects) {
    auto duplicate = hostRecord("a", "v");
    duplicate.label = "changed";
    // An empty string is a value, not NULL, so the reference is checked and fails.
    auto dangling = hostRecord("n", "v");
    dangling.identityId = "";  // names no identity
    auto missing = hostRecord("nobody", "v");

    EXPECT_THROW(queue().write([&](Connection& db) { insertRecord(db, duplicate); }), DatabaseError);
    EXPECT_THROW(queue().write([&](Connection& db) { insertRecord(db, dangling); }), DatabaseError);
    // An update that matches no row is reported as an error instead of passing silently.
    EXPECT_THROW(queue().write([&](Connection& db) { updateRecord(db, missing); }), RecordNotFoundError);

    // The refused insert must neither overwrite the label of the stored host a nor add a row.
    const auto [label, count] = queue().read([](Connection& db) {
        return std::make_tuple(fetchRecord<HostRecord>(db, {"a"})->label, fetchAllRecords<HostRecord>(db).size());
    });
    EXPECT_EQ(label, "host a");
    EXPECT_EQ(count, 4u);  // j, a, bad, z
}

}  // namespace
}  // namespace orrindel
