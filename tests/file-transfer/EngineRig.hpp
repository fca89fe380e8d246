#pragma once

#include <file-transfer/TransferEngine.hpp>

#include "TransferFakes.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orrindel::testing {

using Lines = std::vector<std::string>;

// One engine on an io_context that the test thread runs. The reader and the
// writer still run on the disk pool's threads, as in the app; the test waits
// for events (gates, the end of the run), never for time.
class EngineRig {
public:
    EngineRig() : engine(std::make_shared<TransferEngine>(context.get_executor()))
    {
        engine->onLog = [this](const std::string& line) { lines.push_back(line); };
        engine->onPaneShouldRefresh = [this](const std::shared_ptr<FileProvider>& provider) {
            refreshed.push_back(provider.get());
        };
        engine->onIsRunningChanged = [this] { runningChanges.push_back(engine->isRunning()); };
    }

    std::shared_ptr<Gate> gate() { return std::make_shared<Gate>(context.get_executor()); }

    // Queues a job for a file of `source` whose size it takes from there.
    std::string add(const std::shared_ptr<FakeProvider>& source, const std::string& sourcePath,
                    const std::shared_ptr<FileProvider>& dest, const std::string& destPath,
                    ConflictPolicy policy = ConflictPolicy::ask, bool move = false)
    {
        const auto size = source->file(sourcePath).value_or("").size();
        return add(TransferJob::make(source, sourcePath, dest, destPath, size, policy), move);
    }
    std::string add(TransferJob job, bool move = false)
    {
        job.deleteSourceOnSuccess = move;
        engine->enqueue(job);
        return job.id;
    }

    // Starts a run of the queue, as the file panes do after enqueueing.
    std::shared_ptr<bool> start()
    {
        auto ended = std::make_shared<bool>(false);
        asio::co_spawn(context, engine->run(), [ended](std::exception_ptr error) {
            *ended = true;
            if (error)
                std::rethrow_exception(error);
        });
        return ended;
    }

    // Runs the test's executor until `done` holds. A hang fails the test
    // (after `patience`) instead of blocking the suite; no outcome depends
    // on the time.
    template <typename Condition>
    void runUntil(Condition done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        if (context.stopped())
            context.restart();
        while (!done()) {
            context.run_one_for(std::chrono::milliseconds(100));
            if (std::chrono::steady_clock::now() > giveUp)
                throw std::runtime_error("the engine did not get there");
        }
    }
    void waitFor(const std::shared_ptr<Gate>& gate, int arrivals = 1)
    {
        runUntil([&] { return gate->arrivals() >= arrivals; });
    }
    // Runs until nothing is left to do: the queue ran dry and every task the
    // engine started has ended.
    void settle()
    {
        context.restart();
        runUntil([&] { return context.stopped(); });
    }
    void runQueue()
    {
        start();
        settle();
    }

    const TransferJob& job(const std::string& id) const
    {
        for (const auto& job : engine->jobs()) {
            if (job.id == id)
                return job;
        }
        throw std::runtime_error("no such job");
    }

    // Copies of many MiB on a loaded machine, under a sanitizer, take their
    // time: tests that make them allow more.
    std::chrono::seconds patience{20};
    asio::io_context context;
    std::shared_ptr<TransferEngine> engine;
    Lines lines;
    std::vector<const FileProvider*> refreshed;
    std::vector<bool> runningChanges;
};

}  // namespace orrindel::testing
