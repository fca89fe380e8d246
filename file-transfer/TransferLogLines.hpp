#pragma once

#include <file-transfer/TransferJob.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// The console lines of a transfer queue. A failure line starts with "✗ ",
// the completion line with "✓ "; the console tells its levels by these marks.
// `name` is the source file's name, byte counts are written by
// formatByteCount.
namespace orrindel::transferlines {

// "Copying a.txt → /tmp", with "Uploading" when the destination is remote,
// "Downloading" when the source is, and "Resuming " in front for a job that
// continues after a pause.
std::string started(const TransferJob& job, bool resumed, std::string_view folder);
std::string notEnoughSpace(std::string_view name, std::string_view folder, std::uint64_t need, std::uint64_t freeBytes);
std::string skipped(std::string_view name);
std::string paused(std::string_view name, std::uint64_t have, std::uint64_t size);
std::string completed(std::string_view name);
std::string cancelled(std::string_view name);
std::string cancelledAll();
std::string failed(std::string_view name, std::string_view reason);
std::string sameFile(std::string_view name);
std::string moveNotVerified(std::string_view name);
std::string sourceNotDeleted(std::string_view name, std::string_view reason);

// The text of a caught error as the failure lines write it: its own
// description.
std::string describe(const std::exception_ptr& error);

}  // namespace orrindel::transferlines
