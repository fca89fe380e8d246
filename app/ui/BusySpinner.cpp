/*
 * Turns an arc clockwise by 30 degrees every 60 ms, a full turn in 12 steps, with the timer
 * running only between show and hide.
 */
#include <app/ui/BusySpinner.hpp>

#include <QPainter>

namespace orrindel {

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), color_(Qt::gray) {
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(16, 16);
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arc angles counterclockwise in sixteenths of a degree, so the minus turns it
    // clockwise: angle_ 30 starts at -480.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent*) { timer_.start(); }

void BusySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace orrindel
