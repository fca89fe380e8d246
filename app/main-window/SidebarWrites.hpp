#pragma once

#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orrindel {

// The store writes behind the sidebar's edits. Each takes copies of what it
// needs, so it runs to its end whatever happens to the window meanwhile, and
// throws when it did not store everything it was asked to.

// Deletes one host or vault with its tombstone; the schema removes what
// belongs to it.
asio::awaitable<void> removeHost(VaultDatabase database, std::string hostID);
asio::awaitable<void> removeVault(VaultDatabase database, std::string vaultID);

// Deletes each group of `below` in that order, then the group itself, each
// with its tombstone, all in one write. A failed delete does not stop the
// next; the others are kept, and the first failure is thrown at the end.
asio::awaitable<void> removeGroupTree(VaultDatabase database, std::vector<std::string> below, std::string groupID);

// Give a host a new label or a group a new name. The row is read again
// inside the write, so only the label (name) and its update time change:
// a move or an edit stored since the lists were loaded stays. A row that is
// gone fails with RecordNotFoundError.
asio::awaitable<void> renameHost(VaultDatabase database, std::string hostID, std::string label);
asio::awaitable<void> renameGroup(VaultDatabase database, std::string groupID, std::string name);

// Moves through the store's group mover: a host into a vault's top level or
// a group; a group, with everything below it, under another parent or to a
// vault's top level. A group moved into its own subtree is refused by the
// mover and changes nothing; that refusal is no failure.
asio::awaitable<void> moveHostTo(VaultDatabase database, std::string hostID, std::string vaultID,
                                 std::optional<std::string> groupID);
asio::awaitable<void> moveGroupTo(VaultDatabase database, std::string groupID, std::string vaultID,
                                  std::optional<std::string> parentID);

}  // namespace orrindel
