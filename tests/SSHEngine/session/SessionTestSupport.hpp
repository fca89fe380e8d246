#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/HostKeyPrompt.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/KnownHostStore.hpp>
#include <SSHEngine/OneShot.hpp>
#include <SSHEngine/SSHAuth.hpp>
#include <SSHEngine/SessionState.hpp>
#include <tests/fixtures/KeyFiles.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::testing {

// Known hosts in memory, safe from any thread; tests can wait for a save
// that happens in a verification task of its own.
class MemoryKnownHostStore final : public KnownHostStore {
public:
    asio::awaitable<std::optional<KnownHostEntry>> lookup(std::string hostname, std::int64_t port,
                                                           std::string keyType) override;
    asio::awaitable<void> save(KnownHostEntry entry) override;
    asio::awaitable<void> update(KnownHostEntry entry) override;

    std::vector<KnownHostEntry> entries() const;
    // False when `count` entries are not there within `limit`.
    bool waitForEntries(std::size_t count, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<KnownHostEntry> entries_;
};

// Answers every trust question the same way at once.
class AnsweringPrompt final : public HostKeyPrompt {
public:
    explicit AnsweringPrompt(bool answer) : answer_(answer) {}

    asio::awaitable<bool> confirmUnknownHost(std::string, std::string, std::string) override;
    asio::awaitable<bool> confirmChangedHostKey(std::string, std::string, std::string, std::string,
                                                std::string) override;

private:
    bool answer_;
};

// Keeps the first trust question open until the test answers it.
class HeldPrompt final : public HostKeyPrompt {
public:
    asio::awaitable<bool> confirmUnknownHost(std::string, std::string, std::string) override;
    asio::awaitable<bool> confirmChangedHostKey(std::string, std::string, std::string, std::string,
                                                std::string) override;

    bool asked() const;
    // Answers the open question; false when none is open.
    bool answer(bool trust);

private:
    asio::awaitable<bool> hold();

    mutable std::mutex mutex_;
    bool asked_ = false;
    std::optional<OneShotSender<bool>> pending_;
};

// A verifier over `store` and `prompt` with made-up identifiers.
HostKeyVerifier makeVerifier(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt);
// A verifier that trusts any key on first use, over a store of its own.
HostKeyVerifier trustingVerifier();

// An unencrypted key file, read by our importer.
SSHPrivateKey readPrivateKey(const std::filesystem::path& privateKey);
// A key file as libssh's key, read by our importer and handed over.
SSHKeyHandle libsshKey(const std::filesystem::path& privateKey);

// Credentials as the application builds them: our importer reads the key
// file, the handoff gives it to libssh.
SSHAuth keyCredential(const std::filesystem::path& privateKey);
SSHAuth certificateCredential(const std::filesystem::path& privateKey, const std::filesystem::path& certificate);

// Progress lines, from any thread.
class LogLines {
public:
    std::function<void(const std::string&)> callback();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    // Lines that start with `prefix`.
    std::vector<std::string> startingWith(const std::string& prefix) const;

private:
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

// "connecting", "closed", "closed(connection lost)", …
std::string describe(const SessionState& state);

// Records the states of several sessions in the one order in which they were
// reported (a stream's sink runs on the reporting thread).
class StateLog {
public:
    void follow(const std::string& label, const std::shared_ptr<AsyncStream<SessionState>>& states);

    // "label: state" in report order; "label: end" when a stream ended.
    std::vector<std::string> entries() const;
    std::vector<std::string> statesOf(const std::string& label) const;
    bool ended(const std::string& label) const;
    bool waitForEnd(const std::string& label, std::chrono::milliseconds limit) const;
    bool waitForState(const std::string& label, const std::string& state, std::chrono::milliseconds limit) const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Established TCP connections of this process to 127.0.0.1:`port`.
std::size_t establishedConnectionsTo(std::uint16_t port);

// How often `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle);

}  // namespace orrindel::testing
