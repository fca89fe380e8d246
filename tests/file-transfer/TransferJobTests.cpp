#include <file-transfer/TransferJob.hpp>

#include <file-transfer/LocalFileProvider.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace orrindel {
namespace {

// Stands in for an SFTP provider, which this module does not build; only
// isRemote() is ever asked of it here.
class RemoteStub final : public FileProvider {
public:
    std::string label() const override { return "server"; }
    std::string origin() const override { return "sftp://server"; }
    bool isRemote() const override { return true; }
    asio::awaitable<std::string> homePath() override { throw unused(); }
    asio::awaitable<std::vector<FileEntry>> list(std::string) override { throw unused(); }
    asio::awaitable<void> makeDirectory(std::string) override { throw unused(); }
    asio::awaitable<void> createFile(std::string) override { throw unused(); }
    asio::awaitable<void> deleteEntry(FileEntry) override { throw unused(); }
    asio::awaitable<void> rename(std::string, std::string) override { throw unused(); }
    asio::awaitable<void> setPermissions(std::string, std::uint16_t) override { throw unused(); }
    asio::awaitable<bool> exists(std::string) override { throw unused(); }
    asio::awaitable<void> readChunks(std::string, std::uint64_t, ChunkConsumer) override { throw unused(); }
    asio::awaitable<void> writeChunks(std::string, std::uint64_t, ChunkSource) override { throw unused(); }
    asio::awaitable<std::optional<std::uint64_t>> size(std::string) override { throw unused(); }
    asio::awaitable<std::string> readText(std::string) override { throw unused(); }
    asio::awaitable<void> writeText(std::string, std::string) override { throw unused(); }
    asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string) override { throw unused(); }

private:
    static std::logic_error unused() { return std::logic_error("not used by these tests"); }
};

TEST(TransferJob, ANewJobIsQueuedWithNothingDoneYet)
{
    auto local = std::make_shared<LocalFileProvider>("/", false);
    const auto job = TransferJob::make(local, "/src/a.txt", local, "/dst/a.txt", 42, ConflictPolicy::keepBoth);

    EXPECT_EQ(job.sourcePath, "/src/a.txt");
    EXPECT_EQ(job.destPath, "/dst/a.txt");
    EXPECT_EQ(job.size, 42u);
    EXPECT_EQ(job.conflictPolicy, ConflictPolicy::keepBoth);
    EXPECT_EQ(job.state, TransferState::queued);
    EXPECT_EQ(job.transferred, 0u);
    EXPECT_EQ(job.bytesPerSecond, 0.0);
    EXPECT_FALSE(job.startedAt.has_value());
    EXPECT_FALSE(job.resolvedDestPath.has_value());
    EXPECT_FALSE(job.deleteSourceOnSuccess);

    const auto again = TransferJob::make(local, "/src/a.txt", local, "/dst/a.txt", 42, ConflictPolicy::keepBoth);
    EXPECT_EQ(job.id.size(), 36u);
    EXPECT_NE(job.id, again.id);
}

TEST(TransferJob, IsAnUploadExactlyWhenTheDestinationIsRemote)
{
    std::shared_ptr<FileProvider> local = std::make_shared<LocalFileProvider>("/", false);
    std::shared_ptr<FileProvider> remote = std::make_shared<RemoteStub>();
    struct Case {
        const char* route;
        std::shared_ptr<FileProvider> source;
        std::shared_ptr<FileProvider> dest;
        bool upload;
    };
    const Case cases[] = {
        {"local to remote", local, remote, true},
        {"remote to remote", remote, remote, true},
        {"remote to local", remote, local, false},
        {"local to local", local, local, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferJob::make(c.source, "/a", c.dest, "/b", 1, ConflictPolicy::ask).isUpload(), c.upload)
            << c.route;
}

TEST(TransferJob, StatesFallIntoTheGroupsTheEngineAndTabRead)
{
    struct Case {
        TransferState state;
        bool pending;
        bool inProgress;
    };
    const Case cases[] = {
        {TransferState::queued, true, true},      {TransferState::running, true, true},
        {TransferState::paused, true, false},     {TransferState::completed, false, false},
        {TransferState::skipped, false, false},   {TransferState::failed, false, false},
        {TransferState::cancelled, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPending(c.state), c.pending) << static_cast<int>(c.state);
        EXPECT_EQ(isFinished(c.state), !c.pending) << static_cast<int>(c.state);
        EXPECT_EQ(isInProgress(c.state), c.inProgress) << static_cast<int>(c.state);
    }
}

}  // namespace
}  // namespace orrindel
