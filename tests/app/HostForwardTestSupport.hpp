#pragma once

#include <app/forwarding/HostForward.hpp>

#include <SSHEngine/OneShot.hpp>
#include <tests/fixtures/RunProcess.hpp>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orrindel::test {

// Waits for `condition`, which work on another thread makes true; a guard
// against a hang, never a measure of speed.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The forward's own thread: an io_context run by a thread of its own, as the
// GUI thread runs the application's forwards. Everything a test reads of a
// forward goes through call().
class MainLoop {
public:
    MainLoop() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    ~MainLoop() {
        guard_.reset();
        io_.stop();
        thread_.join();
    }
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }

    template <class F>
    auto call(F f) -> decltype(f()) {
        using T = decltype(f());
        std::promise<T> promise;
        auto result = promise.get_future();
        asio::post(io_, [&] {
            if constexpr (std::is_void_v<T>) {
                f();
                promise.set_value();
            } else {
                promise.set_value(f());
            }
        });
        return result.get();
    }

    template <class T>
    T await(asio::awaitable<T> work) {
        return asio::co_spawn(io_, std::move(work), asio::use_future).get();
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// The reconnect pauses a forward asks for, in order; each lasts `scale` per
// second asked, or until release() while held. `onPause` runs on the main
// executor as each pause begins.
class PauseLog {
public:
    explicit PauseLog(std::chrono::milliseconds scale) : shared_(std::make_shared<Shared>()) { shared_->scale = scale; }

    HostForward::Sleeper sleeper(asio::any_io_executor main) const {
        return [shared = shared_, main](int seconds) { return pause(shared, main, seconds); };
    }

    std::vector<int> seen() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->seen;
    }
    void hold(bool held) {
        std::lock_guard lock(shared_->mutex);
        shared_->held = held;
    }
    // Ends the pause being held; false when none is.
    bool release() {
        std::optional<OneShotSender<bool>> sender;
        {
            std::lock_guard lock(shared_->mutex);
            sender.swap(shared_->waiting);
        }
        if (!sender) return false;
        std::move(*sender).send(true);
        return true;
    }
    void onPause(std::function<void(std::size_t count)> hook) {
        std::lock_guard lock(shared_->mutex);
        shared_->hook = std::move(hook);
    }

private:
    struct Shared {
        std::mutex mutex;
        std::chrono::milliseconds scale{0};
        bool held = false;
        std::vector<int> seen;
        std::optional<OneShotSender<bool>> waiting;
        std::function<void(std::size_t)> hook;
    };

    static asio::awaitable<void> pause(std::shared_ptr<Shared> shared, asio::any_io_executor main, int seconds) {
        std::optional<OneShotReceiver<bool>> receiver;
        std::function<void(std::size_t)> hook;
        std::size_t count = 0;
        std::chrono::milliseconds length{0};
        {
            std::lock_guard lock(shared->mutex);
            shared->seen.push_back(seconds);
            count = shared->seen.size();
            hook = shared->hook;
            length = shared->scale * seconds;
            if (shared->held) {
                auto [sender, waiting] = makeOneShot<bool>();
                shared->waiting.emplace(std::move(sender));
                receiver.emplace(std::move(waiting));
            }
        }
        if (hook) hook(count);
        if (receiver) {
            std::error_code ignored;
            co_await std::move(*receiver).wait(asio::redirect_error(asio::use_awaitable, ignored));
            co_return;
        }
        asio::steady_timer timer(main, length);
        co_await timer.async_wait(asio::use_awaitable);
    }

    std::shared_ptr<Shared> shared_;
};

// Whether something listens on 127.0.0.1:`port`.
inline bool listeningOn(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// curl's answer through a SOCKS5 proxy (names resolved by the proxy) or
// straight to a URL; empty unless curl succeeded.
inline std::string curlBody(const std::string& url, std::optional<std::uint16_t> socksPort = std::nullopt) {
    std::vector<std::string> argv{"curl", "-sS", "--max-time", "20"};
    if (socksPort) {
        argv.push_back("--socks5-hostname");
        argv.push_back("127.0.0.1:" + std::to_string(*socksPort));
    }
    argv.push_back(url);
    const auto result = fixtures::runProcess(argv);
    return result.exitCode == 0 ? result.out : std::string();
}

}  // namespace orrindel::test
