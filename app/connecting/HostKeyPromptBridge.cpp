/*
 * Carries a trust question from a coroutine to the GUI thread and its answer back. ask gives the
 * request an id, pairs it with the sending end of a one-shot channel and posts both to the queue;
 * respond finds the entry by that id and sends the answer, which ends the wait in ask. The queue
 * has no lock, because it is touched on the GUI thread alone.
 */
#include <app/connecting/HostKeyPromptBridge.hpp>

#include <app/platform/GuiExecutor.hpp>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace orrindel {

std::shared_ptr<HostKeyPromptBridge> HostKeyPromptBridge::create() {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<HostKeyPromptBridge>(new HostKeyPromptBridge());
}

HostKeyPromptBridge::~HostKeyPromptBridge() = default;

std::optional<HostKeyRequest> HostKeyPromptBridge::pending() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front().request;
}

void HostKeyPromptBridge::respond(const QUuid& requestID, bool trust) {
    const auto entry = std::find_if(queue_.begin(), queue_.end(),
                                    [&](const Entry& waiting) { return waiting.request.id == requestID; });
    if (entry == queue_.end()) return;
    const bool wasHead = entry == queue_.begin();
    // Taken out first, since erasing destroys the entry. The entry leaves the queue before the
    // signal, so a slot that calls pending() sees the next question and not the answered one.
    auto answer = std::move(entry->answer);
    queue_.erase(entry);
    std::move(answer).send(trust);
    if (wasHead) emit pendingChanged();
}

void HostKeyPromptBridge::enqueue(Entry entry) {
    queue_.push_back(std::move(entry));
    // A size of 1 means the new entry is the head; behind other entries it changes nothing that is
    // shown.
    if (queue_.size() == 1) emit pendingChanged();
}

asio::awaitable<bool> HostKeyPromptBridge::ask(HostKeyRequest request) {
    auto [sender, receiver] = makeOneShot<bool>();
    request.id = QUuid::createUuid();
    // Unguarded: the bridge is no Qt child of anything; the weak pointer
    // tells whether it is still there. When it is not, the sender is dropped
    // and the wait ends as a rejection.
    auto entry = std::make_shared<Entry>(Entry{std::move(request), std::move(sender)});
    GuiExecutor().execute([weak = weak_from_this(), entry] {
        if (auto bridge = weak.lock()) bridge->enqueue(std::move(*entry));
    });
    // Gives up this frame's hold on the entry. Otherwise a sender that was never queued would stay
    // alive here, and the wait below would not end when the bridge is gone.
    entry.reset();
    std::error_code error;
    const bool trust = co_await std::move(receiver).wait(asio::redirect_error(asio::use_awaitable, error));
    // A wait that ends in an error counts as a rejection; redirect_error delivers it as a value
    // instead of an exception.
    co_return !error && trust;
}

asio::awaitable<bool> HostKeyPromptBridge::confirmUnknownHost(std::string hostname, std::string keyType,
                                                              std::string fingerprint) {
    // Built before the await: g++ 12 destroys temporaries of an awaited
    // expression twice.
    HostKeyRequest request{{}, std::move(hostname), std::move(keyType), std::move(fingerprint), std::nullopt};
    const bool trust = co_await ask(std::move(request));
    co_return trust;
}

asio::awaitable<bool> HostKeyPromptBridge::confirmChangedHostKey(std::string hostname, std::string keyType,
                                                                 std::string fingerprint,
                                                                 std::string previousFingerprint, std::string) {
    HostKeyRequest request{{}, std::move(hostname), std::move(keyType), std::move(fingerprint),
                           std::move(previousFingerprint)};
    const bool trust = co_await ask(std::move(request));
    co_return trust;
}

}  // namespace orrindel
