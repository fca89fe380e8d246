#pragma once

#include <file-transfer/FileEntry.hpp>
#include <file-transfer/TransferJob.hpp>

#include <memory>
#include <string>
#include <vector>

namespace orrindel {

class FileProvider;
class SFTPConsole;
class TransferEngine;

// The copies or moves of some pane entries into one folder, as the pane
// column queues them.
struct TransferPlan {
    // One queued job per file, in the entries' order: the source's path and
    // size, the folder joined with the file's name, the policy `ask`, and
    // the move flag.
    std::vector<TransferJob> jobs;
    // The files whose destination is the file itself (the same machine, the
    // same path once "." and ".." are resolved), in order; never queued.
    std::vector<std::string> sameFileNames;
};

// The one builder of a column's jobs. Folders are left out without a word.
TransferPlan planTransfers(const std::vector<FileEntry>& entries, const std::shared_ptr<FileProvider>& source,
                           const std::shared_ptr<FileProvider>& dest, const std::string& destFolder, bool move);

// The entries of `listing` whose paths are among `paths`, in the order of
// `paths` (the first match of each); texts that name no entry are dropped.
std::vector<FileEntry> entriesForPaths(const std::vector<std::string>& paths, const std::vector<FileEntry>& listing);

// Writes the engine's same-file line for each such file to the console (at
// level error), appends the jobs and, when there are any, starts the engine
// in a task of its own. True when something was queued.
bool queuePlan(TransferPlan plan, TransferEngine& engine, SFTPConsole* console);

}  // namespace orrindel
