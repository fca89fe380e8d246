/*
 * Renders bundled SVG resources into pixmaps and icons. A symbol is drawn at device pixel size and
 * then recoloured through its own coverage, while the application icon keeps the colours of its
 * drawing. Resources are registered before the first lookup, which would otherwise find nothing.
 */
#include <app/platform/Icons.hpp>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The resources of a static library are registered by hand, once.
static void registerIconResources() {
    // The initialiser of a local static runs once, however often this is called. The function
    // stays outside the namespace because Q_INIT_RESOURCE does not work inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace orrindel {

namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/icons/%1.svg").arg(name); }

}  // namespace

bool hasSymbol(const QString& name) {
    registerIconResources();
    return QFile::exists(resourcePath(name));
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    if (!hasSymbol(name) || size <= 0) return {};
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) return {};
    // Rounded up so that a fractional size keeps its last pixel: size 15 at ratio 1.5 is 22.5,
    // which gives 23 pixels.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // The shapes are drawn in black; keep their coverage, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    // Set only after drawing, so that the rendering and the fill above work in raw pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString& name, int size, const QColor& color) {
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = symbolPixmap(name, size, color, ratio);
        // An unknown name yields null pixmaps, so the icon stays null too.
        if (!pixmap.isNull()) icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon applicationIcon() {
    registerIconResources();
    QSvgRenderer renderer(QStringLiteral(":/app/icon.svg"));
    QIcon icon;
    if (!renderer.isValid()) return icon;
    // Drawn here rather than by an image plugin, at the sizes desktops ask of
    // a window icon.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon symbolIcon(const QString& name, int size, const QColor& color, const QColor& disabledColor) {
    QIcon icon = symbolIcon(name, size, color);
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = symbolPixmap(name, size, disabledColor, ratio);
        if (!pixmap.isNull()) icon.addPixmap(pixmap, QIcon::Disabled);
    }
    return icon;
}

}  // namespace orrindel
