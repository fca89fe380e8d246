#pragma once

#include <vault-format/MergePlan.hpp>
#include <vault-format/VaultPayload.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <map>
#include <string>

// The read side of the exchange code: the whole store as an exchange payload
// (export, backups) and as the local state a merge is planned against.
namespace orrindel::VaultStore {

// Every table of an exchange file, each read in the table's natural order,
// inside one read transaction. The install id is the "install_id" row of
// meta, or empty when that row is missing or cannot be read; every setting
// comes back as text. Throws the first failing table read.
asio::awaitable<VaultPayload> snapshot(VaultDatabase database);

// The eight row tables in exchange form, inside one read transaction; no
// settings, no install id.
asio::awaitable<LocalVaultState> loadLocalState(VaultDatabase database);

// The same reads on a connection the caller already holds inside a
// transaction (the merge plans again inside its write transaction).
VaultPayload readSnapshot(Connection& db);
LocalVaultState readLocalState(Connection& db);

// Every row of app_setting, each value the text stored: the store keeps no
// type, so none is guessed.
std::map<std::string, JSONScalar> loadSettings(Connection& db);

}  // namespace orrindel::VaultStore
