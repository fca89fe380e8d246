#include <file-transfer/SFTPSliceWriter.hpp>

#include <file-transfer/Cancellation.hpp>
#include <file-transfer/DetachedTask.hpp>
#include <file-transfer/SFTPHandleClose.hpp>

#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>

namespace orrindel {
namespace {

using SliceTask = DetachedTask<bool>;

// Makes no cancellation check of its own: a cancel only cuts short the wait
// for the reply (or keeps a WRITE not yet handed to the client from going out).
asio::awaitable<bool> writeSlice(std::shared_ptr<SFTPClient> sftp, Bytes handle, std::uint64_t position,
                                 std::shared_ptr<const Bytes> chunk, std::size_t from, std::size_t length)
{
    co_await sftp->write(std::move(handle), position, std::move(chunk), from, length);
    co_return true;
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

asio::awaitable<void> writeSFTPSlices(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint64_t offset,
                                      ChunkSource source)
{
    const Bytes handle = co_await sftp->openForWriting(std::move(path), offset == 0);
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const asio::any_io_executor strand = asio::make_strand(executor);
    std::deque<std::shared_ptr<SliceTask>> pending;
    std::uint64_t position = offset;

    const std::size_t sliceSize = sftpWriteSliceSize(sftp->serverLimits());
    const std::size_t window = sftpWriteWindowFor(sliceSize);
    std::exception_ptr failure;
    try {
        for (;;) {
            std::optional<Bytes> next = co_await source();
            if (!next)
                break;
            const auto chunk = std::make_shared<const Bytes>(std::move(*next));
            for (std::size_t from = 0; from < chunk->size(); from += sliceSize) {
                co_await throwIfCancelled();
                if (pending.size() == window) {
                    const auto oldest = std::move(pending.front());
                    pending.pop_front();
                    co_await oldest->result();
                }
                const std::size_t length = std::min(sliceSize, chunk->size() - from);
                pending.push_back(SliceTask::start(strand, writeSlice(sftp, handle, position, chunk, from, length)));
                position += length;
            }
        }
        while (!pending.empty()) {
            const auto oldest = std::move(pending.front());
            pending.pop_front();
            co_await oldest->result();
        }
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

}  // namespace orrindel
