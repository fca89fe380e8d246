#include <app/forwarding/ForwardingService.hpp>

#include <app/terminal/HostKeyPromptBridge.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/DatabaseError.hpp>
#include <vault-store/RowOperations.hpp>

#include <asio/use_awaitable.hpp>

#include <exception>

namespace orrindel {

ForwardingService::ForwardingService(QObject* parent) : QObject(parent), hostKeys_(HostKeyPromptBridge::create()) {
    connect(hostKeys_.get(), &HostKeyPromptBridge::pendingChanged, this, &ForwardingService::hostKeysChanged);
}

ForwardingService::~ForwardingService() = default;

void ForwardingService::setDatabase(VaultDatabase database) { database_ = std::move(database); }

asio::awaitable<void> ForwardingService::reconcile() { co_return; }

namespace {

// Writes only the switch (and the update time) onto the row as stored, read
// inside the write, so that an edit made elsewhere is kept.
asio::awaitable<void> storeSwitch(const VaultDatabase& database, std::string ruleID, bool enabled) {
    return database.dbQueue()->asyncWrite(
        [ruleID = std::move(ruleID), enabled, now = database.timestampText()](Connection& db) {
            std::optional<ForwardingRuleRecord> stored = fetchRecord<ForwardingRuleRecord>(db, {ruleID});
            if (!stored) throw RecordNotFoundError(ForwardingRuleRecord::tableName);
            stored->enabled = enabled;
            stored->updatedAt = now;
            updateRecord(db, *stored);
        },
        asio::use_awaitable);
}

}  // namespace

asio::awaitable<bool> ForwardingService::setRule(ForwardingRuleRecord rule, bool enabled) {
    bool written = false;
    if (database_) {
        auto write = storeSwitch(*database_, std::move(rule.id), enabled);
        try {
            co_await std::move(write);
            written = true;
        } catch (const std::exception&) {
        }
    }
    co_await reconcile();
    co_return written;
}

asio::awaitable<std::map<std::string, TunnelCounters>> ForwardingService::tunnelCounters() {
    co_return std::map<std::string, TunnelCounters>{};
}

void ForwardingService::stopAll() { database_.reset(); }

}  // namespace orrindel
