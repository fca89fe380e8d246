#pragma once

#include <SSHEngine/HostKeyPrompt.hpp>
#include <SSHEngine/OneShot.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QUuid>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace orrindel {

// One trust question waiting for the user. Whether it is about a host never
// seen or about a changed key is told by previousFingerprint alone.
struct HostKeyRequest {
    QUuid id;
    std::string hostname;
    std::string keyType;
    // "SHA256:" and the unpadded Base64 of the presented key's SHA-256.
    std::string fingerprint;
    // The stored fingerprint for this host, port and key type when the key
    // changed; none for a host never seen.
    std::optional<std::string> previousFingerprint;

    bool isChangedKey() const noexcept { return previousFingerprint.has_value(); }
};

// The application's answer to the engine's trust questions: each question
// hops to the GUI thread, joins a queue and waits there until the user
// answers it. `pending` is the head of the queue, the question the main
// window shows; answering it promotes the next one. A question has no time
// limit and survives the window: while no window shows it (the vault is
// locked) it stays queued and is shown by the next one.
//
// Owned through a shared pointer, without a Qt parent: the verifiers hold it
// as their prompt and may ask from any thread. Everything but the two
// questions runs on the GUI thread.
class HostKeyPromptBridge final : public QObject,
                                  public HostKeyPrompt,
                                  public std::enable_shared_from_this<HostKeyPromptBridge> {
    Q_OBJECT
public:
    static std::shared_ptr<HostKeyPromptBridge> create();
    ~HostKeyPromptBridge() override;

    // The question to show now; none when nothing waits.
    std::optional<HostKeyRequest> pending() const;
    // How many questions wait, the shown one included.
    std::size_t waitingCount() const noexcept { return queue_.size(); }

    // Answers the question with this id (true trusts the key) and removes
    // it from the queue. The first answer counts: a request answered before,
    // or not known, is ignored.
    void respond(const QUuid& requestID, bool trust);

    asio::awaitable<bool> confirmUnknownHost(std::string hostname, std::string keyType,
                                             std::string fingerprint) override;
    asio::awaitable<bool> confirmChangedHostKey(std::string hostname, std::string keyType, std::string fingerprint,
                                                std::string previousFingerprint, std::string firstSeen) override;

signals:
    // The head of the queue is another request (or none).
    void pendingChanged();

private:
    HostKeyPromptBridge() = default;

    struct Entry {
        HostKeyRequest request;
        OneShotSender<bool> answer;
    };

    // Any thread: queues the question on the GUI thread and waits for its
    // answer. Rejects the key when the bridge goes away unanswered.
    asio::awaitable<bool> ask(HostKeyRequest request);
    void enqueue(Entry entry);

    std::deque<Entry> queue_;
};

}  // namespace orrindel
