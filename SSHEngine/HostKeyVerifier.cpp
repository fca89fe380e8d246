/*
 * Looks a presented key up by host name, port and key type and answers at once when the stored
 * Base64 text equals the presented one. Otherwise the prompt decides, and an accepted key is
 * written to the store before trusted is returned. A failed write is settled by a second lookup,
 * so trusted means that the store held the key or took it.
 */
#include <SSHEngine/HostKeyVerifier.hpp>

#include <SSHEngine/HostKeyAlgorithms.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>
#include <VaultCore/Timestamps.hpp>

#include <chrono>
#include <exception>
#include <utility>

namespace orrindel {

HostKeyVerifier::HostKeyVerifier(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt,
                                 TextSource newID)
    : HostKeyVerifier(std::move(store), std::move(prompt), &HostKeyVerifier::defaultNow, std::move(newID))
{
}

HostKeyVerifier::HostKeyVerifier(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt,
                                 TextSource now, TextSource newID)
    : store_(std::move(store)), prompt_(std::move(prompt)), now_(std::move(now)), newID_(std::move(newID))
{
}

std::string HostKeyVerifier::defaultNow()
{
    return vaultTimestampText(std::chrono::system_clock::now());
}

asio::awaitable<HostKeyVerdict> HostKeyVerifier::verify(std::string hostname, std::int64_t port, std::string keyType,
                                                        Bytes publicKey) const
{
    // Copies: the verifier itself need not outlive the suspension points.
    const auto store = store_;
    const auto prompt = prompt_;
    const auto now = now_;
    const auto newID = newID_;

    const std::string fingerprint = HostKeyFingerprint::sha256(publicKey);
    // Keys are compared in this text form, so the store has to return publicKey exactly as it was
    // written.
    const std::string encoded = base64Encode(publicKey);
    const auto existing = co_await store->lookup(hostname, port, keyType);

    KnownHostEntry entry;
    if (existing) {
        if (existing->publicKey == encoded) co_return HostKeyVerdict::trusted;
        const bool accepted = co_await prompt->confirmChangedHostKey(hostname, keyType, fingerprint,
                                                                     existing->fingerprint, existing->firstSeen);
        if (!accepted) co_return HostKeyVerdict::rejected;
        // Keeping the id lets update find the stored entry. Keeping firstSeen means the time still
        // tells when the host was first accepted, not when this key replaced the old one.
        entry = KnownHostEntry{existing->id, hostname, port, keyType, fingerprint, encoded, existing->firstSeen};
    } else {
        const bool accepted = co_await prompt->confirmUnknownHost(hostname, keyType, fingerprint);
        if (!accepted) co_return HostKeyVerdict::rejected;
        // The id and the time are taken only after the user accepted, so firstSeen is the moment
        // of acceptance, however long the prompt stood open.
        std::string id = newID();
        std::string firstSeen = now();
        entry = KnownHostEntry{std::move(id), hostname, port, keyType, fingerprint, encoded, std::move(firstSeen)};
    }

    // A catch block cannot contain co_await, so the exception is parked here and the second lookup
    // runs after the handler.
    std::exception_ptr failure;
    try {
        if (existing) {
            co_await store->update(entry);
        } else {
            co_await store->save(entry);
        }
        co_return HostKeyVerdict::trusted;
    } catch (...) {
        failure = std::current_exception();
    }
    // Two verifications of one new host can overlap and both store it: the
    // uniqueness of the triple then refuses the second. What counts is
    // whether the key the user accepted is the one stored now.
    const auto stored = co_await store->lookup(hostname, port, keyType);
    // If tasks A and B both found no entry and A saved first, B's save fails; B returns trusted
    // when A stored the same key and rethrows its own failure when A stored another.
    if (stored && stored->publicKey == encoded) co_return HostKeyVerdict::trusted;
    std::rethrow_exception(failure);
}

asio::awaitable<std::vector<std::string>> HostKeyVerifier::knownKeyTypes(std::string hostname, std::int64_t port) const
{
    // The local copy keeps the store alive across the suspensions. Lookups run one after another,
    // so the result follows the table's order, and a store error ends the whole call.
    const auto store = store_;
    std::vector<std::string> known;
    for (const auto type : verifiableHostKeyTypes()) {
        if (co_await store->lookup(hostname, port, std::string(type))) known.emplace_back(type);
    }
    co_return known;
}

}  // namespace orrindel
