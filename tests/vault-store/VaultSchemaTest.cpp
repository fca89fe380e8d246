#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/DatabaseKey.hpp>
#include <vault-store/VaultSchema.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using Lines = std::vector<std::string>;

// Every row of a query, its cells joined with '|' (NULL shown as NULL).
Lines rows(DatabaseQueue& queue, const std::string& sql, const SqlArguments& arguments = {}) {
    return queue.read([&](Connection& db) {
        Lines lines;
        db.forEachRow(sql, arguments, [&](const Row& row) {
            std::string line;
            for (int i = 0; i < row.columnCount(); ++i) {
                if (i > 0) line += "|";
                switch (row.type(i)) {
                    case ColumnType::null:
                        line += "NULL";
                        break;
                    case ColumnType::integer:
                        line += std::to_string(row.integer(i));
                        break;
                    default:
                        line += row.text(i);
                }
            }
            lines.push_back(line);
        });
        return lines;
    });
}

class VaultSchemaTest : public test::VaultTest {
protected:
    void exec(const std::string& sql, const SqlArguments& arguments = {}) {
        queue().write([&](Connection& db) { db.execute(sql, arguments); });
    }
    Lines query(const std::string& sql, const SqlArguments& arguments = {}) { return rows(queue(), sql, arguments); }

    // Columns as "name|type|notnull|default|pk".
    Lines columnsOf(const std::string& table) {
        Lines columns;
        for (const auto& line : query("PRAGMA table_info(" + table + ")"))
            columns.push_back(line.substr(line.find('|') + 1));
        return columns;
    }

    void addVaultWithHost(const std::string& vault, const std::string& host) {
        exec("INSERT INTO vault (id, name, created_at, updated_at) VALUES (?, 'V', 't', 't')", {vault});
        exec("INSERT INTO host (id, vault_id, label, created_at, updated_at) VALUES (?, ?, 'H', 't', 't')",
             {host, vault});
    }
};

TEST_F(VaultSchemaTest, MigratedFromEmptyEveryTableIsAsDeclared) {
    const std::vector<std::pair<std::string, Lines>> expected{
        {"vault",
         {"id|TEXT|0|NULL|1", "name|TEXT|1|NULL|0", "color|TEXT|1|'purple'|0", "sort_order|INTEGER|1|0|0",
          "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0"}},
        {"key",
         {"id|TEXT|0|NULL|1", "name|TEXT|1|NULL|0", "type|TEXT|1|NULL|0", "private_pem|TEXT|1|NULL|0",
          "public_line|TEXT|1|NULL|0", "passphrase|TEXT|0|NULL|0", "passphrase_policy|TEXT|1|'stored'|0",
          "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0", "certificate|TEXT|0|NULL|0"}},
        {"identity",
         {"id|TEXT|0|NULL|1", "label|TEXT|1|NULL|0", "username|TEXT|1|NULL|0", "auth_method|TEXT|1|NULL|0",
          "key_id|TEXT|0|NULL|0", "password|TEXT|0|NULL|0", "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0"}},
        {"host",
         {"id|TEXT|0|NULL|1", "vault_id|TEXT|1|NULL|0", "label|TEXT|1|NULL|0", "conn_type|TEXT|1|'ssh'|0",
          "address|TEXT|1|''|0", "port|INTEGER|1|22|0", "identity_id|TEXT|0|NULL|0", "jump_host_id|TEXT|0|NULL|0",
          "tags|TEXT|1|'[]'|0", "sort_order|INTEGER|1|0|0", "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0",
          "group_id|TEXT|0|NULL|0", "initial_commands|TEXT|1|''|0"}},
        {"forwarding_rule",
         {"id|TEXT|0|NULL|1", "host_id|TEXT|1|NULL|0", "type|TEXT|1|NULL|0", "bind_addr|TEXT|1|'127.0.0.1'|0",
          "bind_port|INTEGER|1|NULL|0", "dest_addr|TEXT|0|NULL|0", "dest_port|INTEGER|0|NULL|0",
          "enabled|INTEGER|1|0|0", "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0"}},
        {"known_host",
         {"id|TEXT|0|NULL|1", "hostname|TEXT|1|NULL|0", "port|INTEGER|1|NULL|0", "key_type|TEXT|1|NULL|0",
          "fingerprint|TEXT|1|NULL|0", "public_key|TEXT|1|NULL|0", "first_seen|TEXT|1|NULL|0"}},
        {"app_setting", {"key|TEXT|0|NULL|1", "value|TEXT|1|NULL|0"}},
        {"tombstone", {"entity|TEXT|1|NULL|1", "id|TEXT|1|NULL|2", "deleted_at|TEXT|1|NULL|0"}},
        {"meta", {"key|TEXT|0|NULL|1", "value|TEXT|1|NULL|0"}},
        {"host_group",
         {"id|TEXT|0|NULL|1", "vault_id|TEXT|1|NULL|0", "parent_id|TEXT|0|NULL|0", "name|TEXT|1|NULL|0",
          "sort_order|INTEGER|1|0|0", "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0"}},
    };
    for (const auto& [table, columns] : expected) EXPECT_EQ(columnsOf(table), columns) << table;

    // "table|from|to table|to column|on delete"
    const std::vector<std::pair<std::string, Lines>> references{
        {"identity", {"key|key_id|id|SET NULL"}},
        {"host",
         {"host_group|group_id|id|SET NULL", "host|jump_host_id|id|SET NULL", "identity|identity_id|id|SET NULL",
          "vault|vault_id|id|CASCADE"}},
        {"forwarding_rule", {"host|host_id|id|CASCADE"}},
        {"host_group", {"host_group|parent_id|id|CASCADE", "vault|vault_id|id|CASCADE"}},
    };
    for (const auto& [table, expectedReferences] : references) {
        Lines actual;
        for (const auto& line : query("PRAGMA foreign_key_list(" + table + ")")) {
            // id|seq|table|from|to|on_update|on_delete|match
            std::vector<std::string> cells;
            std::size_t start = 0;
            for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
                cells.push_back(line.substr(start, bar - start));
            cells.push_back(line.substr(start));
            actual.push_back(cells[2] + "|" + cells[3] + "|" + cells[4] + "|" + cells[6]);
        }
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expectedReferences) << table;
    }

    EXPECT_EQ(query("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              (Lines{"idx_fwd_host|forwarding_rule", "idx_group_parent|host_group", "idx_group_vault|host_group",
                     "idx_host_jump|host", "idx_host_vault|host"}));
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (Lines{"app_setting", "forwarding_rule", "host", "host_group", "identity", "key", "known_host", "meta",
                     "schema_migration", "tombstone", "vault"}));
    EXPECT_EQ(query("SELECT identifier FROM schema_migration"), (Lines{"v1", "v2", "v3", "v4", "v5"}));
}

TEST_F(VaultSchemaTest, ADatabaseStoppedAtV2IsBroughtForward) {
    {
        auto queue = DatabaseQueue::open(databasePath(), keyedConfiguration(test::testKey()));
        vaultMigrator(vaultSchemaMigrations().first(2)).migrate(*queue);
        EXPECT_EQ(rows(*queue, "SELECT identifier FROM schema_migration"), (Lines{"v1", "v2"}));
        queue->write([](Connection& db) {
            db.execute("INSERT INTO vault (id, name, created_at, updated_at) VALUES ('v', 'V', 't', 't')");
            db.execute(
                "INSERT INTO host (id, vault_id, label, created_at, updated_at) VALUES ('h', 'v', 'H', 't', 't')");
        });
    }
    EXPECT_EQ(query("SELECT identifier FROM schema_migration"), (Lines{"v1", "v2", "v3", "v4", "v5"}));
    EXPECT_EQ(query("SELECT id, group_id, initial_commands FROM host"), (Lines{"h|NULL|"}));
    EXPECT_EQ(query("SELECT count(*) FROM host_group"), (Lines{"0"}));
}

TEST_F(VaultSchemaTest, MinimalRowsGetTheDeclaredDefaults) {
    addVaultWithHost("v", "h");
    EXPECT_EQ(query("SELECT conn_type, address, port, tags, sort_order, initial_commands FROM host"),
              (Lines{"ssh||22|[]|0|"}));
    EXPECT_EQ(query("SELECT color, sort_order FROM vault"), (Lines{"purple|0"}));
}

TEST_F(VaultSchemaTest, KnownHostTripleIsUnique) {
    const std::string insert =
        "INSERT INTO known_host (id, hostname, port, key_type, fingerprint, public_key, first_seen) "
        "VALUES (?, 'example.org', 22, ?, 'f', 'k', 't')";
    exec(insert, {"a", "ssh-ed25519"});
    exec(insert, {"b", "ecdsa-sha2-nistp256"});
    try {
        exec(insert, {"c", "ssh-ed25519"});
        FAIL() << "expected a constraint error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), 19);
    }
    EXPECT_EQ(query("SELECT id FROM known_host ORDER BY id"), (Lines{"a", "b"}));
}

TEST_F(VaultSchemaTest, DeletingAVaultRemovesItsTreeAndClearsReferencesFromOutside) {
    addVaultWithHost("v1", "h1");
    addVaultWithHost("v2", "h2");
    exec(
        "INSERT INTO host_group (id, vault_id, parent_id, name, created_at, updated_at) VALUES "
        "('g', 'v1', NULL, 'G', 't', 't'), ('g-child', 'v1', 'g', 'C', 't', 't')");
    exec(
        "INSERT INTO forwarding_rule (id, host_id, type, bind_port, created_at, updated_at) "
        "VALUES ('r', 'h1', 'local', 8080, 't', 't')");
    exec("UPDATE host SET jump_host_id = 'h1' WHERE id = 'h2'");

    exec("DELETE FROM vault WHERE id = 'v1'");

    EXPECT_EQ(query("SELECT id, jump_host_id FROM host"), (Lines{"h2|NULL"}));
    EXPECT_EQ(query("SELECT count(*) FROM host_group"), (Lines{"0"}));
    EXPECT_EQ(query("SELECT count(*) FROM forwarding_rule"), (Lines{"0"}));
}

TEST_F(VaultSchemaTest, DeletingAKeyLoginOrGroupClearsReferencesToIt) {
    addVaultWithHost("v", "h");
    exec(
        "INSERT INTO key (id, name, type, private_pem, public_line, created_at, updated_at) "
        "VALUES ('k', 'K', 'ed25519', 'pem', 'pub', 't', 't')");
    exec(
        "INSERT INTO identity (id, label, username, auth_method, key_id, created_at, updated_at) "
        "VALUES ('i', 'I', 'root', 'key', 'k', 't', 't')");
    exec("INSERT INTO host_group (id, vault_id, name, created_at, updated_at) VALUES ('g', 'v', 'G', 't', 't')");
    exec("UPDATE host SET identity_id = 'i', group_id = 'g'");

    exec("DELETE FROM key WHERE id = 'k'");
    EXPECT_EQ(query("SELECT id, key_id FROM identity"), (Lines{"i|NULL"}));
    exec("DELETE FROM identity WHERE id = 'i'");
    exec("DELETE FROM host_group WHERE id = 'g'");
    EXPECT_EQ(query("SELECT id, identity_id, group_id FROM host"), (Lines{"h|NULL|NULL"}));
}

TEST_F(VaultSchemaTest, AReferenceToNoRowIsRejected) {
    addVaultWithHost("v", "h");
    EXPECT_THROW(exec("UPDATE host SET identity_id = '' WHERE id = 'h'"), DatabaseError);
    EXPECT_EQ(query("SELECT identity_id FROM host"), (Lines{"NULL"}));
}

}  // namespace
}  // namespace orrindel
