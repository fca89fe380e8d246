#include <vault-store/DatabaseQueue.hpp>

#include <VaultCore/Fatal.hpp>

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
    worker_ = std::thread([this, path, configuration = std::move(configuration), opened = std::move(opened)]() mutable {
        std::unique_ptr<Connection> connection;
        try {
            connection = openPrepared(path, std::move(configuration));
        } catch (...) {
            opened.set_exception(std::current_exception());
            return;
        }
        opened.set_value();
        runJobs(*connection);
    });
    try {
        openResult.get();
    } catch (...) {
        worker_.join();
        throw;
    }
}

DatabaseQueue::~DatabaseQueue() {
    if (std::this_thread::get_id() == worker_.get_id()) {
        fatalError("database queue released by an operation running on it");
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void DatabaseQueue::releaseCachedPages() {
    enqueue([](Connection& db) { db.releaseCachedPages(); });
}

void DatabaseQueue::enqueueJob(std::unique_ptr<Job> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void DatabaseQueue::requireOffWorker() const {
    // The worker waiting for itself would never wake up.
    if (std::this_thread::get_id() == worker_.get_id()) {
        throw std::logic_error("synchronous database access from an operation already on the queue");
    }
}

void DatabaseQueue::runJobs(Connection& db) {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and everything queued has run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job->run(db);
    }
}

}  // namespace orrindel
