#include <app/platform/BackgroundQueue.hpp>

#include <QMetaObject>

#include <openssl/crypto.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orrindel {

ThreadBackgroundQueue::ThreadBackgroundQueue() {
    pool_.setMaxThreadCount(1);
}

ThreadBackgroundQueue::~ThreadBackgroundQueue() {
    pool_.waitForDone();
}

void ThreadBackgroundQueue::post(Job job) {
    pool_.start(std::move(job));
}

struct DetachedBackgroundQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool closed = false;
};

DetachedBackgroundQueue::DetachedBackgroundQueue() : shared_(std::make_shared<Shared>()) {}

void DetachedBackgroundQueue::post(Job job) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_one();
    if (started_) return;
    started_ = true;
    std::thread([shared = shared_] {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->closed || !shared->jobs.empty(); });
                if (shared->closed) break;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            job();
        }
        // Key derivation and key parsing leave OpenSSL state on this thread:
        // released before it ends, not by a thread-exit hook that may run
        // after the library's tear-down.
        OPENSSL_thread_stop();
    }).detach();
}

DetachedBackgroundQueue::~DetachedBackgroundQueue() {
    std::deque<Job> dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        dropped.swap(shared_->jobs);
    }
    shared_->wake.notify_all();
}

void postToGuiThread(std::function<void()> fn) {
    // The application object lives on the GUI thread and outlives every
    // window, so it is the one safe context to post through.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
}

}  // namespace orrindel
