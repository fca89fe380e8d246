/*
 * Gathers a stream's elements in a state guarded by one mutex. The sink adds to it and wakes the
 * waiters, which recheck their condition under the lock; the other readers return copies.
 */
#include <tests/SSHEngine/localshell/StreamText.hpp>

#include <optional>

namespace orrindel::testing {

StreamText::StreamText(const std::shared_ptr<AsyncStream<Bytes>>& stream)
{
    // The sink shares ownership of the state and doesn't capture `this`, so it stays valid if it
    // is called after the StreamText is gone.
    stream->setSink([state = state_](std::optional<Bytes> element) {
        std::lock_guard lock(state->mutex);
        if (element) {
            state->text.append(element->begin(), element->end());
            state->sizes.push_back(element->size());
        } else {
            ++state->ends;
        }
        state->changed.notify_all();
    });
}

bool StreamText::waitFor(std::string_view needle, std::chrono::milliseconds limit, std::size_t from) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] {
        // Searches the joined text, so a needle split over two elements is still found.
        return state_->text.size() > from && state_->text.find(needle, from) != std::string::npos;
    });
}

bool StreamText::waitForEnd(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->ends > 0; });
}

std::string StreamText::text() const
{
    std::lock_guard lock(state_->mutex);
    return state_->text;
}

std::vector<std::size_t> StreamText::elementSizes() const
{
    std::lock_guard lock(state_->mutex);
    return state_->sizes;
}

int StreamText::endCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->ends;
}

}  // namespace orrindel::testing
