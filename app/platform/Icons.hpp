#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orrindel {

// The bundled symbol set, keyed by symbol name ("lock.fill", "eye", …), drawn
// in one colour. A null pixmap for a name the set lacks.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, int size, const QColor& color);
// The same, drawn in disabledColor while its button or action is disabled.
QIcon symbolIcon(const QString& name, int size, const QColor& color, const QColor& disabledColor);
bool hasSymbol(const QString& name);

// The application's own icon, in full colour: the window icon and the about
// box's picture.
QIcon applicationIcon();

}  // namespace orrindel
