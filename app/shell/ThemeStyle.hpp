#pragma once

#include <app/shell/Palette.hpp>

#include <QString>
#include <QVariant>

class QWidget;

namespace orrindel {

// "#rrggbb", or "rgba(…)" below full opacity, for style sheets.
QString cssColor(const QColor& color, qreal opacity = 1.0);

// The style sheet that paints the application's widgets with a palette. Widgets
// opt in by object name and by the properties "tone" (primary, secondary,
// muted, faint, danger), "textStyle" (title2, title3, callout, footnote,
// caption), "buttonStyle" (prominent, bordered, link) and "outline" (danger).
QString themeStyleSheet(const Palette& palette);

// The palette on the whole application: the Fusion style, a matching
// QPalette (light or dark after isDark) and the style sheet.
void applyApplicationTheme(const Palette& palette);

// Sets a property the style sheet selects on and re-polishes the widget.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

}  // namespace orrindel
