#pragma once

class QColor;
class QWidget;

namespace orrindel {

// The control the focus ring goes around while focused has the keyboard
// focus: the field box of a field, the control itself for buttons, checkboxes,
// sliders, pickers, steppers, plain text fields and tab bars (their current
// tab), and any widget whose "focusRing" property is true (a read-only text
// the user may select); nothing for controls that show their own focus
// (lists, text areas).
QWidget* focusRingTarget(QWidget* focused);

// Shows the application's keyboard focus as a ring in color just outside the
// focused control, the same in every window and theme; it follows the control
// as it moves and hides while no window of the application is active. The
// first call installs it; later calls change the colour.
void installFocusRing(const QColor& color);

}  // namespace orrindel
