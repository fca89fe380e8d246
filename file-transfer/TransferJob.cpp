/*
 * Sorts transfer states into pending and finished, and builds new jobs whose engine-owned fields
 * keep the header's defaults.
 */
#include <file-transfer/TransferJob.hpp>

#include <VaultCore/Uuid.hpp>

namespace orrindel {

bool isPending(TransferState state)
{
    return state == TransferState::queued || state == TransferState::running || state == TransferState::paused;
}

// Defined as the complement of isPending, so a state added to the enum counts as finished until
// isPending names it.
bool isFinished(TransferState state) { return !isPending(state); }

bool isInProgress(TransferState state)
{
    return state == TransferState::queued || state == TransferState::running;
}

TransferJob TransferJob::make(std::shared_ptr<FileProvider> source, std::string sourcePath,
                              std::shared_ptr<FileProvider> dest, std::string destPath, std::uint64_t size,
                              ConflictPolicy conflictPolicy)
{
    TransferJob job;
    job.id = newUuidText();
    job.source = std::move(source);
    job.sourcePath = std::move(sourcePath);
    job.dest = std::move(dest);
    job.destPath = std::move(destPath);
    job.size = size;
    job.conflictPolicy = conflictPolicy;
    return job;
}

// Remote to remote still counts as an upload; a null destination gives false.
bool TransferJob::isUpload() const { return dest && dest->isRemote(); }

}  // namespace orrindel
