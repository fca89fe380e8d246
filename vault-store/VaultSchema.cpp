/*
 * Holds the SQL that builds the vault database in five ordered steps and hands it to a migrator.
 * v1 creates the base tables, and the later steps alter or index them, so none of those can run
 * before v1. The SQL is constant data with static lifetime. vaultMigrator turns each step into a
 * callback that executes its statements in list order on the connection it is given.
 */
#include <vault-store/VaultSchema.hpp>

#include <array>
#include <string>

namespace orrindel {

namespace {

// Foreign keys decide what a deletion takes along. Deleting a vault removes its hosts and, through
// them, their forwarding rules; deleting a key or identity only clears the column that pointed to
// it. UNIQUE in known_host allows one entry per key type for the same hostname and port. The
// (entity, id) key of tombstone is what lets a merge replace an earlier deletion time instead of
// adding a second row.
constexpr std::array<std::string_view, 11> v1{
    R"sql(CREATE TABLE vault (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT NOT NULL DEFAULT 'purple',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))sql",
    R"sql(CREATE TABLE key (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    private_pem TEXT NOT NULL,
    public_line TEXT NOT NULL,
    passphrase TEXT,
    passphrase_policy TEXT NOT NULL DEFAULT 'stored',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))sql",
    R"sql(CREATE TABLE identity (
    id TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    username TEXT NOT NULL,
    auth_method TEXT NOT NULL,
    key_id TEXT REFERENCES key(id) ON DELETE SET NULL,
    password TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))sql",
    R"sql(CREATE TABLE host (
    id TEXT PRIMARY KEY,
    vault_id TEXT NOT NULL REFERENCES vault(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    conn_type TEXT NOT NULL DEFAULT 'ssh',
    address TEXT NOT NULL DEFAULT '',
    port INTEGER NOT NULL DEFAULT 22,
    identity_id TEXT REFERENCES identity(id) ON DELETE SET NULL,
    jump_host_id TEXT REFERENCES host(id) ON DELETE SET NULL,
    tags TEXT NOT NULL DEFAULT '[]',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))sql",
    "CREATE INDEX idx_host_vault ON host(vault_id);",
    R"sql(CREATE TABLE forwarding_rule (
    id TEXT PRIMARY KEY,
    host_id TEXT NOT NULL REFERENCES host(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    bind_addr TEXT NOT NULL DEFAULT '127.0.0.1',
    bind_port INTEGER NOT NULL,
    dest_addr TEXT,
    dest_port INTEGER,
    enabled INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))sql",
    "CREATE INDEX idx_fwd_host ON forwarding_rule(host_id);",
    R"sql(CREATE TABLE known_host (
    id TEXT PRIMARY KEY,
    hostname TEXT NOT NULL,
    port INTEGER NOT NULL,
    key_type TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    public_key TEXT NOT NULL,
    first_seen TEXT NOT NULL,
    UNIQUE(hostname, port, key_type)
))sql",
    R"sql(CREATE TABLE app_setting (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))sql",
    R"sql(CREATE TABLE tombstone (
    entity TEXT NOT NULL,
    id TEXT NOT NULL,
    deleted_at TEXT NOT NULL,
    PRIMARY KEY (entity, id)
))sql",
    R"sql(CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))sql",
};

// Nullable with no default, so keys stored before this step read as having no certificate.
constexpr std::array<std::string_view, 1> v2{
    "ALTER TABLE key ADD COLUMN certificate TEXT",
};

// Deleting a group also deletes its subgroups, but their hosts stay and lose only their group_id.
// SQLite requires a NULL default for a REFERENCES column added while foreign keys are enforced,
// and group_id has one.
constexpr std::array<std::string_view, 4> v3{
    R"sql(CREATE TABLE host_group (
    id TEXT PRIMARY KEY,
    vault_id TEXT NOT NULL REFERENCES vault(id) ON DELETE CASCADE,
    parent_id TEXT REFERENCES host_group(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))sql",
    "CREATE INDEX idx_group_vault ON host_group(vault_id);",
    "CREATE INDEX idx_group_parent ON host_group(parent_id);",
    "ALTER TABLE host ADD COLUMN group_id TEXT REFERENCES host_group(id) ON DELETE SET NULL",
};

// SQLite adds a NOT NULL column only with a non-null default. Existing hosts get the empty text,
// which the exchange conversion treats as no value.
constexpr std::array<std::string_view, 1> v4{
    "ALTER TABLE host ADD COLUMN initial_commands TEXT NOT NULL DEFAULT ''",
};

// Deleting a host looks up the hosts that jump through it; without an index
// that is a scan of the whole table per deleted host, and emptying the table
// (a replace import) grows with the square of its size.
constexpr std::array<std::string_view, 1> v5{
    "CREATE INDEX idx_host_jump ON host(jump_host_id);",
};

// Registration follows this order.
constexpr std::array<SchemaMigration, 5> migrations{{
    {"v1", v1},
    {"v2", v2},
    {"v3", v3},
    {"v4", v4},
    {"v5", v5},
}};

}  // namespace

std::span<const SchemaMigration> vaultSchemaMigrations() { return migrations; }

DatabaseMigrator vaultMigrator(std::span<const SchemaMigration> steps) {
    DatabaseMigrator migrator;
    for (const auto& step : steps) {
        // The identifier is copied, but the callback captures only a span: the statement array
        // behind a caller's own step must outlive the migrator.
        migrator.registerMigration(std::string(step.identifier), [statements = step.statements](Connection& db) {
            for (const auto statement : statements) db.execute(statement);
        });
    }
    return migrator;
}

}  // namespace orrindel
