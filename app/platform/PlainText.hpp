#pragma once

#include <QString>

class QLabel;
class QMessageBox;

namespace orrindel {

// User and peer text (names, labels, addresses, server messages, file names)
// is shown as itself: never read as markup, never as a mnemonic or a
// shortcut. Every widget that shows such text goes through one of these.

// For QAction, menu and button texts: '&' doubled (else it marks a mnemonic
// and disappears) and tabs made spaces (a tab starts the shortcut column).
QString plainActionText(const QString& text);

// For tool tips, which Qt reads as rich text whenever the text looks like
// markup: the text escaped inside a paragraph that keeps its spaces and line
// breaks, so it always shows literally.
QString plainToolTip(const QString& text);

// Sets a label's text as plain text.
void setPlainText(QLabel& label, const QString& text);

// Sets an alert's main and informative texts, both as plain text (a
// QMessageBox reads its informative text as rich text on its own).
void setPlainText(QMessageBox& box, const QString& text, const QString& informativeText);

}  // namespace orrindel
