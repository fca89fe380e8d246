#include <app/forwarding/ForwardingService.hpp>

namespace orrindel {

ForwardingService::ForwardingService(QObject* parent) : QObject(parent) {}

void ForwardingService::setDatabase(VaultDatabase database) { database_ = std::move(database); }

asio::awaitable<void> ForwardingService::reconcile() { co_return; }

void ForwardingService::stopAll() { database_.reset(); }

}  // namespace orrindel
