#include <file-transfer/TextFileRead.hpp>

#include <file-transfer/FileProviderError.hpp>

#include <SSHEngine/keys/Utf8.hpp>

#include <utility>

namespace orrindel {

namespace {

struct Gathered {
    std::string bytes;
    bool tooLarge = false;
};

// Appends a chunk unless it would pass the limit.
asio::awaitable<bool> gather(std::shared_ptr<Gathered> gathered, std::uint64_t maxSize, Bytes chunk)
{
    if (gathered->bytes.size() + chunk.size() > maxSize) {
        gathered->tooLarge = true;
        co_return false;
    }
    gathered->bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    co_return true;
}

}  // namespace

asio::awaitable<TextFileContent> readTextFile(std::shared_ptr<FileProvider> provider, std::string path,
                                              std::uint64_t maxSize)
{
    // No class temporaries in the co_await expressions: g++ 12 may destroy
    // them twice when the coroutine is torn down while it waits.
    auto asking = provider->size(path);
    const std::optional<std::uint64_t> told = co_await std::move(asking);
    if (told && *told > maxSize) throw FileProviderError::message(textFileTooLargeMessage);

    auto gathered = std::make_shared<Gathered>();
    if (told) gathered->bytes.reserve(static_cast<std::size_t>(*told));
    ChunkConsumer consumer = [gathered, maxSize](Bytes chunk) { return gather(gathered, maxSize, std::move(chunk)); };
    auto reading = provider->readChunks(std::move(path), 0, std::move(consumer));
    co_await std::move(reading);
    if (gathered->tooLarge) throw FileProviderError::message(textFileTooLargeMessage);

    TextFileContent content;
    content.validUtf8 = isValidUtf8(gathered->bytes);
    content.text = content.validUtf8 ? std::move(gathered->bytes) : decodeUtf8Lossy(gathered->bytes);
    co_return content;
}

}  // namespace orrindel
