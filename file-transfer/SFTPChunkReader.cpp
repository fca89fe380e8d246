#include <file-transfer/SFTPChunkReader.hpp>

#include <file-transfer/Cancellation.hpp>
#include <file-transfer/DetachedTask.hpp>
#include <file-transfer/SFTPHandleClose.hpp>

#include <SSHEngine/InFlightGauge.hpp>

#include <asio/this_coro.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>

namespace orrindel {
namespace {

using Clock = InFlightGauge::Clock;

// A chunk and how long its first READ waited for its reply: a round trip,
// plus whatever queued ahead of it.
struct FetchedChunk {
    Bytes bytes;
    Clock::duration firstReply{};
};

using ChunkTask = DetachedTask<FetchedChunk>;

// Bytes [start, start + length) of the file, fewer only where the file ends.
// The first reply's buffer has room for the whole chunk: the rest of a short
// reply is appended to it without moving it. A READ is never repeated: a
// failing one fails the chunk.
asio::awaitable<FetchedChunk> readChunk(std::shared_ptr<SFTPClient> sftp, Bytes handle, std::uint64_t start,
                                        std::size_t length)
{
    FetchedChunk chunk;
    Bytes& collected = chunk.bytes;
    bool first = true;
    while (collected.size() < length) {
        co_await throwIfCancelled();
        const auto wanted = static_cast<std::uint32_t>(length - collected.size());
        const auto sent = Clock::now();
        std::optional<Bytes> reply = co_await sftp->read(handle, start + collected.size(), wanted);
        if (first) {
            chunk.firstReply = Clock::now() - sent;
            first = false;
        }
        if (!reply || reply->empty())
            break;
        if (collected.empty()) {
            collected = std::move(*reply);
        } else {
            collected.insert(collected.end(), reply->begin(), reply->end());
        }
    }
    co_return chunk;
}

class ChunkWindow {
public:
    ChunkWindow(asio::any_io_executor strand, std::shared_ptr<SFTPClient> sftp, Bytes handle, std::uint64_t offset,
                std::size_t chunkSize)
        : strand_(std::move(strand)), sftp_(std::move(sftp)), handle_(std::move(handle)), offset_(offset),
          chunkSize_(chunkSize)
    {
    }

    void start(std::uint64_t index)
    {
        tasks_.push_back(
            ChunkTask::start(strand_, readChunk(sftp_, handle_, offset_ + index * chunkSize_, chunkSize_)));
    }

    // The task of the chunk the consumer gets next; it stays in the window
    // (and is cancelled with the others) until dropNext().
    std::shared_ptr<ChunkTask> next() const { return tasks_.empty() ? nullptr : tasks_.front(); }
    void dropNext() { tasks_.pop_front(); }

    // Nobody waits for what is still in flight: the tasks end on their own
    // and their replies are dropped.
    void cancelAll()
    {
        for (const auto& task : tasks_) task->cancel();
        tasks_.clear();
    }

private:
    asio::any_io_executor strand_;
    std::shared_ptr<SFTPClient> sftp_;
    Bytes handle_;
    std::uint64_t offset_;
    std::size_t chunkSize_;
    std::deque<std::shared_ptr<ChunkTask>> tasks_;
};

}  // namespace

std::size_t sftpReadDepth(std::size_t inFlightBytes, std::size_t chunkSize) noexcept
{
    const std::size_t most = std::max(sftpReadWindow, sftpReadCeilingBytes / std::max<std::size_t>(chunkSize, 1));
    return std::clamp(inFlightBytes / std::max<std::size_t>(chunkSize, 1), sftpReadWindow, most);
}

std::size_t sftpReadChunkSize(const std::optional<SFTPLimits>& limits) noexcept
{
    if (!limits || limits->maxReadLength == 0 || limits->maxReadLength >= fileChunkSize) return fileChunkSize;
    return std::max<std::size_t>(sftpMinimumReadChunk, limits->maxReadLength);
}

asio::awaitable<void> readSFTPChunks(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint64_t offset,
                                     ChunkConsumer consumer)
{
    const Bytes handle = co_await sftp->openForReading(std::move(path));
    const std::size_t chunkSize = sftpReadChunkSize(sftp->serverLimits());
    // The chunk tasks do nothing but send READs and take the replies: on the
    // client's strand each reply resumes its task where it was handled, and
    // only the finished chunk crosses over to this coroutine.
    ChunkWindow window(sftp->strand(), sftp, handle, offset, chunkSize);
    window.start(0);
    std::uint64_t started = 1;
    InFlightGauge gauge(sftpReadWindow * chunkSize, sftpReadCeilingBytes);

    std::exception_ptr failure;
    try {
        for (std::uint64_t next = 0;; ++next) {
            const auto task = window.next();
            if (!task)
                break;
            co_await throwIfCancelled();
            FetchedChunk fetched = co_await task->result();
            window.dropNext();
            Bytes chunk = std::move(fetched.bytes);
            if (chunk.empty())
                break;
            gauge.roundTrip(fetched.firstReply);
            gauge.delivered(chunk.size(), Clock::now());
            const std::size_t depth = sftpReadDepth(gauge.target(), chunkSize);
            const bool last = chunk.size() < chunkSize;
            // A full first chunk opens the window before it is handed on.
            if (!last)
                for (; started < depth; ++started) window.start(started);
            if (!co_await consumer(std::move(chunk)) || last)
                break;
            for (; started <= next + depth; ++started) window.start(started);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    window.cancelAll();
    closeSFTPHandleInBackground(std::move(sftp), handle);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace orrindel
