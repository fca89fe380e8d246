#include <app/platform/BackgroundQueue.hpp>

#include <QMetaObject>

namespace orrindel {

ThreadBackgroundQueue::ThreadBackgroundQueue() {
    pool_.setMaxThreadCount(1);
}

ThreadBackgroundQueue::~ThreadBackgroundQueue() {
    pool_.waitForDone();
}

void ThreadBackgroundQueue::post(Job job) {
    pool_.start(std::move(job));
}

void postToGuiThread(std::function<void()> fn) {
    // The application object lives on the GUI thread and outlives every
    // window, so it is the one safe context to post through.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
}

}  // namespace orrindel
