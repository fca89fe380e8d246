#pragma once

#include <app/platform/BackgroundQueue.hpp>
#include <app/platform/BackupRunner.hpp>
#include <app/platform/IdleClock.hpp>
#include <app/platform/ScreenLockMonitor.hpp>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orrindel::test {

// Delivers everything posted to the GUI thread so far (the answers of
// background jobs).
inline void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// An idle clock the test moves by hand.
class ManualIdleClock final : public IdleClock {
public:
    BootClock::time_point now() const override { return now_; }
    void advance(std::chrono::duration<double> step) {
        now_ += std::chrono::duration_cast<BootClock::duration>(step);
    }

private:
    BootClock::time_point now_{std::chrono::hours(1000)};
};

class FakeScreenLockMonitor final : public ScreenLockMonitor {
public:
    void lockScreen() { emit screenLocked(); }
};

// Holds background jobs until the test runs them, on the test's own thread,
// so it can act while one is in flight.
class ManualBackgroundQueue final : public BackgroundQueue {
public:
    void post(Job job) override { jobs_.push_back(std::move(job)); }

    std::size_t pending() const noexcept { return jobs_.size(); }

    // Runs the job posted last alone and delivers its answers.
    void runNewest() {
        settle();
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.back());
        jobs_.pop_back();
        job();
        settle();
    }

    // Runs every job, those posted meanwhile included, and delivers the
    // answers (also those posted without a job).
    void runAll() {
        settle();
        while (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            job();
            settle();
        }
    }

private:
    std::deque<Job> jobs_;
};

class RecordingBackupRunner final : public BackupRunner {
public:
    struct Request {
        std::filesystem::path folder;
        std::string passphrase;
    };
    std::vector<Request> requests;

    void start(std::filesystem::path backupsFolder, VaultDatabase, SecureBytes passphrase) override {
        requests.push_back({std::move(backupsFolder),
                            std::string(reinterpret_cast<const char*>(passphrase.ptr()), passphrase.count())});
    }
};

}  // namespace orrindel::test
