/*
 * Turns a Palette into the look of the whole application, through a QPalette for what Qt draws
 * from colour roles and a style sheet for widgets picked out by object name or dynamic property.
 * applyApplicationTheme puts both on the QApplication, so one call restyles what is already on
 * screen. The sheet is a template with named placeholders, which themeStyleSheet fills with
 * colours written by cssColor. Since Qt does not look at property selectors again when a property
 * changes, setStyleProperty exists for changes made after a widget has been styled.
 */
#include <app/shell/ThemeStyle.hpp>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace orrindel {

// The opacity argument alone decides the form, and an alpha held by the colour itself is ignored.
// #336699 at 1.0 gives "#336699", and at 0.12 it gives "rgba(51, 102, 153, 0.12)".
QString cssColor(const QColor& color, qreal opacity) {
    if (opacity >= 1.0) return color.name(QColor::HexRgb);
    // QString::number writes a decimal point in any locale. A decimal comma would read as one more
    // argument of rgba().
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(opacity, 'f', 2));
}

namespace {

// Readable text on an accent-filled button, whatever the theme's accent.
QColor textOn(const QColor& fill) { return fill.lightnessF() > 0.6 ? QColor(0x1A, 0x1C, 0x22) : QColor(Qt::white); }

// Fills the roles in two passes: first one colour for all three groups, then the fainter text for
// the disabled group.
QPalette qtPalette(const Palette& p) {
    QPalette q;
    // Disabled is set here as well, so a role with no override below looks the same in a disabled
    // widget.
    const auto both = [&q](QPalette::ColorRole role, const QColor& color) {
        q.setColor(QPalette::Active, role, color);
        q.setColor(QPalette::Inactive, role, color);
        q.setColor(QPalette::Disabled, role, color);
    };
    both(QPalette::Window, p.windowBackground);
    both(QPalette::WindowText, p.textPrimary);
    both(QPalette::Base, p.fieldBackground);
    both(QPalette::AlternateBase, p.raisedSurface);
    both(QPalette::Text, p.textPrimary);
    both(QPalette::Button, p.raisedSurface);
    both(QPalette::ButtonText, p.textPrimary);
    both(QPalette::BrightText, p.dangerText);
    both(QPalette::Highlight, p.selectionBackground);
    both(QPalette::HighlightedText, p.selectionText);
    both(QPalette::PlaceholderText, p.textFaint);
    both(QPalette::ToolTipBase, p.raisedSurface);
    both(QPalette::ToolTipText, p.textPrimary);
    both(QPalette::Link, p.accentLight);
    // The bevel roles take border colours rather than shades worked out from the button colour, so
    // edges that a style draws from them match the borders in the style sheet.
    both(QPalette::Light, p.borderStrong);
    both(QPalette::Midlight, p.borderStrong);
    both(QPalette::Mid, p.borderSubtle);
    both(QPalette::Dark, p.borderSubtle);
    both(QPalette::Shadow, p.isDark ? QColor(Qt::black) : p.borderStrong);
    // These must follow the calls above, which write the primary text colour into the disabled
    // group too.
    q.setColor(QPalette::Disabled, QPalette::WindowText, p.textFaint);
    q.setColor(QPalette::Disabled, QPalette::Text, p.textFaint);
    q.setColor(QPalette::Disabled, QPalette::ButtonText, p.textFaint);
    return q;
}

}  // namespace

// Replaces each placeholder by plain text substitution. The inserted values hold no percent sign,
// so a later replacement cannot hit an earlier result. A new placeholder in the template needs an
// entry in the table, or it stays in the sheet as literal text that is no valid colour.
QString themeStyleSheet(const Palette& p) {
    const QString sheet = QStringLiteral(R"(
QWidget#screen, QWidget#aboutView { background: %windowBackground; }
QDialog[sheetForm="true"] { background: %raisedSurface; }
QLabel { color: %textPrimary; }
QLabel[tone="primary"] { color: %textPrimary; }
QLabel[tone="secondary"] { color: %textSecondary; }
QLabel[tone="muted"] { color: %textMuted; }
QLabel[tone="faint"] { color: %textFaint; }
QLabel[tone="danger"] { color: %dangerText; }
*[textStyle="title2"] { font-size: 22px; font-weight: 600; }
*[textStyle="title3"] { font-size: 19px; font-weight: 600; }
*[textStyle="callout"] { font-size: 14px; }
*[textStyle="footnote"] { font-size: 12px; }
*[textStyle="caption"] { font-size: 11px; }
QFrame#fieldFrame { background: %fieldBackground; border: 1px solid %borderStrong; border-radius: 8px; }
QFrame#fieldFrame[outline="danger"] { border-color: %dangerText; }
QLineEdit#revealableInput { background: transparent; border: none; color: %textPrimary;
  selection-background-color: %selectionBackground; selection-color: %selectionText; }
QToolButton#eyeButton { background: transparent; border: none; }
QPushButton[buttonStyle="prominent"] { background: %accent; color: %onAccent; border: none; border-radius: 6px; padding: 8px 12px; }
QPushButton[buttonStyle="prominent"]:hover { background: %accentHover; }
QPushButton[buttonStyle="prominent"]:disabled { background: %borderSubtle; color: %textFaint; }
QPushButton[buttonStyle="bordered"] { background: %accentTint; color: %textPrimary; border: 1px solid %accent; border-radius: 6px; padding: 8px 12px; }
QPushButton[buttonStyle="bordered"]:disabled { background: transparent; color: %textFaint; border-color: %borderSubtle; }
QPushButton[buttonStyle="link"] { background: transparent; border: none; color: %textMuted; font-size: 14px; padding: 2px; }
QPushButton[buttonStyle="link"]:hover { color: %textSecondary; }
QPushButton#fingerprintTile { background: %accentTile; border: 1px solid %accentEdge; border-radius: 14px; padding: 22px 0px; }
QCheckBox { color: %textSecondary; }
QCheckBox:disabled { color: %textFaint; }
QFrame#aboutDivider { background: %borderSubtle; border: none; max-height: 1px; min-height: 1px; }
)");
    QString out = sheet;
    // The order of this table is the order of replacement. Were %accent handled first, with
    // #3366CC, "%accentHover" would turn into "#3366ccHover" and its rule would be lost. Tint,
    // tile and edge are the accent at 12, 18 and 55 percent, so the surface below shows through
    // them.
    const std::pair<const char*, QString> values[] = {
        {"%windowBackground", cssColor(p.windowBackground)},
        {"%terminalBackground", cssColor(p.terminalBackground)},
        {"%raisedSurface", cssColor(p.raisedSurface)},
        {"%textPrimary", cssColor(p.textPrimary)},
        {"%textSecondary", cssColor(p.textSecondary)},
        {"%textMuted", cssColor(p.textMuted)},
        {"%textFaint", cssColor(p.textFaint)},
        {"%dangerText", cssColor(p.dangerText)},
        {"%fieldBackground", cssColor(p.fieldBackground)},
        {"%borderStrong", cssColor(p.borderStrong)},
        {"%borderSubtle", cssColor(p.borderSubtle)},
        {"%selectionBackground", cssColor(p.selectionBackground)},
        {"%selectionText", cssColor(p.selectionText)},
        {"%accentHover", cssColor(p.accentHover)},
        {"%accentTint", cssColor(p.accent, 0.12)},
        {"%accentTile", cssColor(p.accent, 0.18)},
        {"%accentEdge", cssColor(p.accent, 0.55)},
        {"%onAccent", cssColor(textOn(p.accent))},
        {"%accent", cssColor(p.accent)},
    };
    // Longer names first where one is a prefix of another (accentHover before accent).
    for (const auto& [name, value] : values) out.replace(QLatin1String(name), value);
    return out;
}

// Does nothing without a QApplication, for instance under a plain QCoreApplication, which has no
// widgets to style.
void applyApplicationTheme(const Palette& palette) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        // setStyle takes ownership of the new style. If the factory returns null, the current
        // style stays and the colours below are still applied.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    }
    QApplication::setPalette(qtPalette(palette));
    app->setStyleSheet(themeStyleSheet(palette));
}

// An equal value returns early, which spares callers that set the same state repeatedly a needless
// restyle.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    // Taking the widget out of its style and back in makes the sheet's selectors match against the
    // new value. Without this pair, a frame whose outline becomes "danger" would keep its old
    // border.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace orrindel
