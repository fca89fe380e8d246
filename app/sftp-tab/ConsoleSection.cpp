/*
 * Renders a console log as a list that scrolls itself to the newest line, and a network symbol
 * that pulses while shown. The console is the list's model. Its insert, remove and reset signals
 * lead to refresh(), which picks the placeholder or the list, and an insert also starts the timer
 * that ends in follow(). LineDelegate measures and paints the rows. Colours come from the theme's
 * current palette, so a theme change needs a new style sheet and a repaint, with no change to the
 * model.
 */
#include <app/sftp-tab/ConsoleSection.hpp>

#include <app/platform/Icons.hpp>
#include <app/ui/ThemeManager.hpp>

#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStyledItemDelegate>

namespace orrindel {

namespace {

constexpr int timeWidth = 58;

// One line: the time in a fixed column, the text wrapped beside it.
class LineDelegate final : public QStyledItemDelegate {
public:
    LineDelegate(ThemeManager& theme, QObject* parent) : QStyledItemDelegate(parent), theme_(theme) {}

    // Leaves 8 + 58 + 8 = 74 pixels on the left for the time column and its margins, and 8 on the
    // right: a row 300 wide gives 218 for text. Both sizeHint() and paint() use it, so the
    // measured wrapping fits the painted one.
    static QRect textRect(const QRect& row) { return row.adjusted(8 + timeWidth + 8, 1, -8, -1); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(option.font);
        // Keeps the wrap width positive while the view is very narrow; below a row width of 122
        // the floor of 40 applies.
        const int width = std::max(40, textRect(option.rect).width());
        // The wrap flags and font must match those in paint(), or the row height would not fit the
        // drawn lines. The large height just leaves the text room to grow.
        const QRect bound = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWrapAnywhere | Qt::TextWordWrap,
                                                 index.data().toString());
        // The 2 extra pixels are the 1 pixel that textRect() takes off at the top and at the
        // bottom.
        return {option.rect.width(), bound.height() + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Palette& palette = theme_.palette();
        painter->save();
        painter->fillRect(option.rect, palette.terminalBackground);
        painter->setFont(option.font);
        const QRect row = option.rect.adjusted(8, 1, -8, -1);
        painter->setPen(palette.textFaint);
        painter->drawText(QRect(row.left(), row.top(), timeWidth, row.height()), Qt::AlignLeft | Qt::AlignTop,
                          index.data(SFTPConsole::TimeRole).toDateTime().toLocalTime().toString(QStringLiteral("HH:mm:ss")));
        const auto level = static_cast<SFTPConsole::Level>(index.data(SFTPConsole::LevelRole).toInt());
        painter->setPen(consoleLevelColor(level, palette));
        painter->drawText(textRect(option.rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere | Qt::TextWordWrap,
                          index.data().toString());
        painter->restore();
    }

private:
    ThemeManager& theme_;
};

}  // namespace

QColor consoleLevelColor(SFTPConsole::Level level, const Palette& palette) {
    switch (level) {
    case SFTPConsole::Level::success: return palette.connected;
    case SFTPConsole::Level::error: return palette.dangerText;
    case SFTPConsole::Level::info: break;
    }
    // Info ends here, as does a value outside the enum, which the unchecked cast in paint() could
    // pass on.
    return palette.textSecondary;
}

ConsoleSection::ConsoleSection(std::shared_ptr<SFTPConsole> console, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), console_(std::move(console)), theme_(theme) {
    setObjectName(QStringLiteral("consoleSection"));
    auto* stack = new QStackedLayout(this);
    empty_ = new QLabel(QStringLiteral("No log entries"), this);
    empty_->setAlignment(Qt::AlignCenter);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("consoleList"));
    list_->setModel(console_.get());
    // The view does not take ownership of its delegate; the list as parent deletes it.
    list_->setItemDelegate(new LineDelegate(theme_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lays the rows out again on a resize, since their heights depend on the wrap width.
    list_->setResizeMode(QListView::Adjust);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One point below the widget's font, but at least 7: 13 gives 12, 7.5 gives 7. A font sized in
    // pixels reports -1 and also ends at 7.
    mono.setPointSizeF(std::max(7.0, font().pointSizeF() - 1));
    list_->setFont(mono);
    // The order matters: refresh() selects index 0 for the placeholder and 1 for the list.
    stack->addWidget(empty_);
    stack->addWidget(list_);

    followTimer_.setSingleShot(true);
    followTimer_.setInterval(followDelayMs);
    connect(&followTimer_, &QTimer::timeout, this, &ConsoleSection::follow);
    // Each append inserts a row, also at the limit: a new line restarts the
    // wait, so a burst scrolls once.
    connect(console_.get(), &QAbstractItemModel::rowsInserted, this, [this] {
        followTimer_.start();
        refresh();
    });
    connect(console_.get(), &QAbstractItemModel::rowsRemoved, this, &ConsoleSection::refresh);
    connect(console_.get(), &QAbstractItemModel::modelReset, this, &ConsoleSection::refresh);
    connect(&theme_, &ThemeManager::currentChanged, this, &ConsoleSection::applyLook);
    // Comes last because it runs refresh(), which needs the layout, both pages and the list.
    applyLook();
}

void ConsoleSection::applyLook() {
    const Palette& palette = theme_.palette();
    setStyleSheet(QStringLiteral("QListView#consoleList, QLabel { background: %1; border: none; } QLabel { color: %2; }")
                      .arg(palette.terminalBackground.name(), palette.textFaint.name()));
    refresh();
}

void ConsoleSection::refresh() {
    static_cast<QStackedLayout*>(layout())->setCurrentIndex(console_->lines().empty() ? 0 : 1);
    list_->viewport()->update();
}

void ConsoleSection::follow() {
    const auto& lines = console_->lines();
    // The console may have been emptied while the timer ran, and back() needs at least one line.
    if (lines.empty()) return;
    list_->scrollTo(console_->index(static_cast<int>(lines.size()) - 1), QAbstractItemView::PositionAtBottom);
    emit followed(lines.back().id);
}

PulsingNetworkIcon::PulsingNetworkIcon(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), pulse_(new QPropertyAnimation(this, "opacity", this)) {
    // Up over 0.9 s and down again, for as long as it is shown.
    pulse_->setStartValue(0.4);
    // Start and end are equal, so the loop repeats without a jump. The easing spans the whole 1800
    // ms, not each half: at 450 ms it yields 0.125, a quarter of the way to this key, so the
    // opacity is 0.4 + 0.25 * 0.6 = 0.55.
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.4);
    pulse_->setDuration(1800);
    pulse_->setEasingCurve(QEasingCurve::InOutQuad);
    pulse_->setLoopCount(-1);
}

void PulsingNetworkIcon::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void PulsingNetworkIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    const QPixmap symbol = symbolPixmap(QStringLiteral("network"), 26, theme_.palette().accentLight, devicePixelRatioF());
    // Centres the symbol in logical pixels: a width of 40 gives an offset of 7.
    painter.drawPixmap((width() - 26) / 2, (height() - 26) / 2, symbol);
}

void PulsingNetworkIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Makes the first frame start faint instead of at the opacity left over when the icon was last
    // hidden.
    opacity_ = 0.4;
    pulse_->start();
}

void PulsingNetworkIcon::hideEvent(QHideEvent* event) {
    // The loop has no end of its own, so without this it would keep running for a hidden icon.
    pulse_->stop();
    QWidget::hideEvent(event);
}

}  // namespace orrindel
