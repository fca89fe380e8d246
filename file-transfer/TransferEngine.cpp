#include <file-transfer/TransferEngine.hpp>

#include <file-transfer/Cancellation.hpp>
#include <file-transfer/DiskIo.hpp>
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/KeepBothName.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/ProgressRate.hpp>
#include <file-transfer/TransferCopy.hpp>
#include <file-transfer/TransferLogLines.hpp>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

// asio's coroutine frames pair an unsized operator new with a sized operator
// delete; after inlining g++ 12 takes that for a mismatch (GCC PR 109224).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Coroutine calls below name their lambdas, entries and tasks before awaiting
// them: g++ 12 destroys a temporary with captures that is created inside a
// co_await expression twice.

namespace orrindel {

struct TransferEngine::RunningTask {
    // The signal of the run the job belongs to: its jobs take turns on one
    // coroutine, which each job's cancellation reaches while that job runs.
    std::shared_ptr<asio::cancellation_signal> signal;
    bool armed = true;

    void cancel()
    {
        if (!armed)
            return;
        armed = false;
        signal->emit(asio::cancellation_type::terminal);
    }
};

namespace {

// Awaits an operation with the calling coroutine's cancellation cut off.
auto uncancellable() { return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable); }

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

FileEntry plainFileEntry(const std::string& path, std::uint64_t size)
{
    FileEntry entry;
    entry.name = lastPathComponent(path);
    entry.path = path;
    entry.size = size;
    return entry;
}

// Writing `target` would write over the file being read: same machine, same
// path once "." and ".." are resolved.
bool writesOntoSource(const TransferJob& job, const std::string& target)
{
    return job.source->origin() == job.dest->origin() && standardizedPath(job.sourcePath) == standardizedPath(target);
}

std::string nameOf(const TransferJob& job) { return lastPathComponent(job.sourcePath); }

}  // namespace

// The stall timer waits on the disk pool: the main executor may be the GUI
// thread's, which has no timers of its own.
TransferEngine::TransferEngine(asio::any_io_executor mainExecutor)
    : mainExecutor_(std::move(mainExecutor)), stallTimer_(diskIoPool().get_executor())
{
}

const std::vector<TransferJob>& TransferEngine::jobs() const { return jobs_; }

bool TransferEngine::isRunning() const { return isRunning_; }

void TransferEngine::enqueue(TransferJob job)
{
    jobs_.push_back(std::move(job));
    if (onJobsChanged)
        onJobsChanged();
}

asio::awaitable<void> TransferEngine::run() { return runQueue(shared_from_this()); }

asio::awaitable<void> TransferEngine::runQueue(std::shared_ptr<TransferEngine> self)
{
    if (self->isRunning_)
        co_return;
    self->setRunning(true);
    // One coroutine runs the jobs one after another: the next job starts in
    // the turn of the main executor that ended the previous one.
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto jobs = runJobs(self, signal);
    auto running =
        asio::co_spawn(self->mainExecutor_, std::move(jobs), asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
    std::exception_ptr broken;
    try {
        co_await std::move(running);
    } catch (...) {
        broken = std::current_exception();
    }
    self->setRunning(false);
    self->destSpaceCache_.clear();
    if (broken)
        std::rethrow_exception(broken);
}

asio::awaitable<void> TransferEngine::runJobs(std::shared_ptr<TransferEngine> self,
                                              std::shared_ptr<asio::cancellation_signal> signal)
{
    std::exception_ptr broken;
    for (;;) {
        const auto& jobs = self->jobs_;
        const auto next = std::find_if(jobs.begin(), jobs.end(),
                                       [](const TransferJob& job) { return job.state == TransferState::queued; });
        if (next == jobs.end())
            break;
        auto task = std::make_shared<RunningTask>();
        task->signal = signal;
        self->runningTask_ = task;
        try {
            auto job = self->runJob(next->id, task);
            co_await std::move(job);
        } catch (...) {
            broken = std::current_exception();
        }
        task->armed = false;
        self->runningTask_.reset();
        if (broken)
            break;
        // A cancel the job took up, or one that came when nothing was left
        // for it to stop, must not reach the next job.
        co_await asio::this_coro::reset_cancellation_state();
    }
    if (broken)
        std::rethrow_exception(broken);
}

asio::awaitable<void> TransferEngine::runJob(std::string id, std::shared_ptr<RunningTask> task)
{
    const TransferJob* listed = findJob(id);
    if (!listed || listed->state != TransferState::queued)
        co_return;
    const TransferJob job = *listed;
    // A job that has its destination already was paused; it continues.
    const bool resumed = job.resolvedDestPath.has_value();
    const std::string target = job.resolvedDestPath.value_or(job.destPath);

    std::uint64_t offset = 0;
    if (resumed) {
        try {
            const auto have = co_await job.dest->size(target);
            offset = have.value_or(job.transferred);
        } catch (...) {
            // Only a cancellation gets here; it cancelled the queued job too,
            // which the check below finds.
            offset = job.transferred;
        }
    }
    listed = findJob(id);
    if (!listed || listed->state != TransferState::queued)
        co_return;
    const auto now = clock();
    updateJob(id, [&](TransferJob& running) {
        running.state = TransferState::running;
        running.startedAt = std::chrono::system_clock::now();
        running.bytesPerSecond = 0;
        running.transferred = offset;
    });
    progressAccum_[id] = ProgressSample{0, now, 0, offset, now};
    watchForStall(id);
    const std::uint64_t need = job.size > offset ? job.size - offset : 0;

    std::optional<Destination> destination;
    CopyOutcome outcome;
    // Set once a copy into a new file found the destination taken.
    bool taken = false;
    for (;;) {
        std::exception_ptr early;
        try {
            if (taken) {
                co_await throwIfCancelled();
                destination = co_await settleDestination(job, target, true);
            } else {
                destination = co_await prepare(job, resumed, target, need);
            }
            // A cancel that came while the destination was chosen (the
            // conflict question is not interrupted) ends the job before
            // anything is written.
            if (destination)
                co_await throwIfCancelled();
        } catch (...) {
            early = std::current_exception();
        }
        if (early) {
            // The job's outcome is settled: later cancels change nothing, and
            // the clean-up below must not be cut short by the one taken up.
            task->armed = false;
            co_await asio::this_coro::reset_cancellation_state();
            // Only a resumed job has a partial file of its own there; any
            // other job leaves the destination as it found it.
            co_await endWithError(job, early, target, resumed);
        }
        if (early || !destination) {
            endRun(id);
            co_return;
        }

        auto pipe = std::make_shared<ChunkPipe>();
        runningPipe_ = pipe;
        CopyEnds ends{job.source, job.sourcePath, job.dest, destination->path, offset, destination->newFile};
        ChunkObserver observe = [engine = weak_from_this(), main = mainExecutor_, id](std::uint64_t bytes) {
            postProgress(main, engine, id, bytes);
        };
        auto copying = copyThroughPipe(std::move(ends), pipe, std::move(observe));
        outcome = co_await std::move(copying);
        runningPipe_.reset();
        if (!destination->newFile || !isFileProviderError(outcome.error, FileProviderError::Kind::alreadyExists))
            break;
        // Nothing was written: the conflict is settled as for any existing
        // file, and the copy starts again.
        taken = true;
    }
    task->armed = false;
    co_await asio::this_coro::reset_cancellation_state();
    if (destination->newFile)
        updateJob(id, [&](TransferJob& chosen) { chosen.resolvedDestPath = destination->path; });

    // An overwritten file keeps what was written over it: deleting it would
    // lose what is left of the old one as well. A new file is ours to delete
    // once the writer had opened it; a cancel that came before leaves alone
    // whatever is there.
    const bool ownsPartialFile = !destination->replacing && (!destination->newFile || outcome.destinationOpened);
    if (outcome.error)
        co_await endWithError(job, outcome.error, destination->path, ownsPartialFile);
    else
        co_await endAfterCopy(job, *destination, offset, need, outcome.readToEnd);
    endRun(id);
}

asio::awaitable<std::optional<TransferEngine::Destination>> TransferEngine::prepare(const TransferJob& job,
                                                                                      bool resumed,
                                                                                      std::string target,
                                                                                      std::uint64_t need)
{
    const std::string folder = parentPath(target);
    if (need > 0) {
        std::optional<std::uint64_t> freeBytes = destSpaceCache_.find(job.dest, folder);
        if (!freeBytes) {
            const std::optional<std::uint64_t> asked = co_await job.dest->freeSpace(folder);
            destSpaceCache_.remember(job.dest, folder, asked);
            freeBytes = destSpaceCache_.find(job.dest, folder);
        }
        if (*freeBytes != FreeSpaceCache::noFigure && *freeBytes < need) {
            setState(job.id, TransferState::failed);
            log(transferlines::notEnoughSpace(nameOf(job), folder, need, *freeBytes));
            co_return std::nullopt;
        }
    }
    log(transferlines::started(job, resumed, folder));
    if (resumed)
        co_return Destination{target, false};
    // A copy onto its own source is told apart before anything is opened.
    if (!writesOntoSource(job, target))
        co_return Destination{target, false, true};
    co_return co_await chooseDestination(job, std::move(target));
}

asio::awaitable<std::optional<TransferEngine::Destination>> TransferEngine::chooseDestination(const TransferJob& job,
                                                                                                std::string target)
{
    const bool exists = co_await job.dest->exists(target);
    co_return co_await settleDestination(job, std::move(target), exists);
}

asio::awaitable<std::optional<TransferEngine::Destination>> TransferEngine::settleDestination(const TransferJob& job,
                                                                                                std::string target,
                                                                                                bool exists)
{
    Destination destination{target, false};
    if (exists) {
        ConflictPolicy policy = job.conflictPolicy;
        if (policy == ConflictPolicy::ask && !resolveConflict) {
            policy = ConflictPolicy::skip;
        } else if (policy == ConflictPolicy::ask) {
            // The hook is kept here while it runs: its captures live in it.
            const ConflictResolver resolver = resolveConflict;
            auto question = resolver(job);
            auto answering = asio::co_spawn(mainExecutor_, std::move(question), uncancellable());
            policy = co_await std::move(answering);
            if (policy == ConflictPolicy::ask)
                policy = ConflictPolicy::overwrite;
        }
        if (policy == ConflictPolicy::skip) {
            setState(job.id, TransferState::skipped);
            log(transferlines::skipped(nameOf(job)));
            co_return std::nullopt;
        }
        if (policy == ConflictPolicy::overwrite)
            destination.replacing = true;
        else
            destination.path = co_await freeKeepBothName(job, target);
    }
    if (writesOntoSource(job, destination.path)) {
        setState(job.id, TransferState::failed);
        log(transferlines::sameFile(nameOf(job)));
        co_return std::nullopt;
    }
    updateJob(job.id, [&](TransferJob& chosen) { chosen.resolvedDestPath = destination.path; });
    co_return destination;
}

asio::awaitable<std::string> TransferEngine::freeKeepBothName(const TransferJob& job, const std::string& target)
{
    for (unsigned number = 1;; ++number) {
        std::string candidate = keepBothName(target, number);
        const bool taken = co_await job.dest->exists(candidate);
        if (!taken)
            co_return candidate;
    }
}

asio::awaitable<void> TransferEngine::endWithError(const TransferJob& job, std::exception_ptr error,
                                                   const std::string& partialFile, bool deletePartialFile)
{
    if (!isCancellation(error)) {
        // A partly written file stays, for the user to look at.
        setState(job.id, TransferState::failed);
        log(transferlines::failed(nameOf(job), transferlines::describe(error)));
        co_return;
    }
    setState(job.id, TransferState::cancelled);
    log(transferlines::cancelled(nameOf(job)));
    if (deletePartialFile) {
        co_await deleteQuietly(job.dest, partialFile);
        refresh(job.dest);
    }
}

asio::awaitable<void> TransferEngine::endAfterCopy(const TransferJob& job, const Destination& destination,
                                                   std::uint64_t offset, std::uint64_t need, bool readToEnd)
{
    if (pauseRequested_.erase(job.id) > 0) {
        std::uint64_t have = offset;
        try {
            const auto size = co_await job.dest->size(destination.path);
            have = size.value_or(offset);
        } catch (...) {
        }
        // A pause that came after the whole file was written completes it.
        if (have < job.size) {
            updateJob(job.id, [&](TransferJob& paused) {
                paused.state = TransferState::paused;
                paused.transferred = have;
                paused.bytesPerSecond = 0;
            });
            log(transferlines::paused(nameOf(job), have, job.size));
            co_return;
        }
    }

    if (job.deleteSourceOnSuccess) {
        const bool whole = co_await moveCopyIsWhole(job, destination.path, readToEnd);
        if (!whole) {
            setState(job.id, TransferState::failed);
            log(transferlines::moveNotVerified(nameOf(job)));
            co_return;
        }
    }

    updateJob(job.id, [&](TransferJob& completed) {
        completed.state = TransferState::completed;
        completed.transferred = job.size;
        completed.bytesPerSecond = 0;
    });
    destSpaceCache_.lower(job.dest, parentPath(destination.path), need);
    log(transferlines::completed(nameOf(job)));
    refresh(job.dest);

    if (job.deleteSourceOnSuccess) {
        std::exception_ptr failure;
        try {
            FileEntry source = plainFileEntry(job.sourcePath, job.size);
            co_await job.source->deleteEntry(std::move(source));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log(transferlines::sourceNotDeleted(nameOf(job), transferlines::describe(failure)));
        refresh(job.source);
    }
}

asio::awaitable<bool> TransferEngine::moveCopyIsWhole(const TransferJob& job, const std::string& target, bool readToEnd)
{
    if (!readToEnd)
        co_return false;
    try {
        const auto sourceSize = co_await job.source->size(job.sourcePath);
        const auto destSize = co_await job.dest->size(target);
        co_return sourceSize && destSize && *sourceSize == *destSize;
    } catch (...) {
        co_return false;
    }
}

asio::awaitable<void> TransferEngine::deleteQuietly(std::shared_ptr<FileProvider> provider, std::string path)
{
    try {
        FileEntry entry = plainFileEntry(path, 0);
        co_await provider->deleteEntry(std::move(entry));
    } catch (...) {
    }
}

void TransferEngine::postProgress(const asio::any_io_executor& main, std::weak_ptr<TransferEngine> engine,
                                  std::string id, std::uint64_t bytes)
{
    // Records posted from one writer arrive in order, and all of them before
    // the end of its copy, which reaches the main executor after the writer
    // has ended.
    asio::post(main, [engine = std::move(engine), id = std::move(id), bytes] {
        if (auto self = engine.lock())
            self->recordProgress(id, bytes);
    });
}

void TransferEngine::recordProgress(const std::string& id, std::uint64_t bytes)
{
    const auto now = clock();
    ProgressSample& sample = progressAccum_.try_emplace(id, ProgressSample{0, now, 0, 0, now}).first->second;
    const TransferJob* job = findJob(id);
    const auto rate = countProgress(sample, bytes, now, job ? job->bytesPerSecond : 0);
    if (!rate)
        return;
    const std::uint64_t transferred = sample.transferred();
    updateJob(id, [&](TransferJob& running) {
        running.transferred = transferred;
        running.bytesPerSecond = *rate;
    });
}

void TransferEngine::watchForStall(const std::string& id)
{
    stallTimer_.expires_after(stallCheckInterval);
    stallTimer_.async_wait([engine = weak_from_this(), main = mainExecutor_, id](std::error_code error) {
        if (error)
            return;
        asio::post(main, [engine, id] {
            auto self = engine.lock();
            if (self && self->recordSilence(id))
                self->watchForStall(id);
        });
    });
}

bool TransferEngine::recordSilence(const std::string& id)
{
    const auto sample = progressAccum_.find(id);
    const TransferJob* job = findJob(id);
    if (sample == progressAccum_.end() || !job || job->state != TransferState::running)
        return false;
    const auto rate = idleRate(sample->second, clock(), job->bytesPerSecond);
    if (!rate)
        return true;
    const std::uint64_t transferred = sample->second.transferred();
    updateJob(id, [&](TransferJob& running) {
        running.transferred = transferred;
        running.bytesPerSecond = *rate;
    });
    return true;
}

void TransferEngine::pause(const std::string& id)
{
    const TransferJob* job = findJob(id);
    if (!job || job->state != TransferState::running)
        return;
    pauseRequested_.insert(id);
    // Before the copy has begun there is no pipe: the copy then runs whole.
    if (runningPipe_)
        runningPipe_->close();
}

void TransferEngine::resume(const std::string& id)
{
    const TransferJob* job = findJob(id);
    if (!job || job->state != TransferState::paused)
        return;
    setState(id, TransferState::queued);
    auto running = run();
    asio::co_spawn(mainExecutor_, std::move(running), asio::detached);
}

void TransferEngine::cancel(const std::string& id)
{
    const TransferJob* listed = findJob(id);
    if (!listed)
        return;
    const TransferJob job = *listed;
    switch (job.state) {
    case TransferState::queued:
        setState(id, TransferState::cancelled);
        log(transferlines::cancelled(nameOf(job)));
        break;
    case TransferState::running:
        // The runner ends the job once its copy has stopped.
        if (runningTask_)
            runningTask_->cancel();
        break;
    case TransferState::paused:
        setState(id, TransferState::cancelled);
        log(transferlines::cancelled(nameOf(job)));
        deletePartialFile(job);
        break;
    default:
        break;
    }
}

void TransferEngine::cancelAll()
{
    const bool pending = hasPendingJobs();
    const std::vector<TransferJob> snapshot = jobs_;
    for (const auto& job : snapshot) {
        if (job.state == TransferState::queued || job.state == TransferState::paused)
            cancel(job.id);
    }
    if (runningTask_)
        runningTask_->cancel();
    if (pending)
        log(transferlines::cancelledAll());
}

void TransferEngine::clearFinished()
{
    const auto removed = std::erase_if(jobs_, [](const TransferJob& job) { return isFinished(job.state); });
    if (removed > 0 && onJobsChanged)
        onJobsChanged();
}

bool TransferEngine::hasPendingJobs() const
{
    return std::any_of(jobs_.begin(), jobs_.end(), [](const TransferJob& job) { return isPending(job.state); });
}

void TransferEngine::deletePartialFile(const TransferJob& job)
{
    auto deleting = deletePartialFileTask(shared_from_this(), job);
    asio::co_spawn(mainExecutor_, std::move(deleting), asio::detached);
}

asio::awaitable<void> TransferEngine::deletePartialFileTask(std::shared_ptr<TransferEngine> self, TransferJob job)
{
    co_await self->deleteQuietly(job.dest, job.resolvedDestPath.value_or(job.destPath));
    self->refresh(job.dest);
}

std::size_t TransferEngine::indexOf(const std::string& id) const
{
    // The job last looked for, or the one after it, is nearly always the one
    // wanted: a run looks up its running job again and again, then the next.
    for (const std::size_t at : {lastIndex_, lastIndex_ + 1}) {
        if (at < jobs_.size() && jobs_[at].id == id)
            return lastIndex_ = at;
    }
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const TransferJob& job) { return job.id == id; });
    if (found == jobs_.end())
        return jobs_.size();
    return lastIndex_ = static_cast<std::size_t>(found - jobs_.begin());
}

const TransferJob* TransferEngine::findJob(const std::string& id) const
{
    const std::size_t at = indexOf(id);
    return at < jobs_.size() ? &jobs_[at] : nullptr;
}

template <typename Change>
void TransferEngine::updateJob(const std::string& id, Change change)
{
    const std::size_t at = indexOf(id);
    if (at >= jobs_.size())
        return;
    change(jobs_[at]);
    if (onJobsChanged)
        onJobsChanged();
}

void TransferEngine::setState(const std::string& id, TransferState state)
{
    updateJob(id, [state](TransferJob& job) { job.state = state; });
}

void TransferEngine::setRunning(bool running)
{
    isRunning_ = running;
    if (onIsRunningChanged)
        onIsRunningChanged();
}

void TransferEngine::log(const std::string& line)
{
    if (onLog)
        onLog(line);
}

void TransferEngine::refresh(const std::shared_ptr<FileProvider>& provider)
{
    if (onPaneShouldRefresh)
        onPaneShouldRefresh(provider);
}

void TransferEngine::endRun(const std::string& id)
{
    stallTimer_.cancel();
    progressAccum_.erase(id);
    pauseRequested_.erase(id);
}

}  // namespace orrindel
