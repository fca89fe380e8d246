#pragma once

#include <vault-store/DatabaseQueue.hpp>
#include <vault-store/RowOperations.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orrindel {

// Records the deletion of (entity, id), replacing an earlier tombstone of the
// same row so it carries the latest deletion time. Runs inside the caller's
// write transaction, next to the delete it records.
void writeTombstone(Connection& db, std::string_view entity, std::string_view id, std::string_view deletedAt);

// A repository delete: the row, if any, and its tombstone in one transaction.
// Rows that the schema's foreign-key actions remove or clear get no tombstone.
template <class R>
void removeWithTombstone(Connection& db, const std::string& id, std::string_view deletedAt) {
    deleteRecord<R>(db, {id});
    writeTombstone(db, R::tableName, id, deletedAt);
}

class TombstoneRepository {
public:
    explicit TombstoneRepository(std::shared_ptr<DatabaseQueue> dbQueue) : dbQueue_(std::move(dbQueue)) {}

    // Completes with (std::exception_ptr, std::vector<TombstoneRecord>).
    template <class Token>
    auto fetchAll(Token&& token) const {
        return dbQueue_->asyncRead([](Connection& db) { return fetchAllRecords<TombstoneRecord>(db); },
                                   std::forward<Token>(token));
    }

private:
    std::shared_ptr<DatabaseQueue> dbQueue_;
};

}  // namespace orrindel
