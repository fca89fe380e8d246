#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <thread>
#include <vector>

namespace orrindel {

// One io_context run by a fixed number of threads. Every thread silences
// libssh's logging for itself first (libssh keeps its log level and log
// callback per thread). Nothing run on these threads may block.
class EventLoopGroup {
public:
    explicit EventLoopGroup(std::size_t threadCount);
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;
    // Stops the loop and joins its threads; a group owned by a test ends this
    // way, the shared group never does.
    ~EventLoopGroup();

    asio::io_context& context() noexcept { return context_; }
    asio::any_io_executor executor() noexcept { return context_.get_executor(); }
    std::size_t threadCount() const noexcept { return threads_.size(); }

private:
    void run();

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace orrindel
