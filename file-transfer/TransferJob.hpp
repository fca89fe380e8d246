#pragma once

#include <file-transfer/FileProvider.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orrindel {

// What to do when a transfer's destination already exists.
enum class ConflictPolicy {
    ask,        // ask through the engine's conflict hook; without one, skip
    overwrite,  // write over the existing file from its first byte
    skip,       // leave the destination alone; the job ends skipped
    keepBoth,   // write to a new name with " (1)" before the extension
};

enum class TransferState { queued, running, paused, completed, skipped, failed, cancelled };

// queued, running or paused: work the engine still owes.
bool isPending(TransferState state);
// completed, skipped, failed or cancelled: nothing moves a job out again.
bool isFinished(TransferState state);
// queued or running: what makes closing a file-browser tab ask first.
bool isInProgress(TransferState state);

// One queued copy or move of one file between two providers. A plain value:
// the engine's list holds the authoritative copy and every change is written
// back there; a copy held elsewhere is a snapshot. The first six fields are
// fixed when the job is made; the others are the engine's.
struct TransferJob {
    std::string id;
    std::shared_ptr<FileProvider> source;
    std::string sourcePath;
    std::shared_ptr<FileProvider> dest;
    // The destination folder joined with the file's name.
    std::string destPath;
    // The file's size when the job was made.
    std::uint64_t size = 0;
    ConflictPolicy conflictPolicy = ConflictPolicy::ask;

    TransferState state = TransferState::queued;
    // Bytes of the file that reached the writer, counted from the file's start.
    std::uint64_t transferred = 0;
    // When the job last started running (first start or resumption).
    std::optional<std::chrono::system_clock::time_point> startedAt;
    double bytesPerSecond = 0;
    // A move: the source is deleted after a successful copy.
    bool deleteSourceOnSuccess = false;
    // The path actually written, set when the destination is chosen at the
    // first start; a job that has it is resumed without a new conflict check.
    std::optional<std::string> resolvedDestPath;

    // A new queued job with a fresh random id.
    static TransferJob make(std::shared_ptr<FileProvider> source, std::string sourcePath,
                            std::shared_ptr<FileProvider> dest, std::string destPath, std::uint64_t size,
                            ConflictPolicy conflictPolicy);

    // True exactly when the destination is a remote provider.
    bool isUpload() const;
};

// The engine's running count for one job during one run of it.
struct ProgressSample {
    // Bytes handed to the writer since this run began.
    std::uint64_t bytes = 0;
    // When progress was last published, and `bytes` at that moment. A
    // monotonic clock, so that a change of the wall clock cannot bend a rate.
    std::chrono::steady_clock::time_point lastFlush;
    std::uint64_t lastFlushBytes = 0;
    // The offset at which this run began: 0, or where a resumed job continues.
    std::uint64_t base = 0;
    // When the last bytes came, how many came then, and the rate last
    // published from bytes that came: a silence is told against the time
    // such a chunk takes at that rate.
    std::chrono::steady_clock::time_point lastArrival{};
    std::uint64_t lastChunkBytes = 0;
    double flowRate = 0;

    // The job's published `transferred`.
    std::uint64_t transferred() const { return base + bytes; }
};

}  // namespace orrindel
