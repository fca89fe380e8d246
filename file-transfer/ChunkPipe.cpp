/*
 * Passes chunks in order from one producer to one consumer through a bounded buffer, and parks the
 * side that must wait until the other side or close() answers it. Waiters are taken out under the
 * mutex and resumed after it is released, so a resumed side can call the pipe again without
 * deadlock.
 */
#include <file-transfer/ChunkPipe.hpp>

namespace orrindel {

ChunkPipe::~ChunkPipe() { close(); }

void ChunkPipe::startPut(Bytes chunk, Waiter<bool> putter)
{
    std::unique_lock lock(mutex_);
    if (closed_) {
        lock.unlock();
        putter.resume(false);
    } else if (waitingTaker_) {
        // The chunk bypasses the buffer, which is empty whenever a take waits.
        auto taker = std::move(waitingTaker_);
        lock.unlock();
        taker.resume(std::move(chunk));
        putter.resume(true);
    } else if (buffer_.size() < capacity) {
        buffer_.push_back(std::move(chunk));
        lock.unlock();
        putter.resume(true);
    } else if (waitingPutter_) {
        // A second producer breaks the contract; refusing it keeps the first.
        lock.unlock();
        putter.resume(false);
    } else {
        waitingPutter_ = std::move(putter);
        waitingChunk_ = std::move(chunk);
    }
}

void ChunkPipe::startTake(Waiter<std::optional<Bytes>> taker)
{
    std::unique_lock lock(mutex_);
    // Checked before `closed_`, so chunks already buffered are still delivered after a close.
    if (!buffer_.empty()) {
        Bytes chunk = std::move(buffer_.front());
        buffer_.pop_front();
        auto admitted = admitWaitingPutterLocked();
        lock.unlock();
        admitted.resume(true);
        taker.resume(std::move(chunk));
    } else if (waitingPutter_) {
        auto putter = std::move(waitingPutter_);
        Bytes chunk = std::move(waitingChunk_);
        lock.unlock();
        putter.resume(true);
        taker.resume(std::move(chunk));
    } else if (closed_ || waitingTaker_) {
        // (A second consumer breaks the contract; it gets nothing.)
        lock.unlock();
        taker.resume(std::nullopt);
    } else {
        waitingTaker_ = std::move(taker);
    }
}

// The caller must hold the mutex. The parked chunk is newer than those buffered, so appending it
// keeps the order.
ChunkPipe::Waiter<bool> ChunkPipe::admitWaitingPutterLocked()
{
    if (!waitingPutter_ || buffer_.size() >= capacity)
        return {};
    buffer_.push_back(std::move(waitingChunk_));
    return std::move(waitingPutter_);
}

void ChunkPipe::close()
{
    std::unique_lock lock(mutex_);
    closed_ = true;
    auto taker = std::move(waitingTaker_);
    auto putter = std::move(waitingPutter_);
    // A chunk still parked at close is discarded, and its producer learns this from the false
    // below.
    Bytes dropped = std::move(waitingChunk_);
    lock.unlock();
    taker.resume(std::nullopt);
    putter.resume(false);
}

}  // namespace orrindel
