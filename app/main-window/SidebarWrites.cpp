#include <app/main-window/SidebarWrites.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/DatabaseError.hpp>
#include <vault-store/HostGroupMover.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/TombstoneRepository.hpp>

#include <asio/use_awaitable.hpp>

#include <exception>
#include <utility>

namespace orrindel {

namespace {

// Reads the row with that id and writes it back with `text` in `field` and
// the update time, in one write.
//
// These writes are plain functions that hand back the store's awaitable, and
// the coroutines below make each store call before its co_await: g++ 12
// destroys a lambda built inside a coroutine's co_await expression twice.
template <VaultEntityRecord R>
asio::awaitable<void> changeStoredText(const VaultDatabase& database, std::string id, std::string R::*field,
                                       std::string text) {
    return database.dbQueue()->asyncWrite(
        [id = std::move(id), field, text = std::move(text), now = database.timestampText()](Connection& db) {
            std::optional<R> record = fetchRecord<R>(db, {id});
            if (!record) throw RecordNotFoundError(R::tableName);
            (*record).*field = text;
            record->updatedAt = now;
            updateRecord(db, *record);
        },
        asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> removeHost(VaultDatabase database, std::string hostID) {
    return database.repository<HostRecord>().remove(std::move(hostID), asio::use_awaitable);
}

asio::awaitable<void> removeVault(VaultDatabase database, std::string vaultID) {
    return database.repository<VaultRecord>().remove(std::move(vaultID), asio::use_awaitable);
}

asio::awaitable<void> removeGroupTree(VaultDatabase database, std::vector<std::string> below, std::string groupID) {
    below.push_back(std::move(groupID));
    // One transaction, so that a process that ends during it leaves the whole
    // tree or none of it.
    auto write = database.dbQueue()->asyncWrite(
        [ids = std::move(below), deletedAt = database.timestampText()](Connection& db) {
            std::exception_ptr failure;
            for (const std::string& id : ids) {
                // The row and its tombstone go together or not at all.
                db.execute("SAVEPOINT group_delete");
                try {
                    removeWithTombstone<HostGroupRecord>(db, id, deletedAt);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                    db.execute("ROLLBACK TO group_delete");
                }
                db.execute("RELEASE group_delete");
            }
            return failure;
        },
        asio::use_awaitable);
    const std::exception_ptr failure = co_await std::move(write);
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> renameHost(VaultDatabase database, std::string hostID, std::string label) {
    return changeStoredText(database, std::move(hostID), &HostRecord::label, std::move(label));
}

asio::awaitable<void> renameGroup(VaultDatabase database, std::string groupID, std::string name) {
    return changeStoredText(database, std::move(groupID), &HostGroupRecord::name, std::move(name));
}

asio::awaitable<void> moveHostTo(VaultDatabase database, std::string hostID, std::string vaultID,
                                 std::optional<std::string> groupID) {
    return HostGroupMover{std::move(database)}.moveHost(std::move(hostID), std::move(vaultID), std::move(groupID),
                                                        asio::use_awaitable);
}

asio::awaitable<void> moveGroupTo(VaultDatabase database, std::string groupID, std::string vaultID,
                                  std::optional<std::string> parentID) {
    auto move = HostGroupMover{std::move(database)}.moveGroup(std::move(groupID), std::move(vaultID),
                                                              std::move(parentID), asio::use_awaitable);
    try {
        co_await std::move(move);
    } catch (const HostGroupMover::MoveError& error) {
        // A place inside the group's own subtree: nothing was written, and
        // the reload shows the tree as it was.
        if (error.kind() != HostGroupMover::MoveError::Kind::cycle) throw;
    }
}

}  // namespace orrindel
