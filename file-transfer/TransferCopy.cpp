#include <file-transfer/TransferCopy.hpp>

#include <file-transfer/DiskIo.hpp>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/relationship.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <optional>
#include <tuple>

namespace orrindel {

namespace {

// The cancellation of one copy run, delivered on the strand both sides run
// on: asio's cancellation slots must be signalled from the thread of the
// operation they reach.
struct SideCancellation {
    asio::cancellation_signal signal;
    // Set on the strand once both sides have ended; a late cancellation then
    // has nothing left to reach.
    bool over = false;
};

// When the writer has its destination open. A copy into a new file reads
// nothing before: where the destination is taken, the source stays unread,
// as when the destination was looked at before the copy.
struct WriterStart {
    // Read and set on the strand.
    bool opened = false;
    // Closed once the writer has opened the destination or has ended.
    ChunkPipe latch;

    void markOpened()
    {
        opened = true;
        latch.close();
    }
};

asio::awaitable<bool> putChunk(std::shared_ptr<ChunkPipe> pipe, std::shared_ptr<bool> refused, Bytes chunk)
{
    const bool accepted = co_await pipe->put(std::move(chunk));
    if (!accepted)
        *refused = true;
    co_return accepted;
}

asio::awaitable<std::optional<Bytes>> takeChunk(std::shared_ptr<ChunkPipe> pipe, ChunkObserver observe)
{
    std::optional<Bytes> chunk = co_await pipe->take();
    if (chunk && observe)
        observe(chunk->size());
    co_return chunk;
}

// Both sides take up a cancellation only where the providers check for it,
// between chunks. Left to asio, any await of a cancelled coroutine would
// throw, and a chunk function that threw or answered early would end a
// stream short of its data without an error.
asio::awaitable<void> readSide(CopyEnds ends, std::shared_ptr<ChunkPipe> pipe, std::shared_ptr<bool> refused,
                               std::shared_ptr<WriterStart> start)
{
    co_await asio::this_coro::throw_if_cancelled(false);
    if (ends.newFile) {
        co_await start->latch.take();
        if (!start->opened) {
            pipe->close();
            co_return;
        }
    }
    ChunkConsumer consumer = [pipe, refused](Bytes chunk) { return putChunk(pipe, refused, std::move(chunk)); };
    try {
        co_await ends.source->readChunks(ends.sourcePath, ends.offset, std::move(consumer));
    } catch (...) {
        pipe->close();
        throw;
    }
    pipe->close();
}

asio::awaitable<void> writeSide(CopyEnds ends, std::shared_ptr<ChunkPipe> pipe, ChunkObserver observe,
                                std::shared_ptr<WriterStart> start)
{
    co_await asio::this_coro::throw_if_cancelled(false);
    ChunkSource source = [pipe, observe = std::move(observe), start] {
        if (!start->opened)
            start->markOpened();
        return takeChunk(pipe, observe);
    };
    try {
        if (ends.newFile)
            co_await ends.dest->writeNewChunks(ends.destPath, std::move(source));
        else
            co_await ends.dest->writeChunks(ends.destPath, ends.offset, std::move(source));
    } catch (...) {
        start->latch.close();
        pipe->close();
        throw;
    }
    start->latch.close();
}

asio::awaitable<std::exception_ptr> bothSides(asio::awaitable<void> reader, asio::awaitable<void> writer,
                                              std::shared_ptr<SideCancellation> cancellation)
{
    const auto strand = co_await asio::this_coro::executor;
    auto reading = asio::co_spawn(strand, std::move(reader), asio::experimental::deferred);
    auto writing = asio::co_spawn(strand, std::move(writer), asio::experimental::deferred);
    auto group = asio::experimental::make_parallel_group(std::move(reading), std::move(writing));
    auto ended = co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    cancellation->over = true;

    const std::array<std::exception_ptr, 2> errors{std::get<1>(ended), std::get<2>(ended)};
    for (const std::size_t side : std::get<0>(ended)) {
        if (errors[side])
            co_return errors[side];
    }
    co_return nullptr;
}

}  // namespace

asio::awaitable<CopyOutcome> copyThroughPipe(CopyEnds ends, std::shared_ptr<ChunkPipe> pipe, ChunkObserver observe)
{
    // Work the two sides hand each other on the strand is a continuation of
    // what runs there: it stays on the thread that runs the strand, where
    // asio would otherwise wake another thread of the pool for each hand-over.
    const asio::any_io_executor strand =
        asio::make_strand(asio::prefer(diskIoPool().get_executor(), asio::execution::relationship.continuation));
    auto refused = std::make_shared<bool>(false);
    auto start = std::make_shared<WriterStart>();
    auto cancellation = std::make_shared<SideCancellation>();

    auto reader = readSide(ends, pipe, refused, start);
    auto writer = writeSide(ends, pipe, std::move(observe), start);
    auto both = bothSides(std::move(reader), std::move(writer), cancellation);

    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot callerSlot = state.slot();
    if (callerSlot.is_connected()) {
        callerSlot.assign([strand, cancellation](asio::cancellation_type type) {
            asio::post(strand, [cancellation, type] {
                if (!cancellation->over)
                    cancellation->signal.emit(type);
            });
        });
    }
    auto running = asio::co_spawn(strand, std::move(both),
                                  asio::bind_cancellation_slot(cancellation->signal.slot(), asio::use_awaitable));
    CopyOutcome outcome;
    outcome.error = co_await std::move(running);
    if (callerSlot.is_connected())
        callerSlot.clear();
    outcome.readToEnd = !*refused;
    outcome.destinationOpened = start->opened;
    co_return outcome;
}

}  // namespace orrindel
