/*
 * Adapts the vault's known-host repository to the KnownHostStore coroutines, converting between
 * entry and record on the way in and out. Strings are moved rather than copied, so the value
 * passed to a conversion is used up.
 */
#include <SSHEngine/VaultStoreKnownHostStore.hpp>

#include <asio/use_awaitable.hpp>

#include <utility>

namespace orrindel {
namespace {

KnownHostEntry toEntry(KnownHostRecord record)
{
    // The values are matched by position, so their order must follow the members of
    // KnownHostEntry; two swapped strings would still compile.
    return KnownHostEntry{std::move(record.id),          std::move(record.hostname),  record.port,
                          std::move(record.keyType),     std::move(record.fingerprint), std::move(record.publicKey),
                          std::move(record.firstSeen)};
}

KnownHostRecord toRecord(KnownHostEntry entry)
{
    // Assigned by name, so the order is free here, but a field added to the record must be added
    // below too.
    KnownHostRecord record;
    record.id = std::move(entry.id);
    record.hostname = std::move(entry.hostname);
    record.port = entry.port;
    record.keyType = std::move(entry.keyType);
    record.fingerprint = std::move(entry.fingerprint);
    record.publicKey = std::move(entry.publicKey);
    record.firstSeen = std::move(entry.firstSeen);
    return record;
}

}  // namespace

asio::awaitable<std::optional<KnownHostEntry>> VaultStoreKnownHostStore::lookup(std::string hostname,
                                                                                 std::int64_t port,
                                                                                 std::string keyType)
{
    auto record = co_await repository_.find(std::move(hostname), port, std::move(keyType), asio::use_awaitable);
    // No match is an ordinary empty result, while a repository failure arrives as an exception
    // from the line above.
    if (!record) co_return std::nullopt;
    co_return toEntry(std::move(*record));
}

asio::awaitable<void> VaultStoreKnownHostStore::save(KnownHostEntry entry)
{
    auto record = toRecord(std::move(entry));
    // save() only inserts and update() only updates; neither falls back on the other.
    co_await repository_.insert(std::move(record), asio::use_awaitable);
}

asio::awaitable<void> VaultStoreKnownHostStore::update(KnownHostEntry entry)
{
    auto record = toRecord(std::move(entry));
    co_await repository_.update(std::move(record), asio::use_awaitable);
}

}  // namespace orrindel
