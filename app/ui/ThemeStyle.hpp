#pragma once

#include <app/ui/Palette.hpp>

#include <QFont>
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
// caption, caption2, monospacedCaption), "buttonStyle" (prominent, bordered, link, weblink), "role"
// (destructive) and "outline" (danger).
QString themeStyleSheet(const Palette& palette);

// The palette on the whole application: the Fusion style with checkboxes
// drawn in the palette's colours, a matching QPalette (light or dark after
// isDark), the style sheet and the focus ring.
void applyApplicationTheme(const Palette& palette);

// The caption text styles as fonts, for text a widget draws itself: the
// application's font (or a fixed-pitch one) at the style's size, the same
// sizes the style sheet gives the "textStyle" property.
inline constexpr int captionPixelSize = 11;
inline constexpr int caption2PixelSize = 10;
QFont captionFont();
QFont caption2Font();
QFont monospacedCaptionFont();

// Sets a property the style sheet selects on and re-polishes the widget.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

}  // namespace orrindel
