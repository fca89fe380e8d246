/*
 * Builds the queue's console lines as strings and leaves writing them to the caller. The
 * same-file, unverified-move and undeleted-source lines go through failed(), so they share its
 * mark and layout; notEnoughSpace() writes the same mark itself and must be changed along with it.
 * describe() turns a caught exception into text that fits as a reason.
 */
#include <file-transfer/TransferLogLines.hpp>

#include <file-transfer/ByteCountFormat.hpp>
#include <file-transfer/PathText.hpp>

namespace orrindel::transferlines {

namespace {

// The destination is tested first, so a copy between two remote providers reads "Uploading"; a
// null source falls through to "Copying".
const char* verbOf(const TransferJob& job)
{
    if (job.isUpload())
        return "Uploading";
    if (job.source && job.source->isRemote())
        return "Downloading";
    return "Copying";
}

// Makes an owning copy, because a std::string_view does not convert implicitly to the std::string
// these joins need.
std::string text(std::string_view view) { return std::string(view); }

}  // namespace

std::string started(const TransferJob& job, bool resumed, std::string_view folder)
{
    return std::string(resumed ? "Resuming " : "") + verbOf(job) + " " + lastPathComponent(job.sourcePath) +
           " \u2192 " + text(folder);
}

std::string notEnoughSpace(std::string_view name, std::string_view folder, std::uint64_t need, std::uint64_t freeBytes)
{
    return "\u2717 " + text(name) + ": not enough space in " + text(folder) + " \u2014 need " + formatByteCount(need) +
           ", " + formatByteCount(freeBytes) + " free";
}

std::string skipped(std::string_view name) { return "Skipped " + text(name) + " (exists)"; }

std::string paused(std::string_view name, std::uint64_t have, std::uint64_t size)
{
    return "Paused " + text(name) + " at " + formatByteCount(have) + " / " + formatByteCount(size);
}

std::string completed(std::string_view name) { return "\u2713 " + text(name); }

std::string cancelled(std::string_view name) { return "Cancelled " + text(name); }

std::string cancelledAll() { return "Cancelled all transfers"; }

std::string failed(std::string_view name, std::string_view reason) { return "\u2717 " + text(name) + ": " + text(reason); }

std::string sameFile(std::string_view name)
{
    return failed(name, "the source and the destination are the same file");
}

std::string moveNotVerified(std::string_view name)
{
    return failed(name, "the copy doesn\u2019t match the source, so the source was kept");
}

std::string sourceNotDeleted(std::string_view name, std::string_view reason)
{
    return failed(name, "copied, but the source could not be deleted \u2014 " + text(reason));
}

std::string describe(const std::exception_ptr& error)
{
    try {
        // An exception_ptr gives no direct access to its object, so it is rethrown here; `error`
        // must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Reached by thrown values not derived from std::exception, which offer no what().
        return "An unknown error occurred.";
    }
}

}  // namespace orrindel::transferlines
