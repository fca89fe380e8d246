#pragma once

#include <file-transfer/FileProvider.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::testing {

// Holds every coroutine that passes until it is opened. Each arrival is
// announced on the test's executor, so a test running that executor wakes up
// and can see who waits. Safe from any thread.
class Gate {
public:
    explicit Gate(asio::any_io_executor notify) : notify_(std::move(notify)) {}

    asio::awaitable<void> pass()
    {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this](auto handler) { arrive(std::move(handler)); }, asio::use_awaitable);
    }
    void open();
    int arrivals() const;

private:
    template <typename Handler>
    void arrive(Handler handler)
    {
        auto held = std::make_shared<Handler>(std::move(handler));
        auto work = asio::make_work_guard(asio::get_associated_executor(*held));
        enter([held, work]() mutable {
            asio::post(work.get_executor(), std::move(*held));
            work.reset();
        });
    }
    void enter(std::function<void()> resume);

    asio::any_io_executor notify_;
    mutable std::mutex mutex_;
    bool open_ = false;
    int arrivals_ = 0;
    std::vector<std::function<void()>> waiting_;
};

// A provider over files kept in memory, with faults to order. Chunks are
// fakeChunkSize bytes so that contents read as text; paths are standardised
// ("/d/./a" is "/d/a"). Folder listings and the home path are set by the test
// and can be held at a gate, so that a listing can be kept in flight. Safe
// from any thread; the streams check for cancellation before each chunk, as
// real ones do.
class FakeProvider final : public FileProvider {
public:
    static constexpr std::size_t fakeChunkSize = 4;

    explicit FakeProvider(std::string origin = "local", bool remote = false);

    void setFile(const std::string& path, const std::string& content);
    // Adds to the end of a file, as a program writing it meanwhile would.
    void append(const std::string& path, const std::string& content);
    std::optional<std::string> file(const std::string& path) const;

    void setFreeSpace(std::optional<std::uint64_t> bytes);
    // The folders freeSpace was asked for, in order.
    std::vector<std::string> freeSpaceAsked() const;
    // The next read stream, after handing `chunks` chunks, fails with `message`.
    void failReadAfter(std::size_t chunks, std::string message);
    // The next write stream, after writing `chunks` chunks, fails with `message`.
    void failWriteAfter(std::size_t chunks, std::string message);
    void failDeletes(std::string message);
    // The next read stream waits at `gate` after handing `chunks` chunks.
    void holdReaderAfter(std::size_t chunks, std::shared_ptr<Gate> gate);
    // The next write stream waits at `gate` after writing `chunks` chunks,
    // before it asks for more.
    void holdWriterAfter(std::size_t chunks, std::shared_ptr<Gate> gate);
    std::vector<std::string> deleted() const;
    // How many read streams were opened.
    int readsStarted() const;

    // What list(folder) answers, as given; a folder without a listing fails
    // as missing.
    void setListing(const std::string& folder, std::vector<FileEntry> entries);
    // Listings of `folder` fail with `error` until a listing is set again.
    void failListing(const std::string& folder, std::exception_ptr error);
    // The next listing of `folder` waits at `gate`, then answers what the
    // folder holds by then.
    void holdListing(const std::string& folder, std::shared_ptr<Gate> gate);
    // The folders listed so far, in the order asked.
    std::vector<std::string> listed() const;
    // What homePath answers ("/" until set); `error` makes it fail instead.
    void setHomePath(std::string path);
    void failHomePath(std::exception_ptr error);
    // The next homePath waits at `gate` before it answers.
    void holdHomePath(std::shared_ptr<Gate> gate);
    // readText answers a file's content (a missing one fails); writeText
    // replaces it, except that writes of `path` fail with `message` and the
    // next write waits at `gate` first.
    void failTextWrites(const std::string& path, std::string message);
    void holdTextWrite(std::shared_ptr<Gate> gate);
    // The files writeText was asked to write, in order.
    std::vector<std::string> textWrites() const;

    std::string label() const override;
    std::string origin() const override;
    bool isRemote() const override;
    asio::awaitable<std::string> homePath() override;
    asio::awaitable<std::vector<FileEntry>> list(std::string path) override;
    asio::awaitable<void> makeDirectory(std::string path) override;
    asio::awaitable<void> createFile(std::string path) override;
    asio::awaitable<void> deleteEntry(FileEntry entry) override;
    asio::awaitable<void> rename(std::string source, std::string destination) override;
    asio::awaitable<void> setPermissions(std::string path, std::uint16_t mode) override;
    asio::awaitable<bool> exists(std::string path) override;
    asio::awaitable<void> readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer) override;
    asio::awaitable<void> writeChunks(std::string path, std::uint64_t offset, ChunkSource source) override;
    asio::awaitable<std::optional<std::uint64_t>> size(std::string path) override;
    asio::awaitable<std::string> readText(std::string path) override;
    asio::awaitable<void> writeText(std::string path, std::string text) override;
    asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string path) override;

private:
    struct Fault {
        std::size_t afterChunks = 0;
        std::string message;
    };
    struct Hold {
        std::size_t afterChunks = 0;
        std::shared_ptr<Gate> gate;
    };
    // Takes a one-shot fault or hold that applies at chunk `index`.
    template <typename T>
    std::optional<T> takeAt(std::optional<T>& slot, std::size_t index);
    std::string contentOf(const std::string& path) const;

    const std::string origin_;
    const bool remote_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::optional<std::uint64_t> freeSpace_;
    std::vector<std::string> freeSpaceAsked_;
    std::optional<Fault> readFault_;
    std::optional<Fault> writeFault_;
    std::optional<std::string> deleteFault_;
    std::optional<Hold> readerHold_;
    std::optional<Hold> writerHold_;
    std::vector<std::string> deleted_;
    int readsStarted_ = 0;
    std::map<std::string, std::vector<FileEntry>> listings_;
    std::map<std::string, std::exception_ptr> listingFaults_;
    std::map<std::string, std::shared_ptr<Gate>> listingHolds_;
    std::vector<std::string> listed_;
    std::map<std::string, std::string> textWriteFaults_;
    std::shared_ptr<Gate> textWriteHold_;
    std::vector<std::string> textWrites_;
    std::string homePath_ = "/";
    std::exception_ptr homePathFault_;
    std::shared_ptr<Gate> homePathHold_;
};

// Another provider with its read stream held at a gate once, after a number
// of chunks: a pause can then be placed in the middle of a real copy.
class HeldReadProvider final : public FileProvider {
public:
    HeldReadProvider(std::shared_ptr<FileProvider> inner, std::size_t chunks, std::shared_ptr<Gate> gate);

    std::string label() const override;
    std::string origin() const override;
    bool isRemote() const override;
    asio::awaitable<std::string> homePath() override;
    asio::awaitable<std::vector<FileEntry>> list(std::string path) override;
    asio::awaitable<void> makeDirectory(std::string path) override;
    asio::awaitable<void> createFile(std::string path) override;
    asio::awaitable<void> deleteEntry(FileEntry entry) override;
    asio::awaitable<void> rename(std::string source, std::string destination) override;
    asio::awaitable<void> setPermissions(std::string path, std::uint16_t mode) override;
    asio::awaitable<bool> exists(std::string path) override;
    asio::awaitable<void> readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer) override;
    asio::awaitable<void> writeChunks(std::string path, std::uint64_t offset, ChunkSource source) override;
    asio::awaitable<std::optional<std::uint64_t>> size(std::string path) override;
    asio::awaitable<std::string> readText(std::string path) override;
    asio::awaitable<void> writeText(std::string path, std::string text) override;
    asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string path) override;

private:
    // Shared with the consumers handed out, which count the chunks.
    struct HoldState {
        std::shared_ptr<Gate> gate;
        std::size_t after = 0;
        std::size_t handed = 0;
    };
    static asio::awaitable<bool> consumeHeld(std::shared_ptr<HoldState> hold, ChunkConsumer consumer, Bytes chunk);

    const std::shared_ptr<FileProvider> inner_;
    std::shared_ptr<HoldState> hold_;
};

}  // namespace orrindel::testing
