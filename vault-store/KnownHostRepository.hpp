#pragma once

#include <vault-store/DatabaseQueue.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/TombstoneRepository.hpp>
#include <vault-store/VaultClock.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orrindel {

// The trusted host keys, one per (hostname, port, keyType). Host names, key
// types and fingerprints are opaque text: compared exactly, never normalised.
// Operations take asio completion tokens like EntityRepository's.
class KnownHostRepository {
public:
    KnownHostRepository(std::shared_ptr<DatabaseQueue> dbQueue, VaultClock clock)
        : dbQueue_(std::move(dbQueue)), clock_(std::move(clock)) {}

    // An empty firstSeen is filled with now; any other text is kept as given.
    // Completes with the record as stored.
    template <class Token>
    auto insert(KnownHostRecord record, Token&& token) const {
        if (record.firstSeen.empty()) record.firstSeen = timestampNow(clock_);
        return dbQueue_->asyncWrite(
            [record = std::move(record)](Connection& db) mutable {
                insertRecord(db, record);
                return std::move(record);
            },
            std::forward<Token>(token));
    }

    // Completes with std::optional<KnownHostRecord>.
    template <class Token>
    auto fetch(std::string id, Token&& token) const {
        return dbQueue_->asyncRead(
            [id = std::move(id)](Connection& db) { return fetchRecord<KnownHostRecord>(db, {id}); },
            std::forward<Token>(token));
    }

    template <class Token>
    auto fetchAll(Token&& token) const {
        return dbQueue_->asyncRead([](Connection& db) { return fetchAllRecords<KnownHostRecord>(db); },
                                   std::forward<Token>(token));
    }

    // Rewrites every column but id exactly as passed; nothing is stamped.
    template <class Token>
    auto update(KnownHostRecord record, Token&& token) const {
        return dbQueue_->asyncWrite([record = std::move(record)](Connection& db) { updateRecord(db, record); },
                                    std::forward<Token>(token));
    }

    // Completes with std::optional<KnownHostRecord>.
    template <class Token>
    auto find(std::string hostname, std::int64_t port, std::string keyType, Token&& token) const {
        return dbQueue_->asyncRead([hostname = std::move(hostname), port, keyType = std::move(keyType)](
                                       Connection& db) { return findKnownHost(db, hostname, port, keyType); },
                                   std::forward<Token>(token));
    }

    template <class Token>
    auto remove(std::string id, Token&& token) const {
        auto deletedAt = timestampNow(clock_);
        return dbQueue_->asyncWrite(
            [id = std::move(id), deletedAt = std::move(deletedAt)](Connection& db) {
                removeWithTombstone<KnownHostRecord>(db, id, deletedAt);
            },
            std::forward<Token>(token));
    }

private:
    static std::optional<KnownHostRecord> findKnownHost(Connection& db, const std::string& hostname, std::int64_t port,
                                                        const std::string& keyType);

    std::shared_ptr<DatabaseQueue> dbQueue_;
    VaultClock clock_;
};

}  // namespace orrindel
