#pragma once

#include <vault-format/VaultPayload.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <string>

// Makes the store hold exactly an imported payload: its rows, tombstones and
// settings. The store's meta table (its own install id) stays as it is.
namespace orrindel::VaultStore {

// Inside the caller's write transaction: defers foreign keys to the commit,
// empties the nine tables, then writes the payload with plain inserts (a
// repeated id or known-host triple fails). A reference that the payload
// itself does not resolve fails the commit, so only a self-contained payload
// can be imported; any failure rolls the whole replace back.
void applyReplaceInTransaction(Connection& db, const VaultPayload& payload);

// The same in one write transaction of its own.
asio::awaitable<void> applyReplace(VaultPayload payload, VaultDatabase database);

// A setting as the store keeps it: text as is, integers in decimal, doubles
// in the shortest text that reads back as the same value (a whole one with
// ".0"), flags as "true" or "false".
std::string settingText(const JSONScalar& value);

}  // namespace orrindel::VaultStore
