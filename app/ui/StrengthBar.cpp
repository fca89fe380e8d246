/*
 * Draws a horizontal meter: setScore keeps a score clamped to 0..1 with its two colours and asks
 * for a repaint, and paintEvent lays the fill over the track.
 */
#include <app/ui/StrengthBar.hpp>

#include <QPainter>

#include <algorithm>

namespace orrindel {

StrengthBar::StrengthBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StrengthBar::setScore(double score, const QColor& fill, const QColor& track) {
    score_ = std::clamp(score, 0.0, 1.0);
    fill_ = fill;
    track_ = track;
    update();
}

void StrengthBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    painter.setBrush(track_);
    painter.drawRoundedRect(track, radius, radius);
    const QRectF fill(track.left(), track.top(), track.width() * score_, track.height());
    if (fill.width() <= 0) return;
    painter.setBrush(fill_);
    // A fill narrower than the bar's height gets a smaller horizontal radius: 4 wide takes 2
    // instead of 3.
    painter.drawRoundedRect(fill, std::min(radius, fill.width() / 2), radius);
}

}  // namespace orrindel
