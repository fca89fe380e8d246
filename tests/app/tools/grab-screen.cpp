// grab-screen: a picture of the X display, or of one window, with two
// measures of it, for end-to-end runs of the application.
//
//   grab-screen [--window ID] [--region X Y W H] [--compare OTHER.png] OUT.png
//
// Saves the picture — the whole screen, or the window with that X id (as
// `xdotool search` prints it), cut to the region when one is given (in the
// window's coordinates) — as OUT.png and prints:
//   busy=F      the share of its pixels that differ from its most common
//               colour: 0 for a blank area, a few hundredths for a few lines
//               of text on a plain background;
//   changed=F   with --compare: the share of pixels that differ from
//               OTHER.png (1 when the sizes differ);
//   changed_box=X,Y,W,H  with --compare and pictures of one size: the
//               smallest rectangle holding every pixel that differs (all 0
//               when none does).
// Needs a display (DISPLAY). Exit status 1, with a message, when it cannot
// grab or save.

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace {

double busyShare(const QImage& image) {
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    }
    qint64 most = 0;
    for (qint64 count : counts) most = std::max(most, count);
    const qint64 all = qint64(image.width()) * image.height();
    return all == 0 ? 0.0 : double(all - most) / double(all);
}

double changedShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    }
    const qint64 all = qint64(a.width()) * a.height();
    return all == 0 ? 0.0 : double(changed) / double(all);
}

QRect changedBox(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int usage(const char* why) {
    std::fprintf(stderr, "grab-screen: %s\n", why);
    std::fprintf(stderr, "usage: grab-screen [--window ID] [--region X Y W H] [--compare OTHER.png] OUT.png\n");
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QStringList args = QGuiApplication::arguments();

    WId window = 0;
    int x = 0, y = 0, w = -1, h = -1;
    std::optional<QString> compare;
    std::optional<QString> out;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        bool ok = true;
        if (arg == QLatin1String("--window") && i + 1 < args.size()) {
            window = static_cast<WId>(args[++i].toULongLong(&ok, 0));
        } else if (arg == QLatin1String("--region") && i + 4 < args.size()) {
            bool each[4];
            x = args[++i].toInt(&each[0]);
            y = args[++i].toInt(&each[1]);
            w = args[++i].toInt(&each[2]);
            h = args[++i].toInt(&each[3]);
            ok = each[0] && each[1] && each[2] && each[3] && w > 0 && h > 0;
        } else if (arg == QLatin1String("--compare") && i + 1 < args.size()) {
            compare = args[++i];
        } else if (!arg.startsWith(QLatin1String("--")) && !out) {
            out = arg;
        } else {
            return usage(("unexpected argument " + arg.toStdString()).c_str());
        }
        if (!ok) return usage(("bad value after " + arg.toStdString()).c_str());
    }
    if (!out) return usage("no output file");

    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return usage("no screen");
    const QImage image = screen->grabWindow(window, x, y, w, h).toImage();
    if (image.isNull()) return usage("nothing was grabbed (is the window id right?)");
    if (!image.save(*out)) return usage(("cannot write " + out->toStdString()).c_str());

    std::printf("busy=%.4f\n", busyShare(image));
    if (compare) {
        const QImage other(*compare);
        std::printf("changed=%.4f\n", changedShare(image, other));
        if (image.size() == other.size()) {
            const QRect box = changedBox(image, other);
            std::printf("changed_box=%d,%d,%d,%d\n", box.x(), box.y(), box.width(), box.height());
        }
    }
    return 0;
}
