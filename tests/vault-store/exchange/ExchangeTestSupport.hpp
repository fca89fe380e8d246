#pragma once

#include "../VaultStoreTestSupport.hpp"

#include <tests/vault-format/SamplePayload.hpp>

#include <vault-store/RowOperations.hpp>
#include <vault-store/TombstoneRepository.hpp>
#include <vault-store/exchange/PayloadConversion.hpp>
#include <vault-store/exchange/ReplaceImport.hpp>
#include <vault-store/exchange/StoreSnapshot.hpp>

#include <VaultCore/SecureBytes.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace orrindel::test {

// The smallest Argon2id memory a file may name: sealing takes microseconds.
inline constexpr std::int64_t smallMemKiB = 8;

// A typed passphrase as the exchange operations take it.
inline std::shared_ptr<const SecureBytes> secret(std::string_view typed) {
    return std::make_shared<const SecureBytes>(
        ByteView(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
}

// Every row of every table, in rowid order, with each value's type: two
// dumps are equal only when the stores hold exactly the same content.
inline std::string dumpOf(const VaultDatabase& db) {
    return db.dbQueue()->read([](Connection& c) {
        std::vector<std::string> tables;
        c.forEachRow("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
                     [&](const Row& row) { tables.push_back(row.text(0)); });
        std::string dump;
        for (const auto& table : tables) {
            dump += "== " + table + "\n";
            c.forEachRow("SELECT * FROM " + table + " ORDER BY rowid", {}, [&](const Row& row) {
                for (int i = 0; i < row.columnCount(); ++i) {
                    dump += row.type(i) == ColumnType::null ? "NULL" : "'" + row.text(i) + "'";
                    dump += i + 1 < row.columnCount() ? "|" : "\n";
                }
            });
        }
        return dump;
    });
}

// Writes a payload's rows with plain inserts, independently of the import
// code under test; the install id goes to meta.
inline void seedStore(const VaultDatabase& db, const VaultPayload& payload) {
    db.dbQueue()->write([&](Connection& c) {
        c.execute("PRAGMA defer_foreign_keys = ON");
        for (const auto& row : payload.vaults) insertRecord(c, asRecord(row));
        for (const auto& row : payload.groups) insertRecord(c, asRecord(row));
        for (const auto& row : payload.keys) insertRecord(c, asRecord(row));
        for (const auto& row : payload.identities) insertRecord(c, asRecord(row));
        for (const auto& row : payload.hosts) insertRecord(c, asRecord(row));
        for (const auto& row : payload.forwardingRules) insertRecord(c, asRecord(row));
        for (const auto& row : payload.knownHosts) insertRecord(c, asRecord(row));
        for (const auto& row : payload.tombstones) writeTombstone(c, row.entity, row.id, row.deletedAt);
        for (const auto& [key, value] : payload.settings) {
            c.execute("INSERT INTO app_setting (key, value) VALUES (?, ?)", {key, VaultStore::settingText(value)});
        }
        c.execute("INSERT OR REPLACE INTO meta (key, value) VALUES ('install_id', ?)", {payload.installId});
    });
}

template <class Row>
std::vector<Row> sortedRows(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    return rows;
}

// The same rows whatever order the store returned them in.
inline VaultPayload asSets(VaultPayload payload) {
    payload.vaults = sortedRows(std::move(payload.vaults));
    payload.identities = sortedRows(std::move(payload.identities));
    payload.keys = sortedRows(std::move(payload.keys));
    payload.hosts = sortedRows(std::move(payload.hosts));
    payload.groups = sortedRows(std::move(payload.groups));
    payload.forwardingRules = sortedRows(std::move(payload.forwardingRules));
    payload.knownHosts = sortedRows(std::move(payload.knownHosts));
    std::sort(payload.tombstones.begin(), payload.tombstones.end(),
              [](const auto& a, const auto& b) { return std::tie(a.entity, a.id) < std::tie(b.entity, b.id); });
    return payload;
}

inline VaultPayload snapshotOf(const VaultDatabase& db) { return await(VaultStore::snapshot(db)); }

inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Bytes bytesOfFile(const std::filesystem::path& path) {
    const auto text = contentsOf(path);
    return Bytes(text.begin(), text.end());
}

inline void writeFileText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Stores in one private folder, each a separate keyed database file.
class ExchangeTest : public ::testing::Test {
protected:
    VaultDatabase openStore(const std::string& name) {
        return VaultDatabase(dir_ / (name + ".db"), testKey(), clock_.clock());
    }

    fixtures::TempDir dir_;
    ManualClock clock_;
};

}  // namespace orrindel::test
