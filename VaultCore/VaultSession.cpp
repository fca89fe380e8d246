/*
 * Keeps the master key and the state in step: both transitions change the key first and then go
 * through setState, which stores the new state before calling the observers on the same thread. An
 * observer told of a state therefore already finds the key held or gone.
 */
#include <VaultCore/VaultSession.hpp>

#include <utility>

namespace orrindel {

void VaultSession::unlock(SecureBytes masterKey) {
    masterKey_.emplace(std::move(masterKey));
    setState(State::unlocked);
}

void VaultSession::lock() {
    masterKey_.reset();
    setState(State::locked);
}

VaultSession::ObserverId VaultSession::observeState(Observer observer) {
    const ObserverId id = nextObserverId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void VaultSession::stopObserving(ObserverId id) { observers_.erase(id); }

void VaultSession::setState(State state) {
    state_ = state;
    // A copy, so an observer may stop observing from inside its call.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        observer(state);
    }
}

}  // namespace orrindel
