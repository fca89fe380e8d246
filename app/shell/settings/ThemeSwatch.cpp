/*
 * Paints a fixed-size rounded chip with a row of palette colours on it. The constants below feed
 * both sizeHint and paintEvent, so size and drawing change together. The palette is held by
 * reference and read at each paint, so it must outlive the widget.
 */
#include <app/shell/settings/ThemeSwatch.hpp>

#include <QPainter>
#include <QPainterPath>

namespace orrindel {

namespace {

constexpr int dot = 7;
constexpr int gap = 3;
constexpr int padX = 7;
constexpr int padY = 6;

}  // namespace

ThemeSwatch::ThemeSwatch(const Palette& palette, QWidget* parent) : QWidget(parent), palette_(palette) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ThemeSwatch::sizeHint() const {
    // 14 + 28 + 9 = 51 wide and 12 + 7 = 19 high; the 4 and 3 must match the dots array in
    // paintEvent.
    return {2 * padX + 4 * dot + 3 * gap, 2 * padY + dot};
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath chip;
    // Half a pixel inwards on each side keeps the whole one-pixel border inside the widget.
    chip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(chip, palette_.terminalBackground);
    painter.setPen(QPen(palette_.borderStrong, 1));
    painter.drawPath(chip);
    painter.setPen(Qt::NoPen);
    const QColor dots[] = {palette_.accent, palette_.connected, palette_.reconnecting, palette_.dangerText};
    // x takes 7, 17, 27 and 37; the last dot ends at 44, which leaves padX on the right.
    int x = padX;
    for (const QColor& color : dots) {
        painter.setBrush(color);
        painter.drawEllipse(QRectF(x, padY, dot, dot));
        x += dot + gap;
    }
}

}  // namespace orrindel
