#include <app/forwarding/ForwardingService.hpp>

#include <app/terminal/HostKeyPromptBridge.hpp>

namespace orrindel {

ForwardingService::ForwardingService(QObject* parent) : QObject(parent), hostKeys_(HostKeyPromptBridge::create()) {
    connect(hostKeys_.get(), &HostKeyPromptBridge::pendingChanged, this, &ForwardingService::hostKeysChanged);
}

ForwardingService::~ForwardingService() = default;

void ForwardingService::setDatabase(VaultDatabase database) { database_ = std::move(database); }

asio::awaitable<void> ForwardingService::reconcile() { co_return; }

void ForwardingService::stopAll() { database_.reset(); }

}  // namespace orrindel
