#pragma once

#include <file-transfer/ChunkPipe.hpp>
#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace orrindel {

// Told of each chunk's byte count by the writer after taking the chunk and
// before writing it, on the writer's strand. It must return at once: work for
// another executor is posted there, never waited for.
using ChunkObserver = std::function<void(std::uint64_t bytes)>;

struct CopyOutcome {
    // The first error thrown by the reader or the writer, in the order they
    // ended; null when both ended normally.
    std::exception_ptr error;
    // The read went on to the source's end: no chunk was refused by a closed
    // pipe.
    bool readToEnd = false;
    // The writer had opened the destination: it asked for a chunk.
    bool destinationOpened = false;
};

// What one copy run reads and writes: the source file from `offset` into the
// destination file from `offset`.
struct CopyEnds {
    std::shared_ptr<FileProvider> source;
    std::string sourcePath;
    std::shared_ptr<FileProvider> dest;
    std::string destPath;
    std::uint64_t offset = 0;
    // The destination is a new file (FileProvider::writeNewChunks, `offset`
    // 0): an item found there ends the copy with
    // FileProviderError::alreadyExists() before anything is written, and
    // nothing is read before the writer has the file open.
    bool newFile = false;
};

// Runs a reader (source stream into `pipe`) and a writer (`pipe` into the
// destination stream) side by side on a strand of the disk pool, away from
// the caller's executor, and answers once both have ended. A side that ends
// closes the pipe, so the other stops too: the writer drains what was
// buffered first. Closing the pipe from outside stops the read and lets the
// writer finish the buffered chunks. Cancelling the calling coroutine cancels
// both sides; the providers take it up at their next chunk.
asio::awaitable<CopyOutcome> copyThroughPipe(CopyEnds ends, std::shared_ptr<ChunkPipe> pipe, ChunkObserver observe);

}  // namespace orrindel
