#include <vault-store/DatabaseQueue.hpp>

#include <openssl/crypto.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace orrindel {

namespace {

// Configuration is taken by value so that the preparation steps, and any key
// they hold, are released as soon as the connection is ready.
std::unique_ptr<Connection> openPrepared(const std::filesystem::path& path, DatabaseConfiguration configuration) {
    auto connection = std::make_unique<Connection>(path);
    for (auto& prepare : configuration.preparations) prepare(*connection);
    if (configuration.foreignKeysEnabled) connection->execute("PRAGMA foreign_keys = ON");
    return connection;
}

// Workers whose queue was released on the worker itself: nobody is left to
// join them, so they are joined when the process ends. A worker still
// closing its database while OpenSSL's exit handler tears the library down
// would race the tear-down and lose its thread state; OpenSSL is
// initialised before the joining is registered, so its own exit handler
// runs after it.
class WorkersEndingOnTheirOwn {
public:
    static WorkersEndingOnTheirOwn& instance() {
        // Never destroyed: a worker may still arrive while the process ends.
        static auto* const workers = new WorkersEndingOnTheirOwn;
        return *workers;
    }

    // Called on the worker itself, before it ends. Joins the workers taken
    // before that have ended, so that the list stays short in a long run.
    void adopt(std::thread worker) {
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(entries_, [&ended](Entry& entry) {
                if (!entry.ended) return false;
                ended.push_back(std::move(entry.thread));
                return true;
            });
            entries_.push_back({std::move(worker), false});
        }
        for (auto& thread : ended) thread.join();
    }

    // Called by every worker as the last thing it does; a worker that was
    // taken is then as good as ended.
    void ending() {
        std::lock_guard lock(mutex_);
        const auto id = std::this_thread::get_id();
        for (auto& entry : entries_) {
            if (entry.thread.get_id() == id) entry.ended = true;
        }
    }

private:
    struct Entry {
        std::thread thread;
        bool ended;
    };

    WorkersEndingOnTheirOwn() {
        OPENSSL_init_crypto(0, nullptr);
        std::atexit([] { instance().joinAll(); });
    }

    // A worker being joined may release another queue on its own worker:
    // that one joins the list too, and is joined in the next round.
    void joinAll() {
        for (;;) {
            std::vector<Entry> entries;
            {
                std::lock_guard lock(mutex_);
                entries.swap(entries_);
            }
            if (entries.empty()) return;
            for (auto& entry : entries) entry.thread.join();
        }
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace

std::shared_ptr<DatabaseQueue> DatabaseQueue::open(const std::filesystem::path& path,
                                                   DatabaseConfiguration configuration) {
    return std::make_shared<DatabaseQueue>(PrivateTag{}, path, std::move(configuration));
}

DatabaseQueue::DatabaseQueue(PrivateTag, const std::filesystem::path& path, DatabaseConfiguration configuration) {
    std::promise<void> opened;
    auto openResult = opened.get_future();
    worker_ = std::thread([state = state_, path, configuration = std::move(configuration),
                           opened = std::move(opened)]() mutable {
        {
            std::unique_ptr<Connection> connection;
            try {
                connection = openPrepared(path, std::move(configuration));
            } catch (...) {
                opened.set_exception(std::current_exception());
            }
            if (connection) {
                opened.set_value();
                runJobs(*state, *connection);
            }
        }
        // SQLCipher's key derivation and page ciphers leave OpenSSL state on
        // this thread: released here, once the connection is closed and while
        // the library is certainly alive, rather than by a thread-exit hook
        // that may run after its tear-down.
        OPENSSL_thread_stop();
        WorkersEndingOnTheirOwn::instance().ending();
    });
    try {
        openResult.get();
    } catch (...) {
        worker_.join();
        throw;
    }
}

DatabaseQueue::~DatabaseQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    // Released on the worker: it cannot wait for itself, and it touches only
    // the shared state from here on.
    if (std::this_thread::get_id() == worker_.get_id()) {
        WorkersEndingOnTheirOwn::instance().adopt(std::move(worker_));
    } else {
        worker_.join();
    }
}

void DatabaseQueue::releaseCachedPages() {
    enqueue([](Connection& db) { db.releaseCachedPages(); });
}

void DatabaseQueue::enqueueJob(std::unique_ptr<Job> job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

void DatabaseQueue::requireOffWorker() const {
    // The worker waiting for itself would never wake up.
    if (std::this_thread::get_id() == worker_.get_id()) {
        throw std::logic_error("synchronous database access from an operation already on the queue");
    }
}

void DatabaseQueue::runJobs(State& state, Connection& db) {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(state.mutex);
            state.wake.wait(lock, [&state] { return state.stopping || !state.jobs.empty(); });
            if (state.jobs.empty()) return;  // stopping, and everything queued has run
            job = std::move(state.jobs.front());
            state.jobs.pop_front();
        }
        job->run(db);
    }
}

}  // namespace orrindel
