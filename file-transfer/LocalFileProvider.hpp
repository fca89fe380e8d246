#pragma once

#include <file-transfer/FileProvider.hpp>
#include <file-transfer/PosixFileCalls.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace orrindel {

// What a local provider was built with (LocalFileProvider.cpp).
struct LocalFileSettings;

// One folder of the local disk. A free provider takes any absolute path (the
// root only says where browsing starts); a confined one refuses every path
// whose canonical form lies outside the root with FileProviderError
// outsideRoot, before anything is touched. The blocking calls run on the disk
// pool (DiskIo.hpp); callers resume on their own executor. Each call holds
// what it needs from the moment it is made, so the provider may be dropped
// while calls run.
class LocalFileProvider final : public FileProvider {
public:
    // The root becomes its real path, or stays as given when it has none.
    // Construction never fails and touches nothing but realpath.
    LocalFileProvider(std::string root, bool confined, PosixFileCalls calls = {});

    const std::string& root() const;
    bool confined() const;
    // The canonical form of `path`, checked against the root when confined.
    // Blocking (it asks the disk); the operations call it on the disk pool.
    std::string resolve(std::string_view path) const;

    std::string label() const override;
    std::string origin() const override;
    bool isRemote() const override;

    asio::awaitable<std::string> homePath() override;
    asio::awaitable<std::vector<FileEntry>> list(std::string path) override;
    asio::awaitable<void> makeDirectory(std::string path) override;
    asio::awaitable<void> createFile(std::string path) override;
    // Goes by `entry.path` alone. "/", and paths ending in "." or "..", are
    // refused rather than read as the folder they name. A folder beyond the
    // bounds of WalkLimits.hpp ends the walk with
    // FileProviderError::nestedTooDeeply() before it is opened.
    asio::awaitable<void> deleteEntry(FileEntry entry) override;
    asio::awaitable<void> rename(std::string source, std::string destination) override;
    asio::awaitable<void> setPermissions(std::string path, std::uint16_t mode) override;
    asio::awaitable<bool> exists(std::string path) override;
    asio::awaitable<void> readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer) override;
    asio::awaitable<void> writeChunks(std::string path, std::uint64_t offset, ChunkSource source) override;
    asio::awaitable<void> writeNewChunks(std::string path, ChunkSource source) override;
    asio::awaitable<std::optional<std::uint64_t>> size(std::string path) override;
    asio::awaitable<std::string> readText(std::string path) override;
    asio::awaitable<void> writeText(std::string path, std::string text) override;
    asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string path) override;

private:
    // Shared with the work on the disk pool, which may outlive a caller that
    // was torn down while it waited.
    std::shared_ptr<const LocalFileSettings> settings_;
};

}  // namespace orrindel
