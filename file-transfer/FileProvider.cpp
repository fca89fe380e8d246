/*
 * Builds the create-only write from the provider's own exists() and writeChunks().
 */
#include <file-transfer/FileProvider.hpp>

#include <file-transfer/FileProviderError.hpp>

namespace orrindel {

asio::awaitable<void> FileProvider::writeNewChunks(std::string path, ChunkSource source)
{
    // Passed as a copy, since the path is needed again below.
    const bool taken = co_await exists(path);
    if (taken)
        throw FileProviderError::alreadyExists();
    co_await writeChunks(std::move(path), 0, std::move(source));
}

}  // namespace orrindel
