#pragma once

#include <SSHEngine/sftp/SFTPClient.hpp>
#include <file-transfer/FileProvider.hpp>

#include <memory>
#include <string>

namespace orrindel {

// The files of an SFTP server, through one client. Paths go to the server as
// they are; the provider keeps no cache and no current folder. Failures reach
// the caller as the client raised them (SFTPError with the server's status,
// or the client's own), and cancelled streams end with
// asio::error::operation_aborted. Dropping the provider sends nothing: the
// channel ends with its SSH session. Each call holds the client from the
// moment it is made, so the provider may be dropped while calls run.
class RemoteSFTPProvider final : public FileProvider {
public:
    RemoteSFTPProvider(std::shared_ptr<SFTPClient> sftp, std::string label, std::string origin);

    std::string label() const override;
    std::string origin() const override;
    bool isRemote() const override;
    // False once the client's channel has ended.
    bool isConnected() const override;

    // The server's canonical form of ".", the login folder.
    asio::awaitable<std::string> homePath() override;
    // A listing past the client's limits fails with
    // FileProviderError::message carrying the client's reason, as does a
    // delete's walk that meets one.
    asio::awaitable<std::vector<FileEntry>> list(std::string path) override;
    asio::awaitable<void> makeDirectory(std::string path) override;
    asio::awaitable<void> createFile(std::string path) override;
    // A folder (by `entry.isDirectory`) is emptied depth first in listed
    // order, then removed; anything else, a link to a folder included, is
    // removed itself. The first failure ends the walk; a folder beyond the
    // bounds of WalkLimits.hpp ends it with FileProviderError::nestedTooDeeply()
    // before it is listed.
    asio::awaitable<void> deleteEntry(FileEntry entry) override;
    asio::awaitable<void> rename(std::string source, std::string destination) override;
    // Sent with the regular-file type bits added, for files and folders alike.
    asio::awaitable<void> setPermissions(std::string path, std::uint16_t mode) override;
    asio::awaitable<bool> exists(std::string path) override;
    asio::awaitable<void> readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer) override;
    asio::awaitable<void> writeChunks(std::string path, std::uint64_t offset, ChunkSource source) override;
    asio::awaitable<void> writeNewChunks(std::string path, ChunkSource source) override;
    asio::awaitable<std::optional<std::uint64_t>> size(std::string path) override;
    asio::awaitable<std::string> readText(std::string path) override;
    asio::awaitable<void> writeText(std::string path, std::string text) override;
    asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string path) override;

    // The entry a listing of `folder` yields for `name`.
    static FileEntry entryOf(const std::string& folder, const SFTPName& name);

private:
    std::shared_ptr<SFTPClient> sftp_;
    std::string label_;
    std::string origin_;
};

}  // namespace orrindel
