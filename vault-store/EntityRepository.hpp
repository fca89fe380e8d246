#pragma once

#include <vault-store/DatabaseQueue.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/TombstoneRepository.hpp>
#include <vault-store/VaultClock.hpp>

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orrindel {

// The six records with an "id" key and both timestamps.
template <class R>
concept VaultEntityRecord = MappedRecord<R> && RecordMapping<R>::primaryKey.size() == 1 &&
                            requires(R record, const R& constRecord) {
    { constRecord.id } -> std::convertible_to<std::string>;
    record.createdAt = std::string();
    record.updatedAt = std::string();
};

// Creates, changes, lists and deletes one kind of entity record. Writes stamp
// the record from the clock, read on the calling thread; every delete leaves
// a tombstone in the same transaction.
//
// Every operation takes an asio completion token; handlers receive
// (std::exception_ptr[, result]) on their associated executor.
template <VaultEntityRecord R>
class EntityRepository {
public:
    EntityRepository(std::shared_ptr<DatabaseQueue> dbQueue, VaultClock clock)
        : dbQueue_(std::move(dbQueue)), clock_(std::move(clock)) {}

    // Completes with the record as stored: both timestamps set to now.
    template <class Token>
    auto insert(R record, Token&& token) const {
        const auto now = timestampNow(clock_);
        record.createdAt = now;
        record.updatedAt = now;
        return dbQueue_->asyncWrite(
            [record = std::move(record)](Connection& db) mutable {
                insertRecord(db, record);
                return std::move(record);
            },
            std::forward<Token>(token));
    }

    // Completes with the record as stored: updatedAt set to now, createdAt as
    // passed. A missing row fails with RecordNotFoundError.
    template <class Token>
    auto update(R record, Token&& token) const {
        record.updatedAt = timestampNow(clock_);
        return dbQueue_->asyncWrite(
            [record = std::move(record)](Connection& db) mutable {
                updateRecord(db, record);
                return std::move(record);
            },
            std::forward<Token>(token));
    }

    // Completes with std::optional<R>.
    template <class Token>
    auto fetch(std::string id, Token&& token) const {
        return dbQueue_->asyncRead([id = std::move(id)](Connection& db) { return fetchRecord<R>(db, {id}); },
                                   std::forward<Token>(token));
    }

    // Completes with every record of the table, in no defined order.
    template <class Token>
    auto fetchAll(Token&& token) const {
        return dbQueue_->asyncRead([](Connection& db) { return fetchAllRecords<R>(db); }, std::forward<Token>(token));
    }

    // Deletes the row, if any, and writes its tombstone. Rows that the schema's
    // foreign-key actions remove or clear get no tombstone.
    template <class Token>
    auto remove(std::string id, Token&& token) const {
        auto deletedAt = timestampNow(clock_);
        return dbQueue_->asyncWrite(
            [id = std::move(id), deletedAt = std::move(deletedAt)](Connection& db) {
                removeWithTombstone<R>(db, id, deletedAt);
            },
            std::forward<Token>(token));
    }

private:
    std::shared_ptr<DatabaseQueue> dbQueue_;
    VaultClock clock_;
};

}  // namespace orrindel
