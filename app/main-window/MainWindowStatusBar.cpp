/*
 * Shows the model's status in a single row and keeps no copy of it beyond what the widgets
 * display. The constructor builds the row once; after that refresh rereads the whole status
 * whenever the status, the notice or the theme changes, and only visibility, text and colour vary.
 * Symbol colours are fixed when their pixmaps are drawn, so a theme change runs paintSymbols as
 * well.
 */
#include <app/main-window/MainWindowStatusBar.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/platform/Icons.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace orrindel {

namespace {

constexpr int dotSize = 7;
constexpr int symbolSize = 10;
constexpr int sideMargin = 12;
constexpr int itemSpacing = 8;

}  // namespace

// The filled circle before the terminal tab's state.
class StatusDot final : public QWidget {
public:
    StatusDot() { setFixedSize(dotSize, dotSize); }

    // update() only schedules a repaint, so setting the colour often is cheap.
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen there is no outline, and the fill alone makes up the circle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// The widgets are created without a parent. Adding them to the row's layout makes the row their
// owner, and addWidget gives the row to the bar.
MainWindowStatusBar::MainWindowStatusBar(MainWindowModel& model, ThemeManager& theme, QWidget* parent)
    : QStatusBar(parent),
      model_(model),
      theme_(theme),
      dot_(new StatusDot),
      left_(styledLabel({}, {}, QStringLiteral("caption"))),
      notice_(styledLabel({}, QStringLiteral("secondary"), QStringLiteral("caption"))),
      tunnelSymbol_(new QLabel),
      tunnels_(styledLabel({}, {}, QStringLiteral("caption"))),
      tunnelSeparator_(styledLabel(QStringLiteral("·"), QStringLiteral("faint"), QStringLiteral("caption"))),
      lockSymbol_(new QLabel),
      autoLock_(styledLabel({}, QStringLiteral("faint"), QStringLiteral("caption"))) {
    setObjectName(QStringLiteral("statusBar"));
    setSizeGripEnabled(false);
    // This is the class's own constant, which hides QWidget::height().
    setFixedHeight(height);
    left_->setObjectName(QStringLiteral("statusLeft"));
    notice_->setObjectName(QStringLiteral("statusNotice"));
    tunnels_->setObjectName(QStringLiteral("statusTunnels"));
    autoLock_->setObjectName(QStringLiteral("statusAutoLock"));

    // One row of our own across the whole bar, so the margins and spacing
    // are exactly the bar's, whatever the style adds around its items.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("statusRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    layout->setSpacing(itemSpacing);
    // The casts give the list one element type, as the dot is not a QLabel. The second loop holds
    // only labels and needs none.
    for (QWidget* item : {static_cast<QWidget*>(dot_), static_cast<QWidget*>(left_), static_cast<QWidget*>(notice_)}) {
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    // The stretch takes up the free width, which keeps the later items at the right edge.
    layout->addStretch(1);
    for (QWidget* item : {tunnelSymbol_, tunnels_, tunnelSeparator_, lockSymbol_, autoLock_}) {
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    addWidget(row, 1);

    connect(&model_, &MainWindowModel::statusChanged, this, &MainWindowStatusBar::refresh);
    connect(&model_, &MainWindowModel::noticeChanged, this, &MainWindowStatusBar::refresh);
    connect(&theme_, &ThemeManager::currentChanged, this, [this] {
        paintSymbols();
        refresh();
    });
    paintSymbols();
    refresh();
}

void MainWindowStatusBar::paintSymbols() {
    const Palette& palette = theme_.palette();
    // Read on each call, so the pixmaps are drawn for the screen the bar is on at that time.
    const qreal ratio = devicePixelRatioF();
    tunnelSymbol_->setPixmap(symbolPixmap(QStringLiteral("arrow.left.arrow.right"), symbolSize, palette.teal, ratio));
    lockSymbol_->setPixmap(symbolPixmap(QStringLiteral("lock"), symbolSize, palette.textFaint, ratio));
    tunnels_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(palette.teal)));
}

// The left text and dot colour are set even while a notice hides them, so they are current when
// the notice ends.
void MainWindowStatusBar::refresh() {
    const Palette& palette = theme_.palette();
    const StatusLeftPart part = model_.statusLeft();
    const bool noticed = model_.notice().has_value();
    // The dot needs both no notice and a state to show. With Dot::none and no notice, the text
    // stands alone in the faint tone.
    dot_->setVisible(!noticed && part.dot != StatusLeftPart::Dot::none);
    // Any state other than connected gets the idle colour; for Dot::none this has no effect, as
    // the dot is hidden.
    dot_->setColor(part.dot == StatusLeftPart::Dot::connected ? palette.connected : palette.idleDot);
    left_->setText(part.text);
    setStyleProperty(left_, "tone",
                     part.dot == StatusLeftPart::Dot::none ? QStringLiteral("faint") : QStringLiteral("muted"));
    left_->setVisible(!noticed);
    notice_->setText(model_.notice().value_or(QString()));
    notice_->setVisible(noticed);

    const std::optional<QString> tunnels = model_.tunnels();
    // The separator goes with the tunnels, or it would stand alone before the lock symbol.
    for (QWidget* item : {tunnelSymbol_, tunnels_, tunnelSeparator_}) item->setVisible(tunnels.has_value());
    tunnels_->setText(tunnels.value_or(QString()));
    autoLock_->setText(model_.autoLock());
}

}  // namespace orrindel
