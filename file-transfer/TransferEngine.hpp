#pragma once

#include <file-transfer/ChunkPipe.hpp>
#include <file-transfer/FileProvider.hpp>
#include <file-transfer/FreeSpaceCache.hpp>
#include <file-transfer/TransferJob.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orrindel {

// The transfer queue of one file-browser tab. It copies or moves its queued
// jobs one at a time, in list order: checks the free space at the
// destination, settles a name conflict by the job's policy (asking through
// `resolveConflict` for `ask`), copies through a reader and a writer joined
// by a ChunkPipe, publishes progress, deletes a move's source, and reports
// each step through `onLog` and each changed listing through
// `onPaneShouldRefresh`.
//
// Everything here, the hooks and change notifications included, runs on the
// main executor given at construction (the GUI thread in the app): call every
// member there. The reader and the writer run elsewhere and reach the engine
// only through the pipe and by posting a progress record for each chunk. The
// engine must be held by a std::shared_ptr: a running queue and the tasks it
// starts keep it alive until they end.
class TransferEngine : public std::enable_shared_from_this<TransferEngine> {
public:
    // Asked for the destination of a job whose policy is `ask` when the
    // destination exists; may take as long as the user needs, and answers
    // once. It runs on the main executor, and cancelling the job does not
    // interrupt it. An answer of `ask` counts as `overwrite`.
    using ConflictResolver = std::function<asio::awaitable<ConflictPolicy>(TransferJob job)>;
    using PaneRefresher = std::function<void(const std::shared_ptr<FileProvider>& provider)>;
    using LogSink = std::function<void(const std::string& line)>;
    using ChangeNotifier = std::function<void()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TransferEngine(asio::any_io_executor mainExecutor);
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // The queue in the order jobs were enqueued; finished jobs stay until
    // cleared. Every change is followed by onJobsChanged.
    const std::vector<TransferJob>& jobs() const;
    // True while the queue runner works; every change is followed by
    // onIsRunningChanged.
    bool isRunning() const;

    // The hooks; an absent one is not called. Without resolveConflict, `ask`
    // skips existing files.
    ConflictResolver resolveConflict;
    // A provider whose listing changed: the destination after a completed
    // copy or a removed partial file, the source after a move.
    PaneRefresher onPaneShouldRefresh;
    // One finished console line.
    LogSink onLog;
    ChangeNotifier onJobsChanged;
    ChangeNotifier onIsRunningChanged;
    // The monotonic time the rates are measured by; a test sets its own.
    Clock clock = [] { return std::chrono::steady_clock::now(); };

    // Appends the job; starts nothing.
    void enqueue(TransferJob job);
    // Works through the queued jobs until none is left; completes at once
    // when the runner is already working.
    asio::awaitable<void> run();

    // The controls of the transfer list; each returns at once, and an id that
    // names no job, or a job in a state the control does not apply to, does
    // nothing. pause: a running job stops after the chunks already read are
    // written. resume: a paused job queues again and continues later from the
    // destination's size, without a new conflict check. cancel: a queued or
    // paused job ends at once (a paused one loses its partial file); a
    // running one ends when its copy has stopped.
    void pause(const std::string& id);
    void resume(const std::string& id);
    void cancel(const std::string& id);
    // Cancels every queued and paused job in list order, then the running
    // one, whose own line comes after "Cancelled all transfers".
    void cancelAll();
    // Removes every completed, skipped, failed and cancelled job at once.
    void clearFinished();
    // Whether a job is queued, running or paused.
    bool hasPendingJobs() const;
    // Deletes the job's partial destination file in a task of its own,
    // ignoring a failure, then asks for the destination pane's refresh.
    void deletePartialFile(const TransferJob& job);

private:
    // The task of the job being run; cancelling it cancels the job. Spent by
    // its first cancellation, and disarmed once the copy has ended, after
    // which the job's outcome no longer changes.
    struct RunningTask;

    // Where a job writes, once chosen.
    struct Destination {
        std::string path;
        // An existing file is being overwritten: a cancelled copy keeps it.
        bool replacing = false;
        // Nothing was looked for there yet: the copy writes a new file, and
        // an item found there ends it before anything is written, for the
        // conflict to be settled (FileProvider::writeNewChunks).
        bool newFile = false;
    };

    static asio::awaitable<void> runQueue(std::shared_ptr<TransferEngine> self);
    // The jobs of one run, on one coroutine whose cancellation `signal`
    // carries: a job's RunningTask emits it while that job runs.
    static asio::awaitable<void> runJobs(std::shared_ptr<TransferEngine> self,
                                         std::shared_ptr<asio::cancellation_signal> signal);
    asio::awaitable<void> runJob(std::string id, std::shared_ptr<RunningTask> task);
    // The free-space check, the start line and the destination choice. Answers
    // nothing when the job ended there (no space, skipped, same file).
    asio::awaitable<std::optional<Destination>> prepare(const TransferJob& job, bool resumed, std::string target,
                                                        std::uint64_t need);
    asio::awaitable<std::optional<Destination>> chooseDestination(const TransferJob& job, std::string target);
    // The choice once it is known whether `target` exists: the conflict
    // settled by the job's policy, the same-file check, resolvedDestPath.
    asio::awaitable<std::optional<Destination>> settleDestination(const TransferJob& job, std::string target,
                                                                  bool exists);
    asio::awaitable<std::string> freeKeepBothName(const TransferJob& job, const std::string& target);
    // The end of a job that failed or was cancelled, before or during its
    // copy; a cancelled one deletes `partialFile` when told to.
    asio::awaitable<void> endWithError(const TransferJob& job, std::exception_ptr error,
                                       const std::string& partialFile, bool deletePartialFile);
    asio::awaitable<void> endAfterCopy(const TransferJob& job, const Destination& destination, std::uint64_t offset,
                                       std::uint64_t need, bool readToEnd);
    // A move's copy is whole: the read reached the source's end and the
    // destination is as large as the source is now.
    asio::awaitable<bool> moveCopyIsWhole(const TransferJob& job, const std::string& target, bool readToEnd);
    asio::awaitable<void> deleteQuietly(std::shared_ptr<FileProvider> provider, std::string path);
    static asio::awaitable<void> deletePartialFileTask(std::shared_ptr<TransferEngine> self, TransferJob job);
    // Posts each chunk's progress record from the writer to the main
    // executor; the writer goes on at once.
    static void postProgress(const asio::any_io_executor& main, std::weak_ptr<TransferEngine> engine, std::string id,
                             std::uint64_t bytes);

    void recordProgress(const std::string& id, std::uint64_t bytes);
    // Looks at the running job again every stallCheckInterval until its run
    // ends, so that a job that receives nothing shows its rate falling. Only
    // the main executor arms or cancels the timer; its wait ends on the disk
    // pool and hands over to the main executor.
    void watchForStall(const std::string& id);
    // Publishes the idle rate of a job that receives nothing; false once the
    // job runs no more.
    bool recordSilence(const std::string& id);
    // The position of the job with `id`, jobs_.size() when there is none.
    std::size_t indexOf(const std::string& id) const;
    const TransferJob* findJob(const std::string& id) const;
    template <typename Change>
    void updateJob(const std::string& id, Change change);
    void setState(const std::string& id, TransferState state);
    void setRunning(bool running);
    void log(const std::string& line);
    void refresh(const std::shared_ptr<FileProvider>& provider);
    // Forgets what the engine kept for the job's run.
    void endRun(const std::string& id);

    asio::any_io_executor mainExecutor_;
    std::vector<TransferJob> jobs_;
    // Where indexOf found a job last: where it looks first.
    mutable std::size_t lastIndex_ = 0;
    bool isRunning_ = false;
    std::shared_ptr<RunningTask> runningTask_;
    std::shared_ptr<ChunkPipe> runningPipe_;
    std::set<std::string> pauseRequested_;
    std::map<std::string, ProgressSample> progressAccum_;
    asio::steady_timer stallTimer_;
    FreeSpaceCache destSpaceCache_;
};

}  // namespace orrindel
