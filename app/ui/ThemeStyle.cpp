/*
 * Turns a Palette into what the whole application is drawn with: a Fusion-based style, a QPalette,
 * a style sheet and the colour of the focus ring. applyApplicationTheme pushes all four on each
 * call and keeps one style object between calls. The style sheet picks widgets by object name and
 * by dynamic property, so a property changed on a widget already shown goes through
 * setStyleProperty to take effect. The colour helpers pick variants by measured contrast or by
 * lightness.
 */
#include <app/ui/ThemeStyle.hpp>

#include <app/ui/FocusRing.hpp>

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

namespace orrindel {

// At full opacity the result is #rrggbb, below it rgba() with two decimals: pure red at 0.12 gives
// rgba(255, 0, 0, 0.12). The colour's own alpha is dropped in both forms.
QString cssColor(const QColor& color, qreal opacity) {
    if (opacity >= 1.0) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(opacity, 'f', 2));
}

// The WCAG contrast ratio, the same whichever colour comes first. Equal colours give 1; black and
// white give (1 + 0.05) / (0 + 0.05) = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& color) {
        const auto linear = [](double channel) {
            // Undoes the sRGB transfer curve, because the channel weights below hold for linear
            // light only. They add up to 1, so luminance stays within 0 and 1.
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// What lines and controls need to stand out from their background.
constexpr double controlContrast = 3.0;

// Readable text on an accent-filled button, whatever the theme's accent.
QColor textOn(const QColor& fill) { return fill.lightnessF() > 0.6 ? QColor(0x1A, 0x1C, 0x22) : QColor(Qt::white); }

// Fusion, with the checkbox drawn in the palette's colours (Fusion derives
// its outline from the window colour, which vanishes on dark themes) and no
// focus rectangle where the focus ring already shows the focus.
class ThemedStyle final : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    ThemedStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Keeps a copy for later painting and triggers no repaint itself.
    void setPalette(const Palette& palette) { palette_ = palette; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Without a widget there is no ring to ask about, so the base style still draws its
        // rectangle.
        if (element == PE_FrameFocusRect && widget && focusRingTarget(const_cast<QWidget*>(widget))) return;
        if (element == PE_IndicatorCheckBox) {
            drawCheckBox(*option, *painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    // A checked or partly checked box is filled and its edge takes the fill's colour; an empty one
    // depends on its outline to be seen. Disabled boxes use the border and faint text colours
    // instead. If both state flags were set, the tick would win, as it is tested first.
    void drawCheckBox(const QStyleOption& option, QPainter& painter) const {
        const bool enabled = option.state & State_Enabled;
        const bool checked = option.state & State_On;
        const bool partly = option.state & State_NoChange;
        const QColor fill = checked || partly ? (enabled ? palette_.accent : palette_.borderSubtle)
                                              : palette_.fieldBackground;
        const QColor edge = checked || partly ? fill : (enabled ? checkBoxOutline(palette_) : palette_.borderStrong);
        // The painter is the caller's: its pen, brush and render hint have to be put back after
        // the box is drawn.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide reaches half a pixel to each side of its path. The inset keeps the outline
        // inside the given rectangle and on whole pixels: a rectangle 16 wide gives a path from
        // 0.5 to 15.5, which paints 0 to 16.
        const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(edge, 1.0));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 3, 3);
        QPen mark(enabled ? textOn(palette_.accent) : palette_.textFaint, 1.6, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin);
        painter.setPen(mark);
        painter.setBrush(Qt::NoBrush);
        if (checked) {
            QPainterPath tick;
            // The points are shares of the box, so the tick scales with it while the pen stays 1.6
            // wide. In a box 15 on a side it starts 3.9 in and 7.8 down, dips to 10.5 and rises to
            // 4.8.
            tick.moveTo(box.left() + box.width() * 0.26, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
            tick.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.32);
            painter.drawPath(tick);
        } else if (partly) {
            painter.drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                             QPointF(box.right() - box.width() * 0.28, box.center().y()));
        }
        painter.restore();
    }

    Palette palette_;
};

QPalette qtPalette(const Palette& p) {
    QPalette q;
    // Fills all three colour groups, Disabled included, so a role reads the same in active,
    // inactive and disabled widgets unless it is overridden afterwards.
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
    both(QPalette::Light, p.borderStrong);
    both(QPalette::Midlight, p.borderStrong);
    both(QPalette::Mid, p.borderSubtle);
    both(QPalette::Dark, p.borderSubtle);
    both(QPalette::Shadow, p.isDark ? QColor(Qt::black) : p.borderStrong);
    // These have to follow the calls above, which set the same roles to the primary text colour in
    // the Disabled group too.
    q.setColor(QPalette::Disabled, QPalette::WindowText, p.textFaint);
    q.setColor(QPalette::Disabled, QPalette::Text, p.textFaint);
    q.setColor(QPalette::Disabled, QPalette::ButtonText, p.textFaint);
    return q;
}

}  // namespace

// The accent is kept from a ratio of exactly 3.0 upwards; at 2.9 against the window background the
// lighter accent takes its place.
QColor readableAccent(const Palette& palette) {
    return contrastRatio(palette.accent, palette.windowBackground) >= controlContrast ? palette.accent
                                                                                     : palette.accentLight;
}

QColor checkBoxOutline(const Palette& palette) { return palette.textMuted; }

// The template's %name marks are filled in by plain text replacement, so each one needs a row in
// the table below; a mark without a row would stay in the sheet as it is and spoil its rule.
QString themeStyleSheet(const Palette& p) {
    const QString sheet = QStringLiteral(R"(
QWidget#screen, QWidget#aboutView { background: %windowBackground; }
QDialog[sheetForm="true"] { background: %raisedSurface; }
QDialog[sheetForm="true"][surface="window"] { background: %windowBackground; }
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
*[textStyle="caption"] { font-size: %captionSize; }
*[textStyle="caption2"] { font-size: %caption2Size; }
*[textStyle="monospacedCaption"] { font-size: %captionSize; font-family: "%monospacedFamily"; }
QFrame#fieldFrame { background: %fieldBackground; border: 1px solid %borderStrong; border-radius: 8px; }
QFrame#fieldFrame[outline="danger"] { border-color: %dangerText; }
QLineEdit#revealableInput { background: transparent; border: none; color: %textPrimary;
  selection-background-color: %selectionBackground; selection-color: %selectionText; }
QFrame#fieldFrame QLineEdit { background: transparent; border: none; color: %textPrimary;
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
QPushButton[buttonStyle="weblink"] { background: transparent; border: none; color: %readableAccent; padding: 2px; }
QPushButton[role="destructive"] { color: %dangerText; }
QPushButton[role="destructive"]:disabled { color: %textFaint; }
QCheckBox { color: %textPrimary; }
QCheckBox[tone="secondary"] { color: %textSecondary; }
QCheckBox:disabled { color: %textFaint; }
QFrame#aboutDivider { background: %borderSubtle; border: none; max-height: 1px; min-height: 1px; }
)");
    QString out = sheet;
    // The tint, tile and edge are the one accent at three opacities, so they follow it from theme
    // to theme. Were %accent replaced before %accentHover, the latter would end up as a colour
    // with "Hover" stuck to it.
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
        {"%readableAccent", cssColor(readableAccent(p))},
        {"%accentTint", cssColor(p.accent, 0.12)},
        {"%accentTile", cssColor(p.accent, 0.18)},
        {"%accentEdge", cssColor(p.accent, 0.55)},
        {"%onAccent", cssColor(textOn(p.accent))},
        {"%accent", cssColor(p.accent)},
        {"%captionSize", QStringLiteral("%1px").arg(captionPixelSize)},
        {"%caption2Size", QStringLiteral("%1px").arg(caption2PixelSize)},
        {"%monospacedFamily", monospacedCaptionFont().family()},
    };
    // Longer names first where one is a prefix of another (accentHover before accent).
    for (const auto& [name, value] : values) out.replace(QLatin1String(name), value);
    return out;
}

void applyApplicationTheme(const Palette& palette) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null both before an application exists and under a plain QCoreApplication,
    // where there is nothing to style.
    if (!app) return;
    // The application owns its style and deletes it when another replaces it.
    static QPointer<ThemedStyle> style;
    // The QPointer turns null once the style is deleted, so the next call makes a new one instead
    // of using a dangling pointer. Otherwise later themes only change the colours of the style in
    // place.
    if (!style) {
        style = new ThemedStyle;
        QApplication::setStyle(style);
    }
    // The style gets its colours before the calls below make widgets restyle and repaint, so
    // checkboxes drawn on their account already show the new theme.
    style->setPalette(palette);
    QApplication::setPalette(qtPalette(palette));
    app->setStyleSheet(themeStyleSheet(palette));
    // The ring takes the accent measured against the window background, as the plain one may be
    // too close to it to be seen.
    installFocusRing(readableAccent(palette));
}

namespace {

// Works on its own copy of the font, so the application's or system's font keeps its size.
QFont sized(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

// Derived from the application font at the time of the call; a font kept by the caller does not
// follow a later change.
QFont captionFont() { return sized(QApplication::font(), captionPixelSize); }

QFont caption2Font() { return sized(QApplication::font(), caption2PixelSize); }

// The style sheet takes its monospaced family from here and its size from the same constant, so
// text drawn with this font matches labels styled as monospacedCaption.
QFont monospacedCaptionFont() {
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), captionPixelSize);
}

// Sets a property that the style sheet selects on, such as outline on a field's frame. An equal
// value returns early, which spares the widget a needless restyling.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    // Qt does not match property selectors again when a property changes. Unpolishing drops the
    // styling of the old value, and polishing applies the rules that fit the new one.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace orrindel
