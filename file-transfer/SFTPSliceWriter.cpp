#include <file-transfer/SFTPSliceWriter.hpp>

#include <file-transfer/Cancellation.hpp>
#include <file-transfer/DetachedTask.hpp>
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/SFTPHandleClose.hpp>

#include <SSHEngine/InFlightGauge.hpp>

#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>

namespace orrindel {
namespace {

using Clock = InFlightGauge::Clock;

// A slice written: its length and how long its reply took (a round trip,
// plus whatever queued ahead of it).
struct WrittenSlice {
    std::size_t length = 0;
    Clock::duration reply{};
};

using SliceTask = DetachedTask<WrittenSlice>;

// Replies faster than this come over a local network or loopback.
constexpr std::chrono::milliseconds kLongLine{5};

// Makes no cancellation check of its own: a cancel only cuts short the wait
// for the reply (or keeps a WRITE not yet handed to the client from going out).
asio::awaitable<WrittenSlice> writeSlice(std::shared_ptr<SFTPClient> sftp, Bytes handle, std::uint64_t position,
                                         std::shared_ptr<const Bytes> chunk, std::size_t from, std::size_t length)
{
    const auto sent = Clock::now();
    co_await sftp->write(std::move(handle), position, std::move(chunk), from, length);
    co_return WrittenSlice{length, Clock::now() - sent};
}

}  // namespace

std::size_t sftpWriteSliceSize(const std::optional<SFTPLimits>& limits) noexcept
{
    if (!limits || limits->maxWriteLength <= sftpSliceSize) return sftpSliceSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>(limits->maxWriteLength, fileChunkSize));
}

std::size_t sftpWriteWindowFor(std::size_t sliceSize) noexcept
{
    return std::max<std::size_t>(1, sftpWriteWindow * sftpSliceSize / sliceSize);
}

namespace {

// Opens a file that is not there yet; see writeNewSFTPFile.
asio::awaitable<Bytes> openNewFile(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    std::optional<Bytes> created;
    try {
        created = co_await sftp->createExclusive(path);
    } catch (const SFTPError&) {
        // The server's status does not tell an existing item from any other
        // cause: the STAT below does.
    }
    if (created)
        co_return std::move(*created);
    bool taken = true;
    try {
        co_await sftp->stat(path);
    } catch (const SFTPError&) {
        taken = false;
    }
    if (taken)
        throw FileProviderError::alreadyExists();
    co_return co_await sftp->openForWriting(std::move(path), true);
}

// Writes from `offset` through `handle`, then closes it in the background.
asio::awaitable<void> writeThrough(std::shared_ptr<SFTPClient> sftp, Bytes handle, std::uint64_t offset,
                                   ChunkSource source)
{
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const asio::any_io_executor strand = asio::make_strand(executor);
    std::deque<std::shared_ptr<SliceTask>> pending;
    std::uint64_t position = offset;

    const std::size_t sliceSize = sftpWriteSliceSize(sftp->serverLimits());
    // sftpWriteWindowFor slices are always let out, and no more on a short
    // line (replies within kLongLine), where more would only wait behind the
    // server's window and stall with it. On a long line the bytes outstanding
    // grow beyond them with the gauge (counted in bytes: a chunk of
    // fileChunkSize cut into the server's 261,120 leaves a tail of 1,024
    // bytes, which counts as what it is).
    const std::size_t window = sftpWriteWindowFor(sliceSize);
    InFlightGauge gauge(0, sftpWriteCeilingBytes);
    std::size_t pendingBytes = 0;
    const auto awaitOldest = [&]() -> asio::awaitable<void> {
        const auto oldest = std::move(pending.front());
        pending.pop_front();
        const WrittenSlice written = co_await oldest->result();
        pendingBytes -= written.length;
        gauge.roundTrip(written.reply);
        gauge.delivered(written.length, Clock::now());
    };
    std::exception_ptr failure;
    try {
        for (;;) {
            std::optional<Bytes> next = co_await source();
            if (!next)
                break;
            const auto chunk = std::make_shared<const Bytes>(std::move(*next));
            for (std::size_t from = 0; from < chunk->size(); from += sliceSize) {
                co_await throwIfCancelled();
                const std::size_t length = std::min(sliceSize, chunk->size() - from);
                const auto full = [&] {
                    return pending.size() >= window &&
                           (gauge.shortestRoundTrip() < kLongLine || pendingBytes + length > gauge.target());
                };
                while (full()) co_await awaitOldest();
                pendingBytes += length;
                pending.push_back(SliceTask::start(strand, writeSlice(sftp, handle, position, chunk, from, length)));
                position += length;
            }
        }
        // A cancel that came while the source was awaited reached no wait of
        // ours (taking a chunk is no cancellable wait): take it up before
        // waiting for replies that may never come.
        co_await throwIfCancelled();
        while (!pending.empty()) co_await awaitOldest();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Every pending task is cancelled and waited for, oldest first,
        // whatever it ends with. This coroutine may have been cancelled
        // already: that must neither throw here nor reach the tasks again.
        for (const auto& task : pending) task->cancel();
        const bool throwing = co_await asio::this_coro::throw_if_cancelled();
        co_await asio::this_coro::throw_if_cancelled(false);
        for (const auto& task : pending) {
            try {
                co_await task->result(false);
            } catch (...) {
                // Only the first failure is reported.
            }
        }
        co_await asio::this_coro::throw_if_cancelled(throwing);
    }
    closeSFTPHandleInBackground(std::move(sftp), handle);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace

asio::awaitable<void> writeSFTPSlices(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint64_t offset,
                                      ChunkSource source)
{
    const Bytes handle = co_await sftp->openForWriting(std::move(path), offset == 0);
    co_await writeThrough(std::move(sftp), handle, offset, std::move(source));
}

asio::awaitable<void> writeNewSFTPFile(std::shared_ptr<SFTPClient> sftp, std::string path, ChunkSource source)
{
    const Bytes handle = co_await openNewFile(sftp, std::move(path));
    co_await writeThrough(std::move(sftp), handle, 0, std::move(source));
}

}  // namespace orrindel
