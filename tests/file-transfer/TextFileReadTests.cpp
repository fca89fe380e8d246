// Reading a whole file as text for editing: the size limit, told or found
// while reading, and whether the bytes were valid UTF-8.
#include "RunTask.hpp"
#include "TransferFakes.hpp"

#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/TextFileRead.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orrindel {
namespace {

// A provider that tells no sizes, as a device or a server without sizes
// does; everything else is the in-memory provider's.
class Sizeless final : public FileProvider {
public:
    // Both kinds of provider in the limit test share one inner fake, so a file set once is seen
    // through either, and the told and the untold case concern the same bytes.
    explicit Sizeless(std::shared_ptr<testing::FakeProvider> inner) : inner_(std::move(inner)) {}
    std::string label() const override { return inner_->label(); }
    std::string origin() const override { return inner_->origin(); }
    bool isRemote() const override { return inner_->isRemote(); }
    asio::awaitable<std::string> homePath() override { return inner_->homePath(); }
    asio::awaitable<std::vector<FileEntry>> list(std::string path) override { return inner_->list(std::move(path)); }
    asio::awaitable<void> makeDirectory(std::string path) override { return inner_->makeDirectory(std::move(path)); }
    asio::awaitable<void> createFile(std::string path) override { return inner_->createFile(std::move(path)); }
    asio::awaitable<void> deleteEntry(FileEntry entry) override { return inner_->deleteEntry(std::move(entry)); }
    asio::awaitable<void> rename(std::string from, std::string to) override
    {
        return inner_->rename(std::move(from), std::move(to));
    }
    asio::awaitable<void> setPermissions(std::string path, std::uint16_t mode) override
    {
        return inner_->setPermissions(std::move(path), mode);
    }
    asio::awaitable<bool> exists(std::string path) override { return inner_->exists(std::move(path)); }
    asio::awaitable<void> readChunks(std::string path, std::uint64_t offset, ChunkConsumer consumer) override
    {
        return inner_->readChunks(std::move(path), offset, std::move(consumer));
    }
    asio::awaitable<void> writeChunks(std::string path, std::uint64_t offset, ChunkSource source) override
    {
        return inner_->writeChunks(std::move(path), offset, std::move(source));
    }
    // The empty answer leaves the limit to be found while reading. Unlike the methods that hand on
    // the inner provider's awaitable, this one is a coroutine itself.
    asio::awaitable<std::optional<std::uint64_t>> size(std::string) override { co_return std::nullopt; }
    asio::awaitable<std::string> readText(std::string path) override { return inner_->readText(std::move(path)); }
    asio::awaitable<void> writeText(std::string path, std::string text) override
    {
        return inner_->writeText(std::move(path), std::move(text));
    }
    asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string path) override
    {
        return inner_->freeSpace(std::move(path));
    }

private:
    std::shared_ptr<testing::FakeProvider> inner_;
};

// Folds the text, its validity and a failure into one string, so that a table row can state its
// whole expectation. Provider and path come by value because the coroutine runs later than the
// call and needs its own hold on them. An exception of another type passes through and is rethrown
// by runTask.
asio::awaitable<std::string> outcomeOf(std::shared_ptr<FileProvider> provider, std::string path, std::uint64_t limit)
{
    try {
        auto reading = readTextFile(std::move(provider), std::move(path), limit);
        const TextFileContent content = co_await std::move(reading);
        // Without the parentheses the text would be added to the "lossy:" branch alone.
        co_return (content.validUtf8 ? "valid:" : "lossy:") + content.text;
    } catch (const FileProviderError& error) {
        co_return std::string("error:") + error.what() + (error.code() ? " (with a code)" : "");
    }
}

TEST(TextFileReadTest, TheLimitHoldsWhetherTheSizeIsToldOrNot)
{
    auto files = std::make_shared<testing::FakeProvider>();
    files->setFile("/ten", "0123456789");
    // There is no " (with a code)" at the end: passing the limit must give an error without a
    // code, while the missing file's error carries ENOENT.
    const std::string tooLarge = std::string("error:") + textFileTooLargeMessage;
    struct Case {
        const char* name;
        std::shared_ptr<FileProvider> provider;
        std::uint64_t limit;
        std::string outcome;
    };
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9, and both kinds of
    // provider must end in the same words.
    const std::vector<Case> cases{
        {"told, within", files, 10, "valid:0123456789"},
        {"told, above", files, 9, tooLarge},
        {"not told, within", std::make_shared<Sizeless>(files), 10, "valid:0123456789"},
        {"not told, found above while reading", std::make_shared<Sizeless>(files), 9, tooLarge},
        {"missing", files, 10, "error:" + std::error_code(ENOENT, std::generic_category()).message() + " (with a code)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name also picks the path, so renaming "missing" would make that row read
        // "/ten". Wrapping it in std::string compares characters, not pointers.
        EXPECT_EQ(testing::runTask(outcomeOf(c.provider, c.name == std::string("missing") ? "/none" : "/ten", c.limit)),
                  c.outcome);
    }
}

TEST(TextFileReadTest, TellsWhetherTheBytesWereValidUtf8)
{
    auto files = std::make_shared<testing::FakeProvider>();
    // The literal is split before the "e" because a hex escape takes in each hex digit that
    // follows, and "e" is one.
    files->setFile("/utf8", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x99\x82");
    // 0xE9 would begin a three-byte sequence, but the text ends there, so it becomes one
    // replacement character, EF BF BD.
    files->setFile("/latin1", "caf\xE9");
    // The first two bytes of a three-byte sequence: the cut-off pair must give a single
    // replacement character, not one for each byte.
    files->setFile("/cut", "ab\xE2\x82");
    EXPECT_EQ(testing::runTask(outcomeOf(files, "/utf8", 100)), "valid:Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x99\x82");
    EXPECT_EQ(testing::runTask(outcomeOf(files, "/latin1", 100)), "lossy:caf\xEF\xBF\xBD");
    EXPECT_EQ(testing::runTask(outcomeOf(files, "/cut", 100)), "lossy:ab\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orrindel
