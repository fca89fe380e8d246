#include "TransferFakes.hpp"

#include <file-transfer/Cancellation.hpp>
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace orrindel::testing {

// Setting the flag and taking the waiters happen under one lock, so an arrival either lands in the
// list taken here or sees the gate open; none can be left behind. A second call finds an empty
// list and resumes nobody.
void Gate::open()
{
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        waiting.swap(waiting_);
    }
    // Run without the lock, because a resumed coroutine may come back to this gate at once and the
    // mutex is not recursive.
    for (auto& resume : waiting)
        resume();
}

int Gate::arrivals() const
{
    std::lock_guard lock(mutex_);
    return arrivals_;
}

// Counts the arrival whether or not the gate is open, then either queues the continuation or runs
// it on the calling thread.
void Gate::enter(std::function<void()> resume)
{
    bool passes = false;
    {
        std::lock_guard lock(mutex_);
        ++arrivals_;
        passes = open_;
        if (!passes)
            waiting_.push_back(resume);
    }
    if (passes)
        resume();
    // The empty handler gives whoever runs notify_ something to wake up for, after the arrival has
    // been counted.
    asio::post(notify_, [] {});
}

namespace {

std::logic_error unused() { return std::logic_error("not used by the tests"); }

}  // namespace

FakeProvider::FakeProvider(std::string origin, bool remote) : origin_(std::move(origin)), remote_(remote) {}

void FakeProvider::setFile(const std::string& path, const std::string& content)
{
    std::lock_guard lock(mutex_);
    files_[standardizedPath(path)] = content;
}

void FakeProvider::append(const std::string& path, const std::string& content)
{
    std::lock_guard lock(mutex_);
    files_[standardizedPath(path)] += content;
}

std::optional<std::string> FakeProvider::file(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const auto found = files_.find(standardizedPath(path));
    if (found == files_.end())
        return std::nullopt;
    return found->second;
}

void FakeProvider::setFreeSpace(std::optional<std::uint64_t> bytes)
{
    std::lock_guard lock(mutex_);
    freeSpace_ = bytes;
}

std::vector<std::string> FakeProvider::freeSpaceAsked() const
{
    std::lock_guard lock(mutex_);
    return freeSpaceAsked_;
}

void FakeProvider::failReadAfter(std::size_t chunks, std::string message)
{
    std::lock_guard lock(mutex_);
    readFault_ = Fault{chunks, std::move(message)};
}

void FakeProvider::failWriteAfter(std::size_t chunks, std::string message)
{
    std::lock_guard lock(mutex_);
    writeFault_ = Fault{chunks, std::move(message)};
}

void FakeProvider::failDeletes(std::string message)
{
    std::lock_guard lock(mutex_);
    deleteFault_ = std::move(message);
}

// The hold is used up once it fires. With chunks = 2 the reader delivers chunks 0 and 1 and then
// waits before the third.
void FakeProvider::holdReaderAfter(std::size_t chunks, std::shared_ptr<Gate> gate)
{
    std::lock_guard lock(mutex_);
    readerHold_ = Hold{chunks, std::move(gate)};
}

void FakeProvider::holdWriterAfter(std::size_t chunks, std::shared_ptr<Gate> gate)
{
    std::lock_guard lock(mutex_);
    writerHold_ = Hold{chunks, std::move(gate)};
}

std::vector<std::string> FakeProvider::deleted() const
{
    std::lock_guard lock(mutex_);
    return deleted_;
}

int FakeProvider::readsStarted() const
{
    std::lock_guard lock(mutex_);
    return readsStarted_;
}

std::string FakeProvider::label() const { return "fake " + origin_; }
std::string FakeProvider::origin() const { return origin_; }
bool FakeProvider::isRemote() const { return remote_; }

// Also clears a fault planned for the same folder, since list() checks faults first and would
// otherwise never reach the new entries.
void FakeProvider::setListing(const std::string& folder, std::vector<FileEntry> entries)
{
    std::lock_guard lock(mutex_);
    const std::string key = standardizedPath(folder);
    listings_[key] = std::move(entries);
    listingFaults_.erase(key);
}

void FakeProvider::failListing(const std::string& folder, std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    listingFaults_[standardizedPath(folder)] = std::move(error);
}

void FakeProvider::holdListing(const std::string& folder, std::shared_ptr<Gate> gate)
{
    std::lock_guard lock(mutex_);
    listingHolds_[standardizedPath(folder)] = std::move(gate);
}

std::vector<std::string> FakeProvider::listed() const
{
    std::lock_guard lock(mutex_);
    return listed_;
}

void FakeProvider::setHomePath(std::string path)
{
    std::lock_guard lock(mutex_);
    homePath_ = std::move(path);
    homePathFault_ = nullptr;
}

void FakeProvider::failHomePath(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    homePathFault_ = std::move(error);
}

void FakeProvider::holdHomePath(std::shared_ptr<Gate> gate)
{
    std::lock_guard lock(mutex_);
    homePathHold_ = std::move(gate);
}

// The gate is taken out of its slot, so it holds one call only; a second call made meanwhile goes
// straight through. The fault is looked up after the wait, so a test can still set or clear it
// while the call is held.
asio::awaitable<std::string> FakeProvider::homePath()
{
    std::shared_ptr<Gate> hold;
    {
        // The lock ends before the co_await: a std::mutex must be released by the thread that
        // locked it, and the coroutine may resume on another one.
        std::lock_guard lock(mutex_);
        hold = std::exchange(homePathHold_, nullptr);
    }
    if (hold)
        co_await hold->pass();
    std::string home;
    {
        std::lock_guard lock(mutex_);
        if (homePathFault_)
            std::rethrow_exception(homePathFault_);
        home = homePath_;
    }
    co_return home;
}

asio::awaitable<std::vector<FileEntry>> FakeProvider::list(std::string path)
{
    const std::string key = standardizedPath(path);
    std::shared_ptr<Gate> hold;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the hold, so a test can see that the call has begun while it is still
        // waiting.
        listed_.push_back(key);
        const auto held = listingHolds_.find(key);
        if (held != listingHolds_.end()) {
            hold = std::move(held->second);
            listingHolds_.erase(held);
        }
    }
    if (hold)
        co_await hold->pass();
    std::vector<FileEntry> entries;
    {
        std::lock_guard lock(mutex_);
        // Unlike a hold, a listing fault stays in place and fails each later call until
        // setListing() removes it.
        const auto fault = listingFaults_.find(key);
        if (fault != listingFaults_.end())
            std::rethrow_exception(fault->second);
        const auto found = listings_.find(key);
        // A folder that was never set is reported as missing, whereas one set with no entries
        // lists as empty.
        if (found == listings_.end())
            throw FileProviderError::fromErrno(ENOENT);
        entries = found->second;
    }
    co_return entries;
}

// These four bodies have no co_await or co_return, so they are ordinary functions and throw at the
// call itself, not when the result is awaited.
asio::awaitable<void> FakeProvider::makeDirectory(std::string) { throw unused(); }
asio::awaitable<void> FakeProvider::createFile(std::string) { throw unused(); }
asio::awaitable<void> FakeProvider::rename(std::string, std::string) { throw unused(); }
asio::awaitable<void> FakeProvider::setPermissions(std::string, std::uint16_t) { throw unused(); }
void FakeProvider::failTextWrites(const std::string& path, std::string message)
{
    std::lock_guard lock(mutex_);
    textWriteFaults_[standardizedPath(path)] = std::move(message);
}

void FakeProvider::holdTextWrite(std::shared_ptr<Gate> gate)
{
    std::lock_guard lock(mutex_);
    textWriteHold_ = std::move(gate);
}

std::vector<std::string> FakeProvider::textWrites() const
{
    std::lock_guard lock(mutex_);
    return textWrites_;
}

asio::awaitable<std::string> FakeProvider::readText(std::string path)
{
    std::lock_guard lock(mutex_);
    const auto found = files_.find(standardizedPath(path));
    if (found == files_.end())
        throw FileProviderError::fromErrno(ENOENT);
    co_return found->second;
}

// The path is recorded first, then the call may wait, and only then is the fault checked. A failed
// write therefore still shows up in textWrites() but leaves the old content untouched.
asio::awaitable<void> FakeProvider::writeText(std::string path, std::string text)
{
    const std::string key = standardizedPath(path);
    std::shared_ptr<Gate> hold;
    {
        std::lock_guard lock(mutex_);
        textWrites_.push_back(key);
        hold = std::exchange(textWriteHold_, nullptr);
    }
    if (hold)
        co_await hold->pass();
    std::lock_guard lock(mutex_);
    const auto fault = textWriteFaults_.find(key);
    if (fault != textWriteFaults_.end())
        throw FileProviderError::message(fault->second);
    files_[key] = std::move(text);
}

asio::awaitable<void> FakeProvider::deleteEntry(FileEntry entry)
{
    std::lock_guard lock(mutex_);
    // The attempt is recorded with the path as given, not standardized, even when the fault below
    // makes it fail and the file stays.
    deleted_.push_back(entry.path);
    if (deleteFault_)
        throw FileProviderError::message(*deleteFault_);
    files_.erase(standardizedPath(entry.path));
    co_return;
}

asio::awaitable<bool> FakeProvider::exists(std::string path)
{
    std::lock_guard lock(mutex_);
    // Looks at files only, so a folder known just through setListing() does not exist here.
    co_return files_.count(standardizedPath(path)) > 0;
}

asio::awaitable<std::optional<std::uint64_t>> FakeProvider::size(std::string path)
{
    std::lock_guard lock(mutex_);
    const auto found = files_.find(standardizedPath(path));
    if (found == files_.end())
        co_return std::nullopt;
    co_return found->second.size();
}

asio::awaitable<std::optional<std::uint64_t>> FakeProvider::freeSpace(std::string path)
{
    std::lock_guard lock(mutex_);
    freeSpaceAsked_.push_back(path);
    co_return freeSpace_;
}

// Hands out a planned hold or fault once, when its chunk count equals the index, and empties the
// slot. The match is exact: a plan for chunk 2 made when the loop has passed index 2 stays in the
// slot for a later call.
template <typename T>
std::optional<T> FakeProvider::takeAt(std::optional<T>& slot, std::size_t index)
{
    std::lock_guard lock(mutex_);
    if (!slot || slot->afterChunks != index)
        return std::nullopt;
    return std::exchange(slot, std::nullopt);
}

std::string FakeProvider::contentOf(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const auto found = files_.find(standardizedPath(path));
    if (found == files_.end())
        throw FileProviderError::fromErrno(ENOENT);
    return found->second;
}

// Sends the file from offset on in pieces of at most fakeChunkSize bytes; with a size of 4, ten
// bytes would go out as 4, 4 and 2. An offset at or past the end delivers nothing and ends
// normally. A missing file throws before the read is counted in readsStarted_.
asio::awaitable<void> FakeProvider::readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer)
{
    // The content as it was when the read began, as if the stream had
    // buffered it: a change made meanwhile is not seen.
    const std::string content = contentOf(path);
    {
        std::lock_guard lock(mutex_);
        ++readsStarted_;
    }
    std::uint64_t position = offset;
    for (std::size_t index = 0;; ++index) {
        if (auto hold = takeAt(readerHold_, index))
            co_await hold->gate->pass();
        // Checked before the end of the content, so a fault planned for exactly the number of
        // chunks in the file still fails the read after its last chunk.
        if (auto fault = takeAt(readFault_, index))
            throw FileProviderError::message(fault->message);
        if (position >= content.size())
            co_return;
        const auto end = std::min<std::uint64_t>(content.size(), position + fakeChunkSize);
        Bytes chunk(content.begin() + static_cast<std::ptrdiff_t>(position),
                    content.begin() + static_cast<std::ptrdiff_t>(end));
        co_await throwIfCancelled();
        position = end;
        // A consumer that returns false ends the read early without an error.
        if (!co_await consumer(std::move(chunk)))
            co_return;
    }
}

asio::awaitable<void> FakeProvider::writeChunks(std::string path, std::uint64_t offset, ChunkSource source)
{
    const std::string key = standardizedPath(path);
    {
        std::lock_guard lock(mutex_);
        // Starting at zero creates or empties the file at once, so a source without chunks leaves
        // an empty file. Any other offset continues an existing file and needs it to be there.
        if (offset == 0)
            files_[key].clear();
        else if (files_.count(key) == 0)
            throw FileProviderError::fromErrno(ENOENT);
    }
    std::uint64_t position = offset;
    for (std::size_t index = 0;; ++index) {
        // Waits before asking the source, so with a hold after 2 chunks exactly two are stored
        // while the gate is closed.
        if (auto hold = takeAt(writerHold_, index))
            co_await hold->gate->pass();
        std::optional<Bytes> chunk = co_await source();
        if (!chunk)
            co_return;
        co_await throwIfCancelled();
        // Comes after the source has delivered, so the chunk in hand is lost and earlier ones stay
        // stored. If the source ends at this index, the fault does not fire and keeps its slot.
        if (auto fault = takeAt(writeFault_, index))
            throw FileProviderError::message(fault->message);
        std::lock_guard lock(mutex_);
        // Looked up afresh for each chunk, as the file may have been replaced or deleted during
        // the waits above.
        std::string& content = files_[key];
        // Grows the file but never shrinks it. For 3 bytes of content, position 5 and a chunk of
        // 2, it becomes 7 long with zero bytes at 3 and 4; a 10-byte file written in the middle
        // keeps its tail.
        if (content.size() < position + chunk->size())
            content.resize(position + chunk->size());
        std::copy(chunk->begin(), chunk->end(), content.begin() + static_cast<std::ptrdiff_t>(position));
        position += chunk->size();
    }
}

// The state is shared by pointer because copies of the consumer wrapper must all advance the same
// count. It also spans calls: chunks from each read through this object add up.
HeldReadProvider::HeldReadProvider(std::shared_ptr<FileProvider> inner, std::size_t chunks, std::shared_ptr<Gate> gate)
    : inner_(std::move(inner)), hold_(std::make_shared<HoldState>(HoldState{std::move(gate), chunks, 0}))
{
}

std::string HeldReadProvider::label() const { return inner_->label(); }
std::string HeldReadProvider::origin() const { return inner_->origin(); }
bool HeldReadProvider::isRemote() const { return inner_->isRemote(); }
asio::awaitable<std::string> HeldReadProvider::homePath() { return inner_->homePath(); }
asio::awaitable<std::vector<FileEntry>> HeldReadProvider::list(std::string path) { return inner_->list(std::move(path)); }
asio::awaitable<void> HeldReadProvider::makeDirectory(std::string path) { return inner_->makeDirectory(std::move(path)); }
asio::awaitable<void> HeldReadProvider::createFile(std::string path) { return inner_->createFile(std::move(path)); }
asio::awaitable<void> HeldReadProvider::deleteEntry(FileEntry entry) { return inner_->deleteEntry(std::move(entry)); }
asio::awaitable<void> HeldReadProvider::rename(std::string source, std::string destination)
{
    return inner_->rename(std::move(source), std::move(destination));
}
asio::awaitable<void> HeldReadProvider::setPermissions(std::string path, std::uint16_t mode)
{
    return inner_->setPermissions(std::move(path), mode);
}
asio::awaitable<bool> HeldReadProvider::exists(std::string path) { return inner_->exists(std::move(path)); }
asio::awaitable<void> HeldReadProvider::writeChunks(std::string path, std::uint64_t offset, ChunkSource source)
{
    return inner_->writeChunks(std::move(path), offset, std::move(source));
}
asio::awaitable<std::optional<std::uint64_t>> HeldReadProvider::size(std::string path)
{
    return inner_->size(std::move(path));
}
asio::awaitable<std::string> HeldReadProvider::readText(std::string path) { return inner_->readText(std::move(path)); }
asio::awaitable<void> HeldReadProvider::writeText(std::string path, std::string text)
{
    return inner_->writeText(std::move(path), std::move(text));
}
asio::awaitable<std::optional<std::uint64_t>> HeldReadProvider::freeSpace(std::string path)
{
    return inner_->freeSpace(std::move(path));
}

asio::awaitable<void> HeldReadProvider::readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer)
{
    // The wrapper passes copies of its captures by value, so the coroutine owns what it needs even
    // if the wrapper is gone before it finishes.
    ChunkConsumer held = [hold = hold_, consumer = std::move(consumer)](Bytes chunk) {
        return consumeHeld(hold, consumer, std::move(chunk));
    };
    return inner_->readChunks(std::move(path), offset, std::move(held));
}

// Stops with a chunk already read but not yet given to the real consumer. With after = 2, two
// chunks pass and the third waits here.
asio::awaitable<bool> HeldReadProvider::consumeHeld(std::shared_ptr<HoldState> hold, ChunkConsumer consumer, Bytes chunk)
{
    if (hold->gate && hold->handed == hold->after) {
        // Moving the gate out leaves it null, so the hold happens once, though handed still equals
        // after until the wait is over.
        auto gate = std::move(hold->gate);
        co_await gate->pass();
    }
    ++hold->handed;
    co_return co_await consumer(std::move(chunk));
}

}  // namespace orrindel::testing
