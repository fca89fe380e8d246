#pragma once

// The in-memory form of the vault's rows: one plain value per row, no
// behaviour. Free of any database header so that the exchange-file code can
// use the same types; the row mapping lives in <vault-store/RecordMapping.hpp>.
//
// Conventions shared by every record:
// - `codingKeys` lists the column names in the order the columns are written;
//   fields and columns map one to one.
// - An absent optional is stored as NULL; the empty text is an ordinary value.
// - Secrets (a login's password, a key's passphrase and private key text)
//   are SecretText: wiped whenever a record lets them go.
// - Timestamps are opaque text ("2024-03-05T14:07:09.250Z" when stamped by the
//   store); records never produce or parse a time.
// - Fields are declared in the order of their one full initialiser, so
//   aggregate initialisation `HostRecord{id, vaultId, label, ...}` takes every
//   field in that order.

#include <VaultCore/ModelEnumerations.hpp>
#include <VaultCore/SecretText.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

struct VaultRecord {
    static constexpr std::string_view tableName = "vault";
    static constexpr std::array<std::string_view, 6> codingKeys{"id",         "name",       "color",
                                                                "sort_order", "created_at", "updated_at"};

    std::string id;
    std::string name;
    VaultColor color{};
    std::int64_t sortOrder{};
    std::string createdAt;
    std::string updatedAt;
};

struct KeyRecord {
    static constexpr std::string_view tableName = "key";
    static constexpr std::array<std::string_view, 10> codingKeys{
        "id",          "name",        "type",        "passphrase",
        "certificate", "private_pem", "public_line", "passphrase_policy",
        "created_at",  "updated_at"};

    std::string id;
    std::string name;
    KeyType type{};
    SecretText privatePem;
    std::string publicLine;
    std::optional<SecretText> passphrase;
    PassphrasePolicy passphrasePolicy{};
    std::optional<std::string> certificate;
    std::string createdAt;
    std::string updatedAt;
};

struct IdentityRecord {
    static constexpr std::string_view tableName = "identity";
    static constexpr std::array<std::string_view, 8> codingKeys{"id",          "label",  "username",   "password",
                                                                "auth_method", "key_id", "created_at", "updated_at"};

    std::string id;
    std::string label;
    std::string username;
    AuthMethod authMethod{};
    std::optional<std::string> keyId;
    std::optional<SecretText> password;
    std::string createdAt;
    std::string updatedAt;
};

struct HostRecord {
    static constexpr std::string_view tableName = "host";
    static constexpr std::array<std::string_view, 14> codingKeys{
        "id",           "label",     "address",          "port",
        "tags",         "vault_id",  "conn_type",        "identity_id",
        "jump_host_id", "group_id",  "initial_commands", "sort_order",
        "created_at",   "updated_at"};

    std::string id;
    std::string vaultId;
    std::string label;
    ConnType connType{};
    std::string address;
    std::int64_t port{};
    std::optional<std::string> identityId;
    std::optional<std::string> jumpHostId;
    std::optional<std::string> groupId;
    std::string initialCommands;
    std::vector<std::string> tags;
    std::int64_t sortOrder{};
    std::string createdAt;
    std::string updatedAt;
};

struct HostGroupRecord {
    static constexpr std::string_view tableName = "host_group";
    static constexpr std::array<std::string_view, 7> codingKeys{"id",         "name",       "vault_id",  "parent_id",
                                                                "sort_order", "created_at", "updated_at"};

    std::string id;
    std::string vaultId;
    std::optional<std::string> parentId;
    std::string name;
    std::int64_t sortOrder{};
    std::string createdAt;
    std::string updatedAt;
};

struct ForwardingRuleRecord {
    static constexpr std::string_view tableName = "forwarding_rule";
    static constexpr std::array<std::string_view, 10> codingKeys{"id",         "type",      "enabled",   "host_id",
                                                                 "bind_addr",  "bind_port", "dest_addr", "dest_port",
                                                                 "created_at", "updated_at"};

    std::string id;
    std::string hostId;
    ForwardingType type{};
    std::string bindAddr;
    std::int64_t bindPort{};
    std::optional<std::string> destAddr;
    std::optional<std::int64_t> destPort;
    bool enabled{};
    std::string createdAt;
    std::string updatedAt;
};

// One trusted host key; at most one per (hostname, port, keyType).
struct KnownHostRecord {
    static constexpr std::string_view tableName = "known_host";
    static constexpr std::array<std::string_view, 7> codingKeys{"id",       "hostname",   "port",      "fingerprint",
                                                                "key_type", "public_key", "first_seen"};

    std::string id;
    std::string hostname;
    std::int64_t port{};
    std::string keyType;  // the SSH algorithm name, free text
    std::string fingerprint;
    std::string publicKey;  // Base64 of the key blob
    std::string firstSeen;
};

// The trace of a deleted row, keyed by (entity, id); `entity` is the deleted
// row's table name.
struct TombstoneRecord {
    static constexpr std::string_view tableName = "tombstone";
    static constexpr std::array<std::string_view, 3> codingKeys{"entity", "id", "deleted_at"};

    std::string entity;
    std::string id;
    std::string deletedAt;
};

}  // namespace orrindel
