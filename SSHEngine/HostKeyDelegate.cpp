/*
 * Turns a presented host key into an outcome delivered through a one-shot. checkHostKey starts a
 * detached coroutine that owns copies of all it needs, and that coroutine folds verdicts and
 * exceptions alike into one exception_ptr, null meaning trusted. The receiver, and the delegate
 * itself, can go away without stopping the verification.
 */
#include <SSHEngine/HostKeyDelegate.hpp>

#include <SSHEngine/LibsshPublicKey.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>

#include <asio/co_spawn.hpp>

#include <utility>

namespace orrindel {
namespace {

asio::awaitable<void> verifyInOwnTask(HostKeyVerifier verifier, std::string hostname, std::int64_t port,
                                      PresentedHostKey key, OneShotSender<HostKeyDelegate::Outcome> answer)
{
    HostKeyDelegate::Outcome outcome;
    try {
        const auto verdict = co_await verifier.verify(std::move(hostname), port, key.keyType, std::move(key.blob));
        // A rejection is wrapped without being thrown; for a trusted key the outcome keeps its
        // initial null.
        if (verdict != HostKeyVerdict::trusted) outcome = std::make_exception_ptr(SSHEngineError::hostKeyRejected());
    } catch (...) {
        outcome = std::current_exception();
    }
    // Nobody may be waiting any more (the connect gave up): then this is
    // dropped, and what verify stored stays stored.
    std::move(answer).send(outcome);
}

}  // namespace

PresentedHostKey PresentedHostKey::of(ssh_key key)
{
    PresentedHostKey presented;
    presented.blob = publicKeyBlob(key);
    // The type comes from the blob's own first string, so the two cannot disagree; a failed export
    // leaves both empty.
    presented.keyType = publicKeyBlobType(presented.blob);
    return presented;
}

HostKeyDelegate::HostKeyDelegate(HostKeyVerifier verifier, std::string hostname, std::int64_t port,
                                 std::function<void()> onVerifying, Log log)
    : verifier_(std::move(verifier)),
      hostname_(std::move(hostname)),
      port_(port),
      onVerifying_(std::move(onVerifying)),
      log_(std::move(log))
{
}

OneShotReceiver<HostKeyDelegate::Outcome> HostKeyDelegate::checkHostKey(const PresentedHostKey& key,
                                                                        asio::any_io_executor executor) const
{
    if (log_) log_("\u2022 Server host key: " + key.keyType + " " + HostKeyFingerprint::sha256(key.blob));
    // Called before the task is spawned, so an exception thrown here reaches the caller and no
    // verification starts.
    if (onVerifying_) onVerifying_();
    auto [sender, receiver] = makeOneShot<Outcome>();
    asio::co_spawn(std::move(executor), verifyInOwnTask(verifier_, hostname_, port_, key, std::move(sender)),
                   [](std::exception_ptr) {});
    return std::move(receiver);
}

}  // namespace orrindel
