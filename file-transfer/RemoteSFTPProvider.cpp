/*
 * Turns the file operations of a provider into requests on one shared SFTP client. Each
 * asynchronous method passes the client and its arguments by value to a free coroutine, either one
 * of the small ones here or a chunk reader or slice writer from the neighbouring files. Listings
 * pass through entryOf, which turns the server's attributes into entries, and are then sorted;
 * deletion walks those same listings. Whole-text reads and writes are wrapped as a chunk consumer
 * and a chunk source, so they run over the same streams as file transfers.
 */
#include <file-transfer/RemoteSFTPProvider.hpp>

#include <file-transfer/EntryOrder.hpp>
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/SFTPChunkReader.hpp>
#include <file-transfer/SFTPSliceWriter.hpp>
#include <file-transfer/WalkLimits.hpp>
#include <SSHEngine/keys/Utf8.hpp>

#include <utility>

namespace orrindel {
namespace {

// The POSIX layout of a mode word: the top four of its sixteen bits hold the file type, the lower
// twelve the permissions with setuid, setgid and sticky. The type is a value, not a set of flags,
// so it has to be masked out and compared whole: a block device, 0x6000, also has the directory's
// bit set.
constexpr std::uint32_t kTypeMask = 0xF000;
constexpr std::uint32_t kTypeDirectory = 0x4000;
constexpr std::uint32_t kTypeSymlink = 0xA000;
constexpr std::uint32_t kTypeRegular = 0x8000;
constexpr std::uint32_t kPermissionMask = 0xFFF;

// Always answers true, since false would make readSFTPChunks stop before the end of the file.
asio::awaitable<bool> appendChunk(std::shared_ptr<std::string> text, Bytes chunk)
{
    text->append(chunk.begin(), chunk.end());
    co_return true;
}

// The first call yields the content and leaves nullopt behind, so the second call tells the writer
// that the source has ended.
asio::awaitable<std::optional<Bytes>> takeOnce(std::shared_ptr<std::optional<Bytes>> content)
{
    co_return std::exchange(*content, std::nullopt);
}

// Each operation runs as one of these, with the client it was given when the
// call was made: the provider itself is not touched once a call has started.

asio::awaitable<std::string> realHome(std::shared_ptr<SFTPClient> sftp)
{
    co_return co_await sftp->realpath(".");
}

// Also supplies deleteTree, so the sorted order is the order in which a folder's content is
// deleted.
asio::awaitable<std::vector<FileEntry>> listFolder(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    std::vector<SFTPName> names;
    try {
        names = co_await sftp->listDirectory(path);
    } catch (const SFTPError& error) {
        // A listing the client would not hold: its reason is shown as it is.
        if (error == SFTPError::listingTooLarge()) throw FileProviderError::message(error.message());
        // Any other failure, a server status included, passes on unchanged.
        throw;
    }
    std::vector<FileEntry> entries;
    entries.reserve(names.size());
    for (const auto& name : names) entries.push_back(RemoteSFTPProvider::entryOf(path, name));
    sortEntries(entries);
    co_return entries;
}

asio::awaitable<void> makeFolder(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    co_await sftp->mkdir(std::move(path));
}

asio::awaitable<void> makeFile(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    Bytes handle = co_await sftp->createExclusive(std::move(path));
    // The close is awaited here, unlike after the streams, so its failure reaches the caller
    // although the file has been created by then.
    co_await sftp->closeHandle(std::move(handle));
}

// `depth` counts the folders entered above `entry`; the walk holds one
// listing per level, so what it holds follows the depth it is allowed.
asio::awaitable<void> deleteTree(std::shared_ptr<SFTPClient> sftp, FileEntry entry, std::size_t depth)
{
    if (!entry.isDirectory) {
        co_await sftp->remove(std::move(entry.path));
        co_return;
    }
    // Checked before the listing, so a refused folder costs no request. Whatever the walk removed
    // earlier stays removed.
    if (!walkMayEnter(depth, entry.path.size())) throw FileProviderError::nestedTooDeeply();
    // The listing never holds "." or "..": the client leaves them out.
    std::vector<FileEntry> content = co_await listFolder(sftp, entry.path);
    // One entry at a time: rmdir needs an empty folder, so each subtree must be gone before its
    // parent's turn comes.
    for (auto& inner : content) co_await deleteTree(sftp, std::move(inner), depth + 1);
    co_await sftp->rmdir(std::move(entry.path));
}

asio::awaitable<void> renameItem(std::shared_ptr<SFTPClient> sftp, std::string source, std::string destination)
{
    co_await sftp->rename(std::move(source), std::move(destination));
}

asio::awaitable<void> setMode(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint16_t mode)
{
    // For example, mode 0644 (0x1A4) goes out as 0x81A4.
    co_await sftp->setPermissions(std::move(path), kTypeRegular | std::uint32_t{mode});
}

// True only when the STAT succeeds. False therefore covers a link to nowhere, a refused request
// and a lost connection as well as a missing item.
asio::awaitable<bool> itemExists(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    try {
        co_await sftp->stat(std::move(path));
    } catch (...) {
        co_return false;
    }
    co_return true;
}

asio::awaitable<std::optional<std::uint64_t>> itemSize(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    try {
        const SFTPAttributes attributes = co_await sftp->stat(std::move(path));
        // Empty too when the STAT succeeds but the server sends no size.
        co_return attributes.size;
    } catch (...) {
        co_return std::nullopt;
    }
}

asio::awaitable<std::string> wholeText(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    auto text = std::make_shared<std::string>();
    ChunkConsumer consumer = [text](Bytes chunk) { return appendChunk(text, std::move(chunk)); };
    co_await readSFTPChunks(sftp, std::move(path), 0, std::move(consumer));
    // Decoded only once all bytes are together, because a chunk may end in the middle of a
    // multi-byte character.
    co_return decodeUtf8Lossy(*text);
}

asio::awaitable<void> replaceText(std::shared_ptr<SFTPClient> sftp, std::string path, std::string text)
{
    auto content = std::make_shared<std::optional<Bytes>>(Bytes(text.begin(), text.end()));
    // Drops the string's content now that the bytes are copied; as a parameter it would otherwise
    // live in the coroutine until the write ends.
    text = std::string();
    ChunkSource source = [content] { return takeOnce(content); };
    // Offset 0 truncates the file, so a shorter text leaves no tail of the old one. An empty text
    // yields one empty chunk: no WRITE is sent, and the file ends up empty.
    co_await writeSFTPSlices(sftp, std::move(path), 0, std::move(source));
}

// Free space is optional information: any failure to get it becomes an empty answer, not an error.
asio::awaitable<std::optional<std::uint64_t>> availableSpace(std::shared_ptr<SFTPClient> sftp, std::string path)
{
    try {
        co_return co_await sftp->freeSpace(std::move(path));
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

// The client must not be null: isConnected dereferences it without a check.
RemoteSFTPProvider::RemoteSFTPProvider(std::shared_ptr<SFTPClient> sftp, std::string label, std::string origin)
    : sftp_(std::move(sftp)), label_(std::move(label)), origin_(std::move(origin))
{
}

std::string RemoteSFTPProvider::label() const { return label_; }
std::string RemoteSFTPProvider::origin() const { return origin_; }
bool RemoteSFTPProvider::isRemote() const { return true; }
bool RemoteSFTPProvider::isConnected() const { return !sftp_->hasEnded(); }

// Builds the entry from the listing's attributes alone, with no further request. A mode of 0x41ED,
// for example, has type 0x4000, a directory, and permissions 0x1ED, which is 0755. When the server
// sends no permissions, the type flags and the permissions keep the defaults of FileEntry.
FileEntry RemoteSFTPProvider::entryOf(const std::string& folder, const SFTPName& name)
{
    FileEntry entry;
    entry.name = name.filename;
    entry.path = joinPath(folder, name.filename);
    const auto& attributes = name.attributes;
    if (attributes.permissions) {
        const std::uint32_t type = *attributes.permissions & kTypeMask;
        entry.isDirectory = type == kTypeDirectory;
        entry.isSymlink = type == kTypeSymlink;
        entry.posixPermissions = static_cast<std::uint16_t>(*attributes.permissions & kPermissionMask);
    }
    // A size the server left out shows as 0, just like an empty file; the size method keeps the
    // two apart.
    entry.size = attributes.size.value_or(0);
    // SFTP gives the time in whole seconds since the Unix epoch, which is also where system_clock
    // starts counting.
    if (attributes.mtime)
        entry.modified = std::chrono::system_clock::time_point(std::chrono::seconds(*attributes.mtime));
    return entry;
}

// The operations below are no coroutines: each hands its own reference to
// the client to the coroutine that does the work, so that a caller may drop
// the provider while a call runs.

asio::awaitable<std::string> RemoteSFTPProvider::homePath() { return realHome(sftp_); }

asio::awaitable<std::vector<FileEntry>> RemoteSFTPProvider::list(std::string path)
{
    return listFolder(sftp_, std::move(path));
}

asio::awaitable<void> RemoteSFTPProvider::makeDirectory(std::string path) { return makeFolder(sftp_, std::move(path)); }

asio::awaitable<void> RemoteSFTPProvider::createFile(std::string path) { return makeFile(sftp_, std::move(path)); }

asio::awaitable<void> RemoteSFTPProvider::deleteEntry(FileEntry entry)
{
    // The walk starts at depth 0 and goes by the entry's own isDirectory; the item's type is not
    // asked of the server again.
    return deleteTree(sftp_, std::move(entry), 0);
}

asio::awaitable<void> RemoteSFTPProvider::rename(std::string source, std::string destination)
{
    return renameItem(sftp_, std::move(source), std::move(destination));
}

asio::awaitable<void> RemoteSFTPProvider::setPermissions(std::string path, std::uint16_t mode)
{
    return setMode(sftp_, std::move(path), mode);
}

asio::awaitable<bool> RemoteSFTPProvider::exists(std::string path) { return itemExists(sftp_, std::move(path)); }

asio::awaitable<void> RemoteSFTPProvider::readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer)
{
    return readSFTPChunks(sftp_, std::move(path), offset, std::move(consumer));
}

asio::awaitable<void> RemoteSFTPProvider::writeChunks(std::string path, std::uint64_t offset, ChunkSource source)
{
    // An offset of 0 truncates the file first; any other offset keeps what is there, which lets a
    // partial transfer go on.
    return writeSFTPSlices(sftp_, std::move(path), offset, std::move(source));
}

asio::awaitable<void> RemoteSFTPProvider::writeNewChunks(std::string path, ChunkSource source)
{
    return writeNewSFTPFile(sftp_, std::move(path), std::move(source));
}

asio::awaitable<std::optional<std::uint64_t>> RemoteSFTPProvider::size(std::string path)
{
    return itemSize(sftp_, std::move(path));
}

asio::awaitable<std::string> RemoteSFTPProvider::readText(std::string path)
{
    return wholeText(sftp_, std::move(path));
}

asio::awaitable<void> RemoteSFTPProvider::writeText(std::string path, std::string text)
{
    return replaceText(sftp_, std::move(path), std::move(text));
}

asio::awaitable<std::optional<std::uint64_t>> RemoteSFTPProvider::freeSpace(std::string path)
{
    return availableSpace(sftp_, std::move(path));
}

}  // namespace orrindel
