#pragma once

#include <vault-store/Connection.hpp>

#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <concepts>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orrindel {

namespace detail {

// What an asynchronous operation's handler receives: the error, if any, then
// the result (default-constructed after an error).
template <class T>
struct DatabaseCompletion {
    using Signature = void(std::exception_ptr, T);
};
template <>
struct DatabaseCompletion<void> {
    using Signature = void(std::exception_ptr);
};

}  // namespace detail

struct DatabaseConfiguration {
    // Run in order on the new connection before any other statement; the
    // steps are released once the connection is open.
    std::vector<std::function<void(Connection&)>> preparations;
    // SQLite leaves foreign-key enforcement off unless asked; the schema's
    // ON DELETE rules depend on it.
    bool foreignKeysEnabled = true;
};

// The serialized queue: one connection, owned by one worker thread, running
// one operation at a time in the order the operations arrive.
//
// The last owner may let go from the worker itself: an operation, or a
// completion destroyed where the operation finished (its executor gone, as
// at the application's end), can hold the last reference. The worker then
// runs what is still queued, closes the connection and ends on its own.
//
// read/write block the caller until the worker has run the operation and
// return its result or rethrow its exception. asyncRead/asyncWrite take an
// asio completion token; the handler is called on its associated executor
// with (std::exception_ptr[, result]). SQL never runs on the caller's thread.
// Writes run inside BEGIN IMMEDIATE … COMMIT and roll back on any exception.
class DatabaseQueue : public std::enable_shared_from_this<DatabaseQueue> {
    struct PrivateTag {};

public:
    // Opens the database on the worker and runs the preparation steps;
    // throws their error.
    static std::shared_ptr<DatabaseQueue> open(const std::filesystem::path& path,
                                               DatabaseConfiguration configuration = {});

    DatabaseQueue(PrivateTag, const std::filesystem::path& path, DatabaseConfiguration configuration);
    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    template <class Fn>
    auto read(Fn fn) {
        return runSync(std::move(fn));
    }

    template <class Fn>
    auto write(Fn fn) {
        return runSync([fn = std::move(fn)](Connection& db) mutable { return db.writeTransaction(fn); });
    }

    // Drops the decrypted pages the connection caches, after the operations
    // already queued; returns at once. For a lock: the connection may stay
    // open for host-key lookups, its cache of the vault's rows does not.
    void releaseCachedPages();

    template <class Fn, class Token>
    auto asyncRead(Fn fn, Token&& token) {
        return initiate<std::invoke_result_t<Fn&, Connection&>>(std::move(fn), std::forward<Token>(token));
    }

    template <class Fn, class Token>
    auto asyncWrite(Fn fn, Token&& token) {
        return initiate<std::invoke_result_t<Fn&, Connection&>>(
            [fn = std::move(fn)](Connection& db) mutable { return db.writeTransaction(fn); },
            std::forward<Token>(token));
    }

private:
    struct Job {
        virtual ~Job() = default;
        virtual void run(Connection& db) = 0;
    };

    template <class F>
    struct JobOf final : Job {
        explicit JobOf(F f) : body(std::move(f)) {}
        void run(Connection& db) override { body(db); }
        F body;
    };

    template <class Work>
    void enqueue(Work work) {
        enqueueJob(std::make_unique<JobOf<Work>>(std::move(work)));
    }

    // What the worker shares with the queue: it outlives the queue when the
    // queue is released on the worker.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::unique_ptr<Job>> jobs;
        bool stopping = false;
    };

    void enqueueJob(std::unique_ptr<Job> job);
    void requireOffWorker() const;
    static void runJobs(State& state, Connection& db);

    template <class Body>
    auto runSync(Body body) -> std::invoke_result_t<Body&, Connection&> {
        using T = std::invoke_result_t<Body&, Connection&>;
        requireOffWorker();
        // The job owns the promise: the caller may return, and drop its future,
        // while set_value is still finishing on the worker.
        std::promise<T> promise;
        auto result = promise.get_future();
        enqueue([&body, promise = std::move(promise)](Connection& db) mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    body(db);
                    promise.set_value();
                } else {
                    promise.set_value(body(db));
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
        return result.get();
    }

    template <class T, class Body, class Token>
    auto initiate(Body body, Token&& token) {
        static_assert(std::is_void_v<T> || std::default_initializable<T>,
                      "an asynchronous result must be default-constructible (it is passed with an error)");
        return asio::async_initiate<Token, typename detail::DatabaseCompletion<T>::Signature>(
            [self = shared_from_this()](auto handler, Body body) {
                self->submit<T>(std::move(body), std::move(handler));
            },
            token, std::move(body));
    }

    template <class T, class Body, class Handler>
    void submit(Body body, Handler handler) {
        auto work = asio::make_work_guard(handler);
        enqueue([body = std::move(body), handler = std::move(handler), work = std::move(work)](Connection& db) mutable {
            asio::post(work.get_executor(), [handler = std::move(handler), outcome = runCaught<T>(body, db)]() mutable {
                std::apply(std::move(handler), std::move(outcome));
            });
            work.reset();
        });
    }

    // The handler's arguments: (error) or (error, result).
    template <class T, class Body>
    static auto runCaught(Body& body, Connection& db) {
        if constexpr (std::is_void_v<T>) {
            try {
                body(db);
                return std::tuple<std::exception_ptr>{};
            } catch (...) {
                return std::tuple<std::exception_ptr>{std::current_exception()};
            }
        } else {
            try {
                return std::tuple<std::exception_ptr, T>{nullptr, body(db)};
            } catch (...) {
                return std::tuple<std::exception_ptr, T>{std::current_exception(), T{}};
            }
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread worker_;
};

}  // namespace orrindel
