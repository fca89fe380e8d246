#include <app/platform/GuiExecutor.hpp>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace orrindel {

namespace {

const QEvent::Type guiWorkEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class GuiWorkEvent final : public QEvent {
public:
    GuiWorkEvent(std::unique_ptr<detail::GuiWork> work, bool guarded, QPointer<QObject> owner)
        : QEvent(guiWorkEventType), work_(std::move(work)), guarded_(guarded), owner_(std::move(owner)) {}

    void runUnlessOwnerGone() {
        auto work = std::move(work_);
        if (!guarded_ || owner_) work->run();
        // Otherwise the work is destroyed here, on the GUI thread.
    }

private:
    std::unique_ptr<detail::GuiWork> work_;
    bool guarded_;
    QPointer<QObject> owner_;
};

// Receives the work events; it lives on the application object's thread and
// as long as the application object does.
class GuiWorkReceiver final : public QObject {
public:
    using QObject::QObject;

    bool event(QEvent* event) override {
        if (event->type() != guiWorkEventType) return QObject::event(event);
        static_cast<GuiWorkEvent*>(event)->runUnlessOwnerGone();
        return true;
    }
};

QObject* guiWorkReceiver(QCoreApplication* app) {
    // Made on first use from whatever thread, then handed to the GUI thread;
    // a child of the application object, so it goes when the application
    // does (and a later application object gets a receiver of its own).
    static std::mutex mutex;
    static QPointer<QObject> receiver;
    std::lock_guard lock(mutex);
    if (receiver.isNull() || receiver->parent() != app) {
        auto* r = new GuiWorkReceiver;
        r->moveToThread(app->thread());
        r->setParent(app);
        receiver = r;
    }
    return receiver.data();
}

// The context asio asks an executor for; the GUI thread has no io_context,
// so it is a bare one that lives as long as the process.
asio::execution_context& guiExecutionContext() {
    static auto* context = new asio::execution_context;
    return *context;
}

}  // namespace

namespace detail {

void postGuiWork(std::unique_ptr<GuiWork> work, bool guarded, QPointer<QObject> owner) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;  // the work is destroyed with its pointer
    QCoreApplication::postEvent(guiWorkReceiver(app), new GuiWorkEvent(std::move(work), guarded, std::move(owner)));
}

}  // namespace detail

asio::execution_context& GuiExecutor::query(asio::execution::context_t) const noexcept {
    return guiExecutionContext();
}

void spawnOnGui(QObject* owner, asio::awaitable<void> work) {
    asio::co_spawn(GuiExecutor(owner), std::move(work), asio::detached);
}

void spawnOnGui(asio::awaitable<void> work) {
    asio::co_spawn(GuiExecutor(), std::move(work), asio::detached);
}

asio::awaitable<void> guiDelay(std::chrono::milliseconds delay) {
    auto initiation = [delay](auto handler) {
        // The handler is move-only; the timer's slot must be copyable.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        QTimer::singleShot(delay, QCoreApplication::instance(), [shared] {
            // Through the coroutine's own executor, so that its guard holds.
            auto resume = std::move(*shared);
            auto executor = asio::get_associated_executor(resume);
            asio::post(executor, std::move(resume));
        });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
}

}  // namespace orrindel
