#include <vault-store/DatabaseQueue.hpp>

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
        std::unique_ptr<Connection> connection;
        try {
            connection = openPrepared(path, std::move(configuration));
        } catch (...) {
            opened.set_exception(std::current_exception());
            return;
        }
        opened.set_value();
        runJobs(*state, *connection);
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
        worker_.detach();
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
