#include <tests/SSHEngine/session/SessionTestSupport.hpp>

#include <SSHEngine/keys/LibsshKey.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <unistd.h>

namespace orrindel::testing {

asio::awaitable<std::optional<KnownHostEntry>> MemoryKnownHostStore::lookup(std::string hostname, std::int64_t port,
                                                                            std::string keyType)
{
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.hostname == hostname && entry.port == port && entry.keyType == keyType) co_return entry;
    }
    co_return std::nullopt;
}

// Appends without looking for duplicates; if a host, port and key type are saved twice, lookup
// keeps returning the older entry.
asio::awaitable<void> MemoryKnownHostStore::save(KnownHostEntry entry)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
    co_return;
}

// Matches by id alone, so the host or key may change. An unknown id leaves the store as it was.
asio::awaitable<void> MemoryKnownHostStore::update(KnownHostEntry entry)
{
    std::lock_guard lock(mutex_);
    for (auto& stored : entries_) {
        if (stored.id == entry.id) stored = entry;
    }
    changed_.notify_all();
    co_return;
}

std::vector<KnownHostEntry> MemoryKnownHostStore::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

// Returns whether the count was reached, even when the limit runs out; more entries than asked for
// also count.
bool MemoryKnownHostStore::waitForEntries(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return entries_.size() >= count; });
}

asio::awaitable<bool> AnsweringPrompt::confirmUnknownHost(std::string, std::string, std::string)
{
    co_return answer_;
}

asio::awaitable<bool> AnsweringPrompt::confirmChangedHostKey(std::string, std::string, std::string, std::string,
                                                             std::string)
{
    co_return answer_;
}

asio::awaitable<bool> HeldPrompt::confirmUnknownHost(std::string, std::string, std::string)
{
    co_return co_await hold();
}

asio::awaitable<bool> HeldPrompt::confirmChangedHostKey(std::string, std::string, std::string, std::string,
                                                        std::string)
{
    co_return co_await hold();
}

// Parks the caller until answer() sends a value through the stored sender. Only one question is
// held at a time, as a new one replaces the sender.
asio::awaitable<bool> HeldPrompt::hold()
{
    auto [sender, receiver] = makeOneShot<bool>();
    {
        // The lock must end before the wait below, or answer() could not take the mutex to release
        // it.
        std::lock_guard lock(mutex_);
        asked_ = true;
        pending_.emplace(std::move(sender));
    }
    co_return co_await std::move(receiver).wait();
}

bool HeldPrompt::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

// Returns false when no question is pending, so a second call for the same question has no effect.
bool HeldPrompt::answer(bool trust)
{
    std::optional<OneShotSender<bool>> pending;
    {
        std::lock_guard lock(mutex_);
        // Taking the sender out under the lock lets just one caller have it, and sending happens
        // after unlocking, so resumed code can use this prompt again.
        pending = std::exchange(pending_, std::nullopt);
    }
    if (!pending) return false;
    std::move(*pending).send(trust);
    return true;
}

HostKeyVerifier makeVerifier(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt)
{
    // Shared so that copies of the generator continue one sequence; a new verifier starts again at
    // KNOWN-HOST-1.
    auto counter = std::make_shared<std::atomic<int>>(0);
    return HostKeyVerifier(std::move(store), std::move(prompt),
                           [counter] { return "KNOWN-HOST-" + std::to_string(++*counter); });
}

HostKeyVerifier trustingVerifier()
{
    return makeVerifier(std::make_shared<MemoryKnownHostStore>(), std::make_shared<AnsweringPrompt>(true));
}

SSHPrivateKey readPrivateKey(const std::filesystem::path& privateKey)
{
    return SSHPrivateKeyImporter::parse(test::readFile(privateKey), std::nullopt);
}

SSHKeyHandle libsshKey(const std::filesystem::path& privateKey)
{
    auto key = toLibsshKey(readPrivateKey(privateKey));
    if (!key) throw std::runtime_error("libssh refused " + privateKey.string());
    // release() gives up ownership to the returned handle, so the key is not freed twice.
    return adoptSSHKey(key.release());
}

SSHAuth keyCredential(const std::filesystem::path& privateKey)
{
    return SSHAuth::privateKey(readPrivateKey(privateKey));
}

SSHAuth certificateCredential(const std::filesystem::path& privateKey, const std::filesystem::path& certificate)
{
    const auto parsed = SSHPrivateKeyImporter::parseCertificate(test::readFile(certificate));
    auto certificateKey = toLibsshCertificate(parsed);
    if (!certificateKey) throw std::runtime_error("libssh refused " + certificate.string());
    return SSHAuth::certificate(readPrivateKey(privateKey), adoptSSHKey(certificateKey.release()));
}

// Captures the pointers instead of this, so the callback appends to the same list that lines()
// copies.
std::function<void(const std::string&)> LogLines::callback()
{
    return [mutex = mutex_, lines = lines_](const std::string& line) {
        std::lock_guard lock(*mutex);
        lines->push_back(line);
    };
}

std::vector<std::string> LogLines::lines() const
{
    std::lock_guard lock(*mutex_);
    return *lines_;
}

bool LogLines::contains(const std::string& line) const
{
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

std::vector<std::string> LogLines::startingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const auto& line : lines()) {
        // Searching backwards from position 0 can match only at the start, so the rest of the line
        // is not scanned.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// The texts are what StateLog stores and compares, so a wait for a closed state with a reason must
// spell it in full, as in closed(reason).
std::string describe(const SessionState& state)
{
    switch (state.kind()) {
    case SessionState::Kind::closed:
        return state.reason() ? "closed(" + *state.reason() + ")" : "closed";
    case SessionState::Kind::connecting:
        return "connecting";
    case SessionState::Kind::verifyingHostKey:
        return "verifyingHostKey";
    case SessionState::Kind::authenticating:
        return "authenticating";
    case SessionState::Kind::connected:
        return "connected";
    }
    return "?";
}

// Records each state under the label, and the empty optional as "end", the marker that waitForEnd
// looks for.
void StateLog::follow(const std::string& label, const std::shared_ptr<AsyncStream<SessionState>>& states)
{
    states->setSink([shared = shared_, label](std::optional<SessionState> state) {
        std::lock_guard lock(shared->mutex);
        shared->entries.emplace_back(label, state ? describe(*state) : "end");
        shared->changed.notify_all();
    });
}

std::vector<std::string> StateLog::entries() const
{
    std::lock_guard lock(shared_->mutex);
    std::vector<std::string> all;
    for (const auto& [label, state] : shared_->entries) all.push_back(label + ": " + state);
    return all;
}

// Leaves out the "end" marker, which is not a session state.
std::vector<std::string> StateLog::statesOf(const std::string& label) const
{
    std::lock_guard lock(shared_->mutex);
    std::vector<std::string> states;
    for (const auto& [owner, state] : shared_->entries) {
        if (owner == label && state != "end") states.push_back(state);
    }
    return states;
}

bool StateLog::ended(const std::string& label) const
{
    // A zero limit still tests the condition once, so this reports the present situation without
    // waiting.
    return waitForEnd(label, std::chrono::milliseconds(0));
}

bool StateLog::waitForEnd(const std::string& label, std::chrono::milliseconds limit) const
{
    return waitForState(label, "end", limit);
}

// Searches the whole history, so a state that was already left again still counts.
bool StateLog::waitForState(const std::string& label, const std::string& state, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] {
        return std::any_of(shared_->entries.begin(), shared_->entries.end(),
                           [&](const auto& entry) { return entry.first == label && entry.second == state; });
    });
}

namespace {

// Socket inodes this process holds open.
std::set<std::string> ownSocketInodes()
{
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may be closed by another thread during the walk; the error code lets it be
        // skipped instead of throwing.
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        // For socket:[12345], 14 characters long, this takes 14 - 9 = 5 characters from position
        // 8, giving 12345.
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

}  // namespace

// The tables also list sockets of other processes, hence the inode filter. Only the remote port is
// compared, so the accepting end of a loopback connection is not counted as well.
std::size_t establishedConnectionsTo(std::uint16_t port)
{
    constexpr const char* kEstablished = "01";
    const auto inodes = ownSocketInodes();
    std::size_t count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        // Skips the column headings.
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = remote.rfind(':');
            if (colon == std::string::npos || state != kEstablished) continue;
            // Ports are written in hexadecimal: 0016 is port 22.
            if (std::stoul(remote.substr(colon + 1), nullptr, 16) != port) continue;
            if (inodes.count(inode) != 0) ++count;
        }
    }
    return count;
}

std::size_t occurrences(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    // Continues behind each match, so overlaps are not counted: "aa" occurs twice in "aaaa". The
    // needle must not be empty, or the position would never advance.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace orrindel::testing
