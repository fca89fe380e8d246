/*
 * Makes text show literally in Qt widgets, by escaping the characters Qt would interpret or by
 * forcing the plain text format.
 */
#include <app/platform/PlainText.hpp>

#include <QLabel>
#include <QMessageBox>

namespace orrindel {

QString plainActionText(const QString& text) {
    QString out = text;
    // "R&D" becomes "R&&D", which Qt draws as "R&D".
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return out;
}

QString plainToolTip(const QString& text) {
    // An empty tip shows nothing; wrapped in a paragraph it would no longer be empty.
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

void setPlainText(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

void setPlainText(QMessageBox& box, const QString& text, const QString& informativeText) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informativeText);
    // The informative label is made by the call above; Qt names it.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
}

}  // namespace orrindel
