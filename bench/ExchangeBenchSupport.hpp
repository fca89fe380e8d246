#pragma once

// What the exchange benchmarks share: their large store, running one
// operation to its end, timing.

#include <vault-store/RowOperations.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace orrindel::bench {

constexpr int vaultCount = 10;
constexpr int groupCount = 1'000;
constexpr int keyCount = 2'000;
constexpr int identityCount = 2'000;
constexpr int hostCount = 10'000;
constexpr int ruleCount = 20'000;

inline const std::string stamp = "2025-01-02T09:05:03.007Z";

// Runs one operation to its end on the calling thread.
template <class T>
T await(asio::awaitable<T> operation) {
    asio::io_context io;
    auto result = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.run();
    return result.get();
}

template <class Work>
double millisecondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline std::string numbered(const char* prefix, int index) { return prefix + std::to_string(index); }

// 10 vaults, 1,000 groups, 2,000 keys and logins, 10,000 hosts (one in fifty
// a jump host of the next 49) and 20,000 forwarding rules.
inline void fillLargeVault(const VaultDatabase& db) {
    db.dbQueue()->write([](Connection& c) {
        for (int i = 0; i < vaultCount; ++i) {
            insertRecord(c, VaultRecord{numbered("vault-", i), "Vault", VaultColor::blue, i, stamp, stamp});
        }
        for (int i = 0; i < groupCount; ++i) {
            std::optional<std::string> parent;
            if (i % 10 != 0) parent = numbered("group-", i - i % 10);
            insertRecord(c, HostGroupRecord{numbered("group-", i), numbered("vault-", i / 10 % vaultCount), parent,
                                            "Group", i, stamp, stamp});
        }
        for (int i = 0; i < keyCount; ++i) {
            insertRecord(c, KeyRecord{numbered("key-", i), "deploy key", KeyType::ed25519,
                                      "-----BEGIN OPENSSH PRIVATE KEY-----\n" + std::string(350, 'k') +
                                          "\n-----END OPENSSH PRIVATE KEY-----\n",
                                      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI" + std::string(40, 'p'), std::nullopt,
                                      PassphrasePolicy::none, std::nullopt, stamp, stamp});
        }
        for (int i = 0; i < identityCount; ++i) {
            insertRecord(c, IdentityRecord{numbered("identity-", i), "login", "deploy", AuthMethod::key,
                                           numbered("key-", i), std::nullopt, stamp, stamp});
        }
        for (int i = 0; i < hostCount; ++i) {
            const int group = i % groupCount;
            insertRecord(c, HostRecord{numbered("host-", i),
                                       numbered("vault-", group / 10 % vaultCount),
                                       numbered("Server ", i),
                                       ConnType::ssh,
                                       numbered("host-", i) + ".example.org",
                                       22,
                                       numbered("identity-", i % identityCount),
                                       i % 50 == 0 ? std::nullopt : std::optional(numbered("host-", i - i % 50)),
                                       numbered("group-", group),
                                       "",
                                       {"prod", "web"},
                                       i,
                                       stamp,
                                       stamp});
        }
        for (int i = 0; i < ruleCount; ++i) {
            insertRecord(c, ForwardingRuleRecord{numbered("rule-", i), numbered("host-", i % hostCount),
                                                 ForwardingType::local, "127.0.0.1", 10'000 + i % 50'000,
                                                 std::string("db.internal"), 5432, i % 2 == 0, stamp, stamp});
        }
    });
}

}  // namespace orrindel::bench
