/*
 * Calls onActivity_ for events that count as user input, before the watched object receives them,
 * then passes each one on through the base class. The callback runs on every such event, mouse
 * moves included, so it must be quick, and it must not be empty.
 */
#include <app/platform/ActivityEventFilter.hpp>

#include <QEvent>
#include <QMouseEvent>

#include <utility>

namespace orrindel {

namespace {

bool isActivity(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    // The second press of a double click arrives as this event alone.
    case QEvent::MouseButtonDblClick: {
        // The cast holds because both cases above carry a QMouseEvent. A middle press yields
        // false.
        const auto button = static_cast<const QMouseEvent&>(event).button();
        return button == Qt::LeftButton || button == Qt::RightButton;
    }
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

}  // namespace

ActivityEventFilter::ActivityEventFilter(std::function<void()> onActivity, QObject* parent)
    : QObject(parent), onActivity_(std::move(onActivity)) {}

bool ActivityEventFilter::eventFilter(QObject* watched, QEvent* event) {
    if (isActivity(*event)) onActivity_();
    return QObject::eventFilter(watched, event);
}

}  // namespace orrindel
