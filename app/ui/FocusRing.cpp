/*
 * Draws a rounded outline around the control that has the keyboard focus, as a separate
 * click-through child of that control's window, so that it can lie outside the control's own
 * rectangle. The application's focusChanged signal drives follow(), which picks the target through
 * focusRingTarget() and puts an event filter on it and its parents. Those filters, a tab change
 * and a new colour all lead to place(), which measures the target afresh and moves, recolours or
 * hides the ring.
 */
#include <app/ui/FocusRing.hpp>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWidget>

#include <vector>

namespace orrindel {

namespace {

// The ring's outer edge stands this far outside the control; it is drawn
// ringWidth wide, leaving a one-pixel gap.
constexpr int ringMargin = 3;
constexpr qreal ringWidth = 2.0;

// The corner radius of the control's own shape, so the ring follows it.
qreal cornerRadius(const QWidget& target) {
    if (target.objectName() == QLatin1String("fieldFrame")) return 8;
    if (target.objectName() == QLatin1String("fingerprintTile")) return 14;
    if (qobject_cast<const QPushButton*>(&target)) return 6;
    return 3;
}

// What the ring goes around: a tab bar's current tab, a checkbox's box and
// label (not the empty rest of its row), else the whole control.
QRect ringArea(QWidget& target) {
    if (auto* tabs = qobject_cast<QTabBar*>(&target)) return tabs->tabRect(tabs->currentIndex());
    if (auto* box = qobject_cast<QCheckBox*>(&target)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        option.icon = box->icon();
        option.iconSize = box->iconSize();
        return box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    }
    return target.rect();
}

class RingWidget final : public QWidget {
public:
    explicit RingWidget(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void setRing(const QColor& color, qreal radius) {
        color_ = color;
        radius_ = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color_, ringWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so without this inset half its width would fall outside
        // the widget and be clipped.
        const qreal inset = ringWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    }

private:
    QColor color_;
    qreal radius_ = 0;
};

class FocusRingTracker final : public QObject {
public:
    explicit FocusRingTracker(QApplication& application) : QObject(&application) {
        connect(&application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

    void setColor(const QColor& color) {
        color_ = color;
        place();
    }

    // Drops the filters of the previous target before taking the new one, so only one chain of
    // widgets is watched. A null or unsuitable widget leaves target_ null, and place() then hides
    // the ring.
    void follow(QWidget* focused) {
        for (const QPointer<QWidget>& widget : watched_) {
            if (widget) widget->removeEventFilter(this);
        }
        watched_.clear();
        disconnect(tabChange_);
        target_ = focusRingTarget(focused);
        if (target_) {
            // The control moves when any of its parents does.
            for (QWidget* widget = target_; widget; widget = widget->parentWidget()) {
                widget->installEventFilter(this);
                watched_.emplace_back(widget);
                if (widget->isWindow()) break;
            }
            // Choosing another tab need not move or resize a watched widget, so the filter alone
            // could miss it; this signal moves the ring.
            if (auto* tabs = qobject_cast<QTabBar*>(target_.data())) {
                tabChange_ = connect(tabs, &QTabBar::currentChanged, this, [this] { place(); });
            }
        }
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            place();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void place() {
        if (!target_ || !target_->isVisible()) {
            if (ring_) ring_->hide();
            return;
        }
        QWidget* window = target_->window();
        // A child widget is clipped to its window, so a target in another window needs a new ring.
        // deleteLater() leaves the old one alive for now, so ring_ is cleared by hand for the next
        // test to find it missing.
        if (ring_ && ring_->parentWidget() != window) {
            ring_->hide();
            ring_->deleteLater();
            ring_ = nullptr;
        }
        if (!ring_) ring_ = new RingWidget(window);
        QRect area = ringArea(*target_);
        area.moveTopLeft(target_->mapTo(window, area.topLeft()));
        // A push button of 100 × 30 at (10, 20) gets a ring of 106 × 36 at (7, 17), with corner
        // radius 6 + 3 = 9.
        ring_->setGeometry(area.adjusted(-ringMargin, -ringMargin, ringMargin, ringMargin));
        ring_->setRing(color_, cornerRadius(*target_) + ringMargin);
        ring_->raise();
        ring_->show();
    }

    QColor color_;
    QPointer<QWidget> target_;
    QPointer<RingWidget> ring_;
    std::vector<QPointer<QWidget>> watched_;
    QMetaObject::Connection tabChange_;
};

}  // namespace

// The nearest enclosing fieldFrame below the window wins over the focused widget, whatever its
// type. Otherwise the widget must be of a listed class or opt in by setting its focusRing property
// to true.
QWidget* focusRingTarget(QWidget* focused) {
    if (!focused) return nullptr;
    for (QWidget* parent = focused->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
        if (parent->objectName() == QLatin1String("fieldFrame")) return parent;
    }
    if (qobject_cast<QAbstractButton*>(focused) || qobject_cast<QLineEdit*>(focused) ||
        qobject_cast<QAbstractSlider*>(focused) || qobject_cast<QComboBox*>(focused) ||
        qobject_cast<QAbstractSpinBox*>(focused) || qobject_cast<QTabBar*>(focused) ||
        focused->property("focusRing").toBool()) {
        return focused;
    }
    return nullptr;
}

void installFocusRing(const QColor& color) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) return;
    // The application owns the tracker, so the QPointer turns null when the application is
    // destroyed, and a later one would get a new tracker.
    static QPointer<FocusRingTracker> tracker;
    if (!tracker) {
        tracker = new FocusRingTracker(*application);
        // A control that has the focus already gets its ring at once.
        tracker->follow(QApplication::focusWidget());
    }
    // On the first call this replaces the unset colour follow() has just placed the ring with;
    // later calls only recolour and place it again.
    tracker->setColor(color);
}

}  // namespace orrindel
