#pragma once

#include <app/ui/Palette.hpp>

#include <QDir>
#include <QImage>
#include <QString>

#ifndef ORRINDEL_SCREENSHOT_DIR
#error "ORRINDEL_SCREENSHOT_DIR must name the folder for the screenshots"
#endif

namespace orrindel::test {

// Whether every pixel of image has one colour: a blank screen.
inline bool singleColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

// Where the screenshot called name in theme goes: <name>-<theme>.png in the
// screenshot folder, which is made when missing.
inline QString screenshotPath(const QString& name, ThemeID theme) {
    const QString folder = QStringLiteral(ORRINDEL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return QStringLiteral("%1/%2-%3.png").arg(folder, name, rawValue(theme));
}

}  // namespace orrindel::test
