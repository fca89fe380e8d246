#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orrindel {

// Runs blocking work (key derivation, opening the database, secret-store
// calls) away from the GUI thread, one job at a time and in the order given,
// so that a key removal queued after an enrolment really runs after it.
class BackgroundQueue {
public:
    using Job = std::function<void()>;
    virtual ~BackgroundQueue() = default;
    virtual void post(Job job) = 0;
};

// The production queue: one worker thread. Destroying it waits for the jobs
// already posted.
class ThreadBackgroundQueue final : public BackgroundQueue {
public:
    ThreadBackgroundQueue();
    ~ThreadBackgroundQueue() override;
    void post(Job job) override;

private:
    QThreadPool pool_;
};

// One worker thread (started by the first job) for a window's own blocking
// work (a key's passphrase derivation, a key file read), which a closed
// window must not wait for: destroying the queue returns at once, drops the
// jobs not yet started and lets a running one finish on its thread, whose
// answer then finds its receiver gone. Post from the GUI thread.
class DetachedBackgroundQueue final : public BackgroundQueue {
public:
    DetachedBackgroundQueue();
    ~DetachedBackgroundQueue() override;
    DetachedBackgroundQueue(const DetachedBackgroundQueue&) = delete;
    DetachedBackgroundQueue& operator=(const DetachedBackgroundQueue&) = delete;
    void post(Job job) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    bool started_ = false;  // the thread starts with the first job
};

// Runs fn on the GUI thread, later (never inside the caller). Callable from
// any thread while the application object exists.
void postToGuiThread(std::function<void()> fn);

// Runs work on queue, then hands its result to done on the GUI thread, unless
// receiver has been destroyed by then (a closed window must not receive a
// late answer). Call on the GUI thread.
template <class Work, class Done>
void runInBackground(BackgroundQueue& queue, QObject* receiver, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    queue.post([guard = QPointer<QObject>(receiver), work = std::move(work), done = std::move(done)]() mutable {
        // Results may be move-only (keys); the posted call must be copyable.
        auto result = std::make_shared<Result>(work());
        postToGuiThread([guard, done, result] {
            if (guard) done(std::move(*result));
        });
    });
}

}  // namespace orrindel
