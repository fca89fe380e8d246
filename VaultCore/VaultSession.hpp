#pragma once

#include <VaultCore/SecureBytes.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

namespace orrindel {

// Holds the master key while the vault is unlocked; observers hear of every
// change of state. No lock of its own: one thread at a time.
class VaultSession final {
public:
    enum class State { locked, unlocked };
    using Observer = std::function<void(State)>;
    using ObserverId = std::size_t;

    State state() const noexcept { return state_; }

    // Keeps the key, then becomes unlocked.
    void unlock(SecureBytes masterKey);
    // Drops (and so wipes) the key, then becomes locked.
    void lock();

    // The body's result when a key is held, else nothing and the body is not
    // called. A body returning void yields whether it ran.
    template <class Body>
    auto withMasterKey(Body&& body) const {
        using Result = std::invoke_result_t<Body, const SecureBytes&>;
        if constexpr (std::is_void_v<Result>) {
            if (!masterKey_) return false;
            body(*masterKey_);
            return true;
        } else {
            return masterKey_ ? std::optional<Result>(body(*masterKey_)) : std::nullopt;
        }
    }

    // Called after every change of state, with the new state.
    ObserverId observeState(Observer observer);
    void stopObserving(ObserverId id);

private:
    void setState(State state);

    State state_ = State::locked;
    std::optional<SecureBytes> masterKey_;
    std::map<ObserverId, Observer> observers_;
    ObserverId nextObserverId_ = 0;
};

}  // namespace orrindel
