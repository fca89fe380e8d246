/*
 * Checks which Qt events count as user activity and that the filter swallows none of them. The
 * filter is installed on the application, so it sees each event before the target does; the target
 * then records what still reaches it. Each case compares the activity counter before and after a
 * single send.
 */
#include <app/platform/ActivityEventFilter.hpp>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace orrindel {
namespace {

class EventTarget final : public QObject {
public:
    // Holds bare pointers, used for identity checks while the sent event is still alive.
    std::vector<const QEvent*> received;
    bool event(QEvent* event) override {
        received.push_back(event);
        return QObject::event(event);
    }
};

// Builds a mouse event at a fixed position. A move reports no held buttons, whatever button is
// passed in.
std::unique_ptr<QEvent> mouse(QEvent::Type type, Qt::MouseButton button) {
    return std::make_unique<QMouseEvent>(type, QPointF(4, 4), QPointF(4, 4), button,
                                         type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
}

TEST(ActivityEventFilterTest, CountsUserInputAndPassesEveryEventOn) {
    int activity = 0;
    ActivityEventFilter filter([&] { ++activity; });
    QCoreApplication::instance()->installEventFilter(&filter);

    struct Case {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> make;
        bool counts;
    };
    const std::vector<Case> cases{
        {"left press", [] { return mouse(QEvent::MouseButtonPress, Qt::LeftButton); }, true},
        {"right press", [] { return mouse(QEvent::MouseButtonPress, Qt::RightButton); }, true},
        {"left double click", [] { return mouse(QEvent::MouseButtonDblClick, Qt::LeftButton); }, true},
        {"middle press", [] { return mouse(QEvent::MouseButtonPress, Qt::MiddleButton); }, false},
        {"release", [] { return mouse(QEvent::MouseButtonRelease, Qt::LeftButton); }, false},
        {"move", [] { return mouse(QEvent::MouseMove, Qt::NoButton); }, true},
        {"key press",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")); },
         true},
        {"key release",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")); },
         false},
        {"wheel",
         [] {
             return std::make_unique<QWheelEvent>(QPointF(4, 4), QPointF(4, 4), QPoint(), QPoint(0, 120), Qt::NoButton,
                                                  Qt::NoModifier, Qt::NoScrollPhase, false);
         },
         true},
        {"other", [] { return std::make_unique<QEvent>(QEvent::User); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh target for each case, so exactly one received event is expected.
        EventTarget target;
        const auto event = c.make();
        const int before = activity;
        // sendEvent delivers before it returns and does not take ownership, so the counter can be
        // read at once and the event stays with its unique_ptr.
        QCoreApplication::sendEvent(&target, event.get());
        EXPECT_EQ(activity - before, c.counts ? 1 : 0);
        ASSERT_EQ(target.received.size(), 1u);
        EXPECT_EQ(target.received[0], event.get());
    }
    // The application outlives this test, so filtering is ended before the filter and the counter
    // it refers to go out of scope.
    QCoreApplication::instance()->removeEventFilter(&filter);
}

}  // namespace
}  // namespace orrindel
