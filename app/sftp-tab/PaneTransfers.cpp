/*
 * Turns pane entries into transfers in two steps. Planning checks and builds without touching the
 * console or the engine; queuePlan then uses up the plan, reporting the refused files before it
 * starts the engine. entriesForPaths supplies entries where a caller has only paths.
 */
#include <app/sftp-tab/PaneTransfers.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>

#include <file-transfer/FileProvider.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/TransferEngine.hpp>
#include <file-transfer/TransferLogLines.hpp>

#include <unordered_map>

namespace orrindel {

TransferPlan planTransfers(const std::vector<FileEntry>& entries, const std::shared_ptr<FileProvider>& source,
                           const std::shared_ptr<FileProvider>& dest, const std::string& destFolder, bool move) {
    TransferPlan plan;
    if (!source || !dest) return plan;
    const bool sameMachine = source->origin() == dest->origin();
    for (const FileEntry& entry : entries) {
        if (entry.isDirectory) continue;
        std::string destPath = joinPath(destFolder, entry.name);
        // Both sides are standardized first: "/srv/a.txt" sent into "/srv/sub/.." counts as the
        // same file. On different machines equal paths are different files, so the check is
        // skipped.
        if (sameMachine && standardizedPath(entry.path) == standardizedPath(destPath)) {
            plan.sameFileNames.push_back(entry.name);
            continue;
        }
        TransferJob job = TransferJob::make(source, entry.path, dest, std::move(destPath), entry.size,
                                            ConflictPolicy::ask);
        job.deleteSourceOnSuccess = move;
        plan.jobs.push_back(std::move(job));
    }
    return plan;
}

std::vector<FileEntry> entriesForPaths(const std::vector<std::string>& paths, const std::vector<FileEntry>& listing) {
    // Keys and pointers refer into `listing`, which must stay unchanged while the map is in use. A
    // path repeated in `paths` gives its entry twice.
    std::unordered_map<std::string_view, const FileEntry*> byPath;
    byPath.reserve(listing.size());
    for (const FileEntry& entry : listing) byPath.try_emplace(entry.path, &entry);
    std::vector<FileEntry> found;
    for (const std::string& path : paths) {
        const auto match = byPath.find(path);
        if (match != byPath.end()) found.push_back(*match->second);
    }
    return found;
}

bool queuePlan(TransferPlan plan, TransferEngine& engine, SFTPConsole* console) {
    if (console) {
        for (const std::string& name : plan.sameFileNames)
            console->append(QString::fromStdString(transferlines::sameFile(name)), SFTPConsole::Level::error);
    }
    if (plan.jobs.empty()) return false;
    for (TransferJob& job : plan.jobs) engine.enqueue(std::move(job));
    // Started after the whole plan is queued, and not at all for an empty plan.
    spawnOnGui(engine.run());
    return true;
}

}  // namespace orrindel
