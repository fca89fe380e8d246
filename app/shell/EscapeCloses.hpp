#pragma once

class QWidget;

namespace orrindel {

// Escape closes window, as its close button does, when no control inside it
// took the key for itself (an open list, a field that answers Escape).
void closeOnEscape(QWidget& window);

}  // namespace orrindel
