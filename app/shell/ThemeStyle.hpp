#pragma once

#include <app/shell/Palette.hpp>

#include <QString>
#include <QVariant>

class QWidget;

namespace orrindel {

// "#rrggbb", or "rgba(…)" below full opacity, for style sheets.
QString cssColor(const QColor& color, qreal opacity = 1.0);

// WCAG contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// The accent for lines and text drawn straight on the window background
// (focus rings, links): the accent itself, or its light variant where the
// accent stands out too little from that background.
QColor readableAccent(const Palette& palette);

// The outline of an unchecked checkbox: clearly visible on the background.
QColor checkBoxOutline(const Palette& palette);

// The style sheet that paints the application's widgets with a palette. Widgets
// opt in by object name and by the properties "tone" (primary, secondary,
// muted, faint, danger), "textStyle" (title2, title3, callout, footnote,
// caption), "buttonStyle" (prominent, bordered, link, weblink), "role"
// (destructive) and "outline" (danger).
QString themeStyleSheet(const Palette& palette);

// The palette on the whole application: the Fusion style with checkboxes
// drawn in the palette's colours, a matching QPalette (light or dark after
// isDark), the style sheet and the focus ring.
void applyApplicationTheme(const Palette& palette);

// Sets a property the style sheet selects on and re-polishes the widget.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

}  // namespace orrindel
