/*
 * Copies a host in two stages. planHostDuplicate() prepares the new records from the loaded lists
 * without touching the store, and writeHostDuplicate() inserts them in one write. The plan clears
 * the timestamps and the write sets them, so all the new rows carry the same time. Forwarding
 * rules are read during the write, which is why the plan keeps the source's id.
 */
#include <app/main-window/HostDuplicate.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>

#include <VaultCore/Uuid.hpp>

#include <asio/use_awaitable.hpp>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>
#include <utility>

namespace orrindel {

// For "web copy 2" the base is "web"; if "web copy" and "web copy 2" are taken, the result is "web
// copy 3". Only the last suffix goes, so "web copy copy" has the base "web copy".
QString uniqueCopyName(const QString& label, const std::string& vaultID, const std::vector<HostRecord>& hosts) {
    QSet<QString> taken;
    for (const HostRecord& host : hosts) {
        if (host.vaultId == vaultID) taken.insert(QString::fromStdString(host.label));
    }
    // White space before the word is required, so a host labelled just "copy" becomes "copy copy".
    static const QRegularExpression copySuffix(QStringLiteral("\\s+copy(\\s+\\d+)?$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch suffix = copySuffix.match(label);
    const QString base = suffix.hasMatch() ? label.left(suffix.capturedStart()) : label;

    const QString first = base + QStringLiteral(" copy");
    if (!taken.contains(first)) return first;
    // The loop ends because the set of taken labels is finite.
    for (qsizetype number = 2;; ++number) {
        QString candidate = first + QLatin1Char(' ') + QString::number(number);
        if (!taken.contains(candidate)) return candidate;
    }
}

HostDuplicate planHostDuplicate(const HostRecord& source, const std::vector<HostRecord>& hosts,
                                const std::vector<IdentityRecord>& identities) {
    HostDuplicate duplicate;
    duplicate.sourceID = source.id;
    // Copying the whole record first carries over every field that is not replaced below.
    duplicate.copy = source;
    duplicate.copy.id = newUuidText();
    duplicate.copy.label =
        uniqueCopyName(QString::fromStdString(source.label), source.vaultId, hosts).toStdString();
    duplicate.copy.createdAt.clear();
    duplicate.copy.updatedAt.clear();

    if (source.identityId) {
        const auto login = std::find_if(identities.begin(), identities.end(),
                                        [&](const IdentityRecord& identity) { return identity.id == *source.identityId; });
        // The source counts itself when it is in the list, so 1 means that no other host uses the
        // login. If the source is not in the list, the count is not a sign of sole use: 0 leaves
        // the login shared.
        const auto users = std::count_if(hosts.begin(), hosts.end(),
                                         [&](const HostRecord& host) { return host.identityId == source.identityId; });
        if (login != identities.end() && users == 1) {
            IdentityRecord copy = *login;
            copy.id = newUuidText();
            copy.createdAt.clear();
            copy.updatedAt.clear();
            // The new host must point to the copied login, or it would go on using the source's.
            duplicate.copy.identityId = copy.id;
            duplicate.login = std::move(copy);
        }
    }
    return duplicate;
}

// Both parameters are taken by value, so the coroutine owns them while it is suspended.
asio::awaitable<void> writeHostDuplicate(VaultDatabase database, HostDuplicate duplicate) {
    // One transaction: a process that ends during the write leaves either no
    // copy or the whole copy, never a host without its rules. A failed
    // statement undoes itself alone, so the steps after it still run.
    auto write = database.dbQueue()->asyncWrite(
        [duplicate = std::move(duplicate), now = database.timestampText()](Connection& db) {
            std::exception_ptr failure;
            const auto attempt = [&failure](const auto& step) {
                try {
                    step();
                } catch (...) {
                    // Later failures may merely follow from the first, so only that one is kept.
                    if (!failure) failure = std::current_exception();
                }
            };
            // Taken by value because the closure is not mutable, which makes the captured
            // duplicate const; the stamps go on the local copy.
            const auto insertStamped = [&db, &now](auto record) {
                record.createdAt = now;
                record.updatedAt = now;
                insertRecord(db, record);
            };

            // The login goes before the host and the host before its rules, so each row is
            // inserted after the one whose id it holds.
            if (duplicate.login) attempt([&] { insertStamped(*duplicate.login); });
            attempt([&] { insertStamped(duplicate.copy); });
            std::vector<ForwardingRuleRecord> rules;
            // The list is complete before the first copy is inserted, so the loop does not meet
            // its own copies. If reading fails, it stays empty and no rule is copied.
            attempt([&] { rules = fetchAllRecords<ForwardingRuleRecord>(db); });
            for (ForwardingRuleRecord rule : rules) {
                if (rule.hostId != duplicate.sourceID) continue;
                rule.id = newUuidText();
                rule.hostId = duplicate.copy.id;
                attempt([&] { insertStamped(rule); });
            }
            // Returned as a value, not thrown, so that the closure ends normally and the steps
            // that succeeded are kept.
            return failure;
        },
        asio::use_awaitable);
    const std::exception_ptr failure = co_await std::move(write);
    // Thrown only after the write has completed, so a caller that sees this exception may still
    // find part of the copy stored.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orrindel
