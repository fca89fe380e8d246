#include <file-transfer/LocalFileProvider.hpp>

#include <file-transfer/Cancellation.hpp>
#include <file-transfer/CanonicalPath.hpp>
#include <file-transfer/DiskIo.hpp>
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/LocalDisk.hpp>
#include <file-transfer/PathText.hpp>
#include <SSHEngine/keys/Utf8.hpp>

#include <cerrno>
#include <memory>
#include <utility>

namespace orrindel {

struct LocalFileSettings {
    std::string root;
    bool confined;
    PosixFileCalls calls;

    std::string resolve(std::string_view path) const
    {
        std::string canonical = canonicalPath(path);
        if (confined && !isInsideRoot(root, canonical))
            throw FileProviderError::outsideRoot();
        return canonical;
    }

    // The item a path names itself, a final link not followed: the canonical
    // form of its folder joined with its last name. Under a confined root both
    // where the path leads and where the item itself lies must be inside: a
    // link outside that points in must not make its own folder reachable.
    std::string resolveItem(std::string_view path) const
    {
        resolve(path);
        const std::string name = lastPathComponent(path);
        if (name.empty() || name == "." || name == "..")
            throw FileProviderError::fromErrno(EINVAL);
        std::string item = joinPath(canonicalPath(parentPath(path)), name);
        if (confined && !isInsideRoot(root, item))
            throw FileProviderError::outsideRoot();
        return item;
    }

    // Under a confined root a new file is never created through a dangling
    // link, whose target the confinement check could not judge.
    bool refusesFinalLink() const { return confined; }
};

LocalFileProvider::LocalFileProvider(std::string root, bool confined, PosixFileCalls calls)
    : settings_(std::make_shared<const LocalFileSettings>(
          LocalFileSettings{realPath(root).value_or(root), confined, std::move(calls)}))
{
}

const std::string& LocalFileProvider::root() const { return settings_->root; }
bool LocalFileProvider::confined() const { return settings_->confined; }
std::string LocalFileProvider::resolve(std::string_view path) const { return settings_->resolve(path); }

std::string LocalFileProvider::label() const { return "Local \u2014 " + settings_->root; }
std::string LocalFileProvider::origin() const { return "local"; }
bool LocalFileProvider::isRemote() const { return false; }

namespace {

// Each operation runs as one of these, with the settings it was given when
// the call was made: the provider itself is not touched once a call has
// started. Each names its disk work before awaiting it: g++ 12 destroys a
// lambda with captures twice when it is created inside a co_await expression
// (a double free; asio issue #858).

asio::awaitable<std::string> homeOf(std::shared_ptr<const LocalFileSettings> settings)
{
    co_return settings->root;
}

asio::awaitable<std::vector<FileEntry>> listIn(std::shared_ptr<const LocalFileSettings> settings, std::string path)
{
    auto work = [s = settings, folder = std::move(path)] { return localdisk::listFolder(s->calls, s->resolve(folder)); };
    co_return co_await onDiskIo(std::move(work));
}

asio::awaitable<void> makeFolderIn(std::shared_ptr<const LocalFileSettings> settings, std::string path)
{
    auto work = [s = settings, folder = std::move(path)] { localdisk::makeFolder(s->calls, s->resolve(folder)); };
    co_await onDiskIo(std::move(work));
}

asio::awaitable<void> createFileIn(std::shared_ptr<const LocalFileSettings> settings, std::string path)
{
    // The item itself is judged, a final link not followed: a link to
    // nowhere is an existing item, never a way to create where it points.
    auto work = [s = settings, item = std::move(path)] { localdisk::createEmptyFile(s->calls, s->resolveItem(item)); };
    co_await onDiskIo(std::move(work));
}

asio::awaitable<void> deleteIn(std::shared_ptr<const LocalFileSettings> settings, FileEntry entry)
{
    auto work = [s = settings, item = std::move(entry.path)] { localdisk::removeItem(s->resolveItem(item)); };
    co_await onDiskIo(std::move(work));
}

asio::awaitable<void> renameIn(std::shared_ptr<const LocalFileSettings> settings, std::string source,
                               std::string destination)
{
    auto work = [s = settings, from = std::move(source), to = std::move(destination)] {
        const std::string item = s->resolveItem(from);
        localdisk::moveItemNoReplace(s->calls, item, s->resolve(to));
    };
    co_await onDiskIo(std::move(work));
}

asio::awaitable<void> setModeIn(std::shared_ptr<const LocalFileSettings> settings, std::string path, std::uint16_t mode)
{
    auto work = [s = settings, item = std::move(path), mode] { localdisk::setMode(s->resolve(item), mode); };
    co_await onDiskIo(std::move(work));
}

asio::awaitable<bool> existsIn(std::shared_ptr<const LocalFileSettings> settings, std::string path)
{
    auto work = [s = settings, item = std::move(path)] {
        try {
            return localdisk::itemExists(s->resolve(item));
        } catch (const FileProviderError&) {
            return false;
        }
    };
    co_return co_await onDiskIo(std::move(work));
}

asio::awaitable<void> readChunksIn(std::shared_ptr<const LocalFileSettings> settings, std::string path,
                                   std::uint64_t offset, ChunkConsumer consumer)
{
    // The descriptor is shared with each read on the pool, so that it outlives
    // a read still running there if this coroutine is torn down. The first
    // chunk is read in the same trip to the pool as the open.
    auto open = [s = settings, item = std::move(path), offset] {
        auto file = std::make_shared<localdisk::FileDescriptor>(
            localdisk::openForReading(s->calls, s->resolve(item), offset));
        Bytes first = localdisk::readUpTo(file->get(), fileChunkSize);
        return std::make_pair(std::move(file), std::move(first));
    };
    auto opened = co_await onDiskIo(std::move(open));
    const std::shared_ptr<localdisk::FileDescriptor> file = std::move(opened.first);
    Bytes chunk = std::move(opened.second);
    for (;;) {
        if (chunk.empty())
            co_return;
        co_await throwIfCancelled();
        // readUpTo stops short only where the file ends: a short chunk is
        // the last, and looking on would cost another trip to the pool.
        const bool last = chunk.size() < fileChunkSize;
        if (!co_await consumer(std::move(chunk)) || last)
            co_return;
        auto read = [file] { return localdisk::readUpTo(file->get(), fileChunkSize); };
        chunk = co_await onDiskIo(std::move(read));
    }
}

// Writes what `source` yields through `file`, then closes it.
asio::awaitable<void> writeThroughFile(std::shared_ptr<localdisk::FileDescriptor> file, ChunkSource source)
{
    for (;;) {
        std::optional<Bytes> chunk = co_await source();
        if (!chunk)
            break;
        co_await throwIfCancelled();
        auto write = [file, bytes = std::move(*chunk)] { localdisk::writeAll(file->get(), bytes); };
        co_await onDiskIo(std::move(write));
    }
    // A failing close can be the only sign that written data was lost.
    auto close = [file] { file->closeChecked(); };
    co_await onDiskIo(std::move(close));
}

asio::awaitable<void> writeChunksIn(std::shared_ptr<const LocalFileSettings> settings, std::string path,
                                    std::uint64_t offset, ChunkSource source)
{
    auto open = [s = settings, item = std::move(path), offset] {
        return std::make_shared<localdisk::FileDescriptor>(
            localdisk::openForWriting(s->calls, s->resolve(item), offset, s->refusesFinalLink()));
    };
    auto file = co_await onDiskIo(std::move(open));
    co_await writeThroughFile(std::move(file), std::move(source));
}

asio::awaitable<void> writeNewChunksIn(std::shared_ptr<const LocalFileSettings> settings, std::string path,
                                       ChunkSource source)
{
    // The look and the open of FileProvider::writeNewChunks, in one trip to
    // the pool; no open at all where something is there.
    auto open = [s = settings, item = std::move(path)]() -> std::shared_ptr<localdisk::FileDescriptor> {
        const std::string resolved = s->resolve(item);
        if (localdisk::itemExists(resolved))
            return nullptr;
        return std::make_shared<localdisk::FileDescriptor>(
            localdisk::openForWriting(s->calls, resolved, 0, s->refusesFinalLink()));
    };
    auto file = co_await onDiskIo(std::move(open));
    if (!file)
        throw FileProviderError::alreadyExists();
    co_await writeThroughFile(std::move(file), std::move(source));
}

asio::awaitable<std::optional<std::uint64_t>> sizeIn(std::shared_ptr<const LocalFileSettings> settings,
                                                     std::string path)
{
    auto work = [s = settings, item = std::move(path)]() -> std::optional<std::uint64_t> {
        try {
            return localdisk::itemSize(s->resolve(item));
        } catch (const FileProviderError&) {
            return std::nullopt;
        }
    };
    co_return co_await onDiskIo(std::move(work));
}

asio::awaitable<std::string> readTextIn(std::shared_ptr<const LocalFileSettings> settings, std::string path)
{
    auto work = [s = settings, item = std::move(path)] {
        return decodeUtf8Lossy(localdisk::readWholeFile(s->calls, s->resolve(item)));
    };
    co_return co_await onDiskIo(std::move(work));
}

asio::awaitable<void> writeTextIn(std::shared_ptr<const LocalFileSettings> settings, std::string path, std::string text)
{
    auto work = [s = settings, item = std::move(path), content = std::move(text)] {
        localdisk::replaceContent(s->calls, s->resolve(item), content, s->refusesFinalLink());
    };
    co_await onDiskIo(std::move(work));
}

asio::awaitable<std::optional<std::uint64_t>> freeSpaceIn(std::shared_ptr<const LocalFileSettings> settings,
                                                          std::string path)
{
    auto work = [s = settings, item = std::move(path)]() -> std::optional<std::uint64_t> {
        try {
            return localdisk::availableBytes(s->resolve(item));
        } catch (const FileProviderError&) {
            return std::nullopt;
        }
    };
    co_return co_await onDiskIo(std::move(work));
}

}  // namespace

asio::awaitable<std::string> LocalFileProvider::homePath() { return homeOf(settings_); }

asio::awaitable<std::vector<FileEntry>> LocalFileProvider::list(std::string path)
{
    return listIn(settings_, std::move(path));
}

asio::awaitable<void> LocalFileProvider::makeDirectory(std::string path)
{
    return makeFolderIn(settings_, std::move(path));
}

asio::awaitable<void> LocalFileProvider::createFile(std::string path)
{
    return createFileIn(settings_, std::move(path));
}

asio::awaitable<void> LocalFileProvider::deleteEntry(FileEntry entry)
{
    return deleteIn(settings_, std::move(entry));
}

asio::awaitable<void> LocalFileProvider::rename(std::string source, std::string destination)
{
    return renameIn(settings_, std::move(source), std::move(destination));
}

asio::awaitable<void> LocalFileProvider::setPermissions(std::string path, std::uint16_t mode)
{
    return setModeIn(settings_, std::move(path), mode);
}

asio::awaitable<bool> LocalFileProvider::exists(std::string path)
{
    return existsIn(settings_, std::move(path));
}

asio::awaitable<void> LocalFileProvider::readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer)
{
    return readChunksIn(settings_, std::move(path), offset, std::move(consumer));
}

asio::awaitable<void> LocalFileProvider::writeChunks(std::string path, std::uint64_t offset, ChunkSource source)
{
    return writeChunksIn(settings_, std::move(path), offset, std::move(source));
}

asio::awaitable<void> LocalFileProvider::writeNewChunks(std::string path, ChunkSource source)
{
    return writeNewChunksIn(settings_, std::move(path), std::move(source));
}

asio::awaitable<std::optional<std::uint64_t>> LocalFileProvider::size(std::string path)
{
    return sizeIn(settings_, std::move(path));
}

asio::awaitable<std::string> LocalFileProvider::readText(std::string path)
{
    return readTextIn(settings_, std::move(path));
}

asio::awaitable<void> LocalFileProvider::writeText(std::string path, std::string text)
{
    return writeTextIn(settings_, std::move(path), std::move(text));
}

asio::awaitable<std::optional<std::uint64_t>> LocalFileProvider::freeSpace(std::string path)
{
    return freeSpaceIn(settings_, std::move(path));
}

}  // namespace orrindel
