#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>

namespace orrindel::test {

using namespace std::chrono;

inline SecureBytes testKey(std::uint8_t first = 1) {
    Bytes bytes(32);
    std::iota(bytes.begin(), bytes.end(), first);
    return SecureBytes(bytes);
}

// 2025-01-02T09:05:03.007Z
inline system_clock::time_point referenceTime() {
    return sys_days{year{2025} / January / 2} + hours{9} + minutes{5} + seconds{3} + milliseconds{7};
}

// A clock the test moves by hand.
class ManualClock {
public:
    VaultClock clock() const {
        return [now = now_] { return now->load(); };
    }
    void set(system_clock::time_point time) { now_->store(time); }
    void advance(milliseconds step) { set(now_->load() + step); }

private:
    std::shared_ptr<std::atomic<system_clock::time_point>> now_ =
        std::make_shared<std::atomic<system_clock::time_point>>(referenceTime());
};

// Runs one awaitable to completion on a private io_context on this thread.
template <class T>
T await(asio::awaitable<T> operation) {
    asio::io_context io;
    auto result = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.run();
    return result.get();
}

inline constexpr auto& awaitable = asio::use_awaitable;

// Sample records; timestamps are placeholders the repositories replace.
inline VaultRecord vaultRecord(std::string id) {
    return VaultRecord{std::move(id), "Work", VaultColor::teal, 3, "created", "updated"};
}

inline HostRecord hostRecord(std::string id, std::string vaultId) {
    std::string label = "host " + id;
    return HostRecord{std::move(id),
                      std::move(vaultId),
                      std::move(label),
                      ConnType::ssh,
                      "example.org",
                      2222,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      "",
                      {},
                      0,
                      "created",
                      "updated"};
}

inline KeyRecord keyRecord(std::string id) {
    return KeyRecord{std::move(id),      "deploy key", KeyType::ed25519,       "-----BEGIN OPENSSH PRIVATE KEY-----",
                     "ssh-ed25519 AAAA", std::nullopt, PassphrasePolicy::none, std::nullopt,
                     "created",          "updated"};
}

inline IdentityRecord identityRecord(std::string id, std::optional<std::string> keyId) {
    return IdentityRecord{std::move(id),    "admin",      "root",    AuthMethod::key,
                          std::move(keyId), std::nullopt, "created", "updated"};
}

// A login by `method`: `secret` is the key's id for a key login, the
// password otherwise.
inline IdentityRecord loginRecord(std::string id, AuthMethod method, std::optional<std::string> secret) {
    IdentityRecord record = identityRecord(std::move(id), std::nullopt);
    record.authMethod = method;
    if (method == AuthMethod::key) {
        record.keyId = std::move(secret);
    } else {
        record.password = std::move(secret);
    }
    return record;
}

inline HostGroupRecord groupRecord(std::string id, std::string vaultId, std::optional<std::string> parentId) {
    return HostGroupRecord{std::move(id), std::move(vaultId), std::move(parentId), "group", 0, "created", "updated"};
}

inline ForwardingRuleRecord ruleRecord(std::string id, std::string hostId) {
    return ForwardingRuleRecord{std::move(id),
                                std::move(hostId),
                                ForwardingType::local,
                                "127.0.0.1",
                                8080,
                                std::string("db.internal"),
                                5432,
                                true,
                                "created",
                                "updated"};
}

inline KnownHostRecord knownHostRecord(std::string id, std::string hostname, std::string keyType) {
    return KnownHostRecord{std::move(id), std::move(hostname), 22, std::move(keyType), "SHA256:abc", "AAAAC3Nz", ""};
}

// A fresh keyed vault database in a private folder.
class VaultTest : public ::testing::Test {
protected:
    std::filesystem::path databasePath() const { return dir_ / "vault.db"; }
    VaultDatabase& db() {
        if (!db_) db_.emplace(databasePath(), testKey(), clock_.clock());
        return *db_;
    }
    DatabaseQueue& queue() { return *db().dbQueue(); }
    void close() { db_.reset(); }

    fixtures::TempDir dir_;
    ManualClock clock_;

private:
    std::optional<VaultDatabase> db_;
};

}  // namespace orrindel::test
