#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace orrindel {

class Connection;

// Moves a host, or a group with everything below it, into another group, to
// a vault's top level or into another vault. Moves are plain updates: no
// tombstones; every row a move changes gets one updated_at, read from the
// database's clock on the calling thread before the move is queued. Each move
// is one write transaction: applied entirely or not at all.
//
// Operations take an asio completion token; handlers receive
// (std::exception_ptr) on their associated executor. Database errors (a
// target vault or group that does not exist breaks a foreign key) pass
// through unchanged.
struct HostGroupMover {
    class MoveError : public std::runtime_error {
    public:
        enum class Kind {
            cycle,  // the target parent is the moved group or lies below it
        };
        explicit MoveError(Kind kind);
        Kind kind() const noexcept { return kind_; }

    private:
        Kind kind_;
    };

    VaultDatabase db;

    // targetGroupId nothing: the target vault's top level. The caller passes
    // a target group of the target vault. A host that does not exist is no
    // error and changes nothing.
    template <class Token>
    auto moveHost(std::string hostId, std::string targetVaultId, std::optional<std::string> targetGroupId,
                  Token&& token) const {
        return db.dbQueue()->asyncWrite(
            [hostId = std::move(hostId), targetVaultId = std::move(targetVaultId),
             targetGroupId = std::move(targetGroupId), now = db.timestampText()](Connection& connection) {
                moveHostRows(connection, hostId, targetVaultId, targetGroupId, now);
            },
            std::forward<Token>(token));
    }

    // The group takes the new parent (nothing: the vault's top level); its
    // subgroups keep their parents, and they and every host in the subtree
    // follow it into the target vault. Fails with MoveError::Kind::cycle,
    // writing nothing, when the target parent lies in the moved subtree.
    template <class Token>
    auto moveGroup(std::string groupId, std::string targetVaultId, std::optional<std::string> targetParentId,
                   Token&& token) const {
        return db.dbQueue()->asyncWrite(
            [groupId = std::move(groupId), targetVaultId = std::move(targetVaultId),
             targetParentId = std::move(targetParentId), now = db.timestampText()](Connection& connection) {
                moveGroupRows(connection, groupId, targetVaultId, targetParentId, now);
            },
            std::forward<Token>(token));
    }

private:
    // The statements of one move, inside the queue's write transaction.
    static void moveHostRows(Connection& connection, const std::string& hostId, const std::string& targetVaultId,
                             const std::optional<std::string>& targetGroupId, const std::string& timestamp);
    static void moveGroupRows(Connection& connection, const std::string& groupId, const std::string& targetVaultId,
                              const std::optional<std::string>& targetParentId, const std::string& timestamp);
};

}  // namespace orrindel
