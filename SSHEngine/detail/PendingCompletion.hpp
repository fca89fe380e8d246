#pragma once

#include <asio/associated_executor.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/system_executor.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace orrindel::detail {

// A completion handler set aside until its result exists, keeping its
// executor's work count up meanwhile. complete() hands the result to the
// handler through the handler's own executor, never inline, so a producer on
// any thread can end an operation that a coroutine on a strand started.
template <class... Args>
class PendingCompletion {
public:
    PendingCompletion() = default;

    template <class Handler>
    explicit PendingCompletion(Handler&& handler)
        : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler)))
    {
    }

    explicit operator bool() const noexcept { return impl_ != nullptr; }

    void complete(Args... args)
    {
        auto impl = std::move(impl_);
        impl->post(std::move(args)...);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void post(Args... args) = 0;
    };

    template <class Handler>
    struct Impl final : Base {
        using Executor = std::decay_t<decltype(asio::prefer(
            std::declval<asio::associated_executor_t<Handler, asio::system_executor>>(),
            asio::execution::outstanding_work.tracked))>;

        explicit Impl(Handler&& h)
            : work(asio::prefer(asio::get_associated_executor(h, asio::system_executor()),
                                asio::execution::outstanding_work.tracked)),
              handler(std::move(h))
        {
        }

        void post(Args... args) override
        {
            Executor executor = work;
            asio::post(executor, [h = std::move(handler), ... values = std::move(args)]() mutable {
                std::move(h)(std::move(values)...);
            });
        }

        Executor work;
        Handler handler;
    };

    std::unique_ptr<Base> impl_;
};

}  // namespace orrindel::detail
