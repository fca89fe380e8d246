#include <app/main-window/HostDuplicate.hpp>

#include <VaultCore/Uuid.hpp>

#include <asio/use_awaitable.hpp>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>
#include <utility>

namespace orrindel {

QString uniqueCopyName(const QString& label, const std::string& vaultID, const std::vector<HostRecord>& hosts) {
    QSet<QString> taken;
    for (const HostRecord& host : hosts) {
        if (host.vaultId == vaultID) taken.insert(QString::fromStdString(host.label));
    }
    static const QRegularExpression copySuffix(QStringLiteral("\\s+copy(\\s+\\d+)?$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch suffix = copySuffix.match(label);
    const QString base = suffix.hasMatch() ? label.left(suffix.capturedStart()) : label;

    const QString first = base + QStringLiteral(" copy");
    if (!taken.contains(first)) return first;
    for (qsizetype number = 2;; ++number) {
        QString candidate = first + QLatin1Char(' ') + QString::number(number);
        if (!taken.contains(candidate)) return candidate;
    }
}

HostDuplicate planHostDuplicate(const HostRecord& source, const std::vector<HostRecord>& hosts,
                                const std::vector<IdentityRecord>& identities) {
    HostDuplicate duplicate;
    duplicate.sourceID = source.id;
    duplicate.copy = source;
    duplicate.copy.id = newUuidText();
    duplicate.copy.label =
        uniqueCopyName(QString::fromStdString(source.label), source.vaultId, hosts).toStdString();
    duplicate.copy.createdAt.clear();
    duplicate.copy.updatedAt.clear();

    if (source.identityId) {
        const auto login = std::find_if(identities.begin(), identities.end(),
                                        [&](const IdentityRecord& identity) { return identity.id == *source.identityId; });
        const auto users = std::count_if(hosts.begin(), hosts.end(),
                                         [&](const HostRecord& host) { return host.identityId == source.identityId; });
        if (login != identities.end() && users == 1) {
            IdentityRecord copy = *login;
            copy.id = newUuidText();
            copy.createdAt.clear();
            copy.updatedAt.clear();
            duplicate.copy.identityId = copy.id;
            duplicate.login = std::move(copy);
        }
    }
    return duplicate;
}

asio::awaitable<void> writeHostDuplicate(VaultDatabase database, HostDuplicate duplicate) {
    // Each store call is made before its co_await: g++ 12 mishandles
    // temporaries built inside a co_await expression.
    std::exception_ptr failure;
    const auto remember = [&failure] {
        if (!failure) failure = std::current_exception();
    };

    if (duplicate.login) {
        auto insertLogin = database.repository<IdentityRecord>().insert(*duplicate.login, asio::use_awaitable);
        try {
            co_await std::move(insertLogin);
        } catch (...) {
            remember();
        }
    }
    auto insertHost = database.repository<HostRecord>().insert(duplicate.copy, asio::use_awaitable);
    try {
        co_await std::move(insertHost);
    } catch (...) {
        remember();
    }

    const auto ruleStore = database.repository<ForwardingRuleRecord>();
    std::vector<ForwardingRuleRecord> rules;
    auto readRules = ruleStore.fetchAll(asio::use_awaitable);
    try {
        rules = co_await std::move(readRules);
    } catch (...) {
        remember();
        rules.clear();
    }
    for (ForwardingRuleRecord rule : rules) {
        if (rule.hostId != duplicate.sourceID) continue;
        rule.id = newUuidText();
        rule.hostId = duplicate.copy.id;
        rule.createdAt.clear();
        rule.updatedAt.clear();
        auto insertRule = ruleStore.insert(std::move(rule), asio::use_awaitable);
        try {
            co_await std::move(insertRule);
        } catch (...) {
            remember();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orrindel
