/*
 * Draws the parts of the rule list and turns clicks, double clicks and menu choices into calls of
 * the ForwardingRowActions callbacks. The widgets hold no truth of their own: a MiniSwitch asks
 * through onRequest, the row passes the request on with its copy of the rule, and the switch moves
 * only when setRule brings the new state back. Headers and rows take further updates through
 * setConnected and setCounters. A ForwardingRuleGroup stacks the rows and paints the surface
 * behind them.
 */
#include <app/forwarding/ForwardingViewRows.hpp>

#include <app/forwarding/ForwardingView.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <VaultCore/ModelEnumerations.hpp>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <memory>

namespace orrindel {

namespace {

constexpr int switchWidth = 26;
constexpr int switchHeight = 15;
constexpr int knobInset = 2;
constexpr int dotSide = 7;
constexpr int headerSpacing = 6;
constexpr int rowSpacing = 10;
constexpr int rowPaddingX = 12;
constexpr int rowPaddingY = 6;

QFont monospacedCaption2Font() {
    QFont font = monospacedCaptionFont();
    font.setPixelSize(caption2PixelSize);
    return font;
}

}  // namespace

// The button is not made checkable, so on_ is its only state. A click while on_ is false sends
// true and leaves on_ as it was.
MiniSwitch::MiniSwitch(ThemeManager& theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onRequest) onRequest(!on_);
    });
    // update() has several overloads; qOverload<> selects the one without arguments.
    connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
}

// Does not call onRequest, so setting the state from loaded data cannot come back as a new
// request.
void MiniSwitch::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

QSize MiniSwitch::sizeHint() const { return {switchWidth, switchHeight}; }

void MiniSwitch::paintEvent(QPaintEvent*) {
    const Palette& palette = theme_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 26 by 15 the half-pixel inset gives a track from 0.5 to 25.5 across and 0.5 to 14.5 down:
    // 25 wide, 14 high, with end radius 7.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    // Off: a grey track with the knob left; on: the accent with it right.
    painter.fillPath(shape, on_ ? palette.accent : palette.textFaint);
    // The knob is 14 - 2 * 2 = 10 across. Its left edge is at 25.5 - 2 - 10 = 13.5 when on and at
    // 2.5 when off, so the margin is 2 on either side.
    const qreal knob = track.height() - 2 * knobInset;
    const qreal x = on_ ? track.right() - knobInset - knob : track.left() + knobInset;
    const QRectF knobRect(x, track.top() + knobInset, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(knobRect);
}

// Paints whatever colour the header last stored in it. It knows neither the theme nor the
// connection, so a new colour needs an update() call from outside.
class ForwardingSectionHeader::Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(dotSide, dotSide); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(rect()));
    }
};

// The dot and label are created without a parent; adding them to the layout makes them children of
// the header, which then owns them.
ForwardingSectionHeader::ForwardingSectionHeader(const HostRecord& host, bool connected, ThemeManager& theme,
                                                 QWidget* parent)
    : QWidget(parent),
      hostID_(host.id),
      theme_(theme),
      connected_(connected),
      dot_(new Dot),
      label_(styledLabel(QString::fromStdString(host.label), QStringLiteral("secondary"), QStringLiteral("callout"))) {
    label_->setStyleSheet(QStringLiteral("font-weight: 600;"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(headerSpacing);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    // dotColor reads theme_ and connected_, both set by now. The colour is stored, so a later
    // theme change reaches the dot only through setConnected or a new header.
    dot_->color = dotColor();
}

void ForwardingSectionHeader::setConnected(bool connected) {
    connected_ = connected;
    dot_->color = dotColor();
    dot_->update();
}

QColor ForwardingSectionHeader::dotColor() const {
    const Palette& palette = theme_.palette();
    return connected_ ? palette.connected : palette.idleDot;
}

// The rule is moved into rule_ first, and the initialisers after it read rule_, not the emptied
// parameter. This relies on rule_ being declared before the widgets in the class.
ForwardingRuleRow::ForwardingRuleRow(ForwardingRuleRecord rule, std::optional<TunnelCounters> counters,
                                     ForwardingRowActions actions, ThemeManager& theme, QWidget* parent)
    : ManagerPaneRow(theme, parent),
      rule_(std::move(rule)),
      actions_(std::move(actions)),
      type_(new CapsuleLabel(QString::fromUtf8(rawValue(rule_.type)).toUpper(), theme, CapsuleLabel::Look::accent)),
      endpoint_(styledLabel(forwardingEndpointText(rule_), QStringLiteral("secondary"), {})),
      counters_(new QLabel),
      switch_(new MiniSwitch(theme)),
      edit_(new SymbolButton(QStringLiteral("pencil"), QStringLiteral("Edit rule"), theme)),
      delete_(new SymbolButton(QStringLiteral("trash"), QStringLiteral("Delete rule"), theme)) {
    const Palette& palette = theme.palette();
    content()->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY);
    content()->setSpacing(rowSpacing);
    endpoint_->setFont(monospacedCaptionFont());
    // Plain text keeps the label from reading its content as markup.
    counters_->setTextFormat(Qt::PlainText);
    counters_->setFont(monospacedCaption2Font());
    // The colour is written into the stylesheet once, so the row has to be built again to follow
    // another theme.
    counters_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(palette.teal)));
    switch_->setOn(rule_.enabled);
    switch_->setAccessibleName(QStringLiteral("Enabled"));
    switch_->setAccessibleDescription(forwardingEndpointText(rule_));
    // The callbacks read rule_ at the time of the click, so they send the copy last given to
    // setRule. The switch is a child of the row, so capturing this is sound while it lives. An
    // empty callback is skipped.
    switch_->onRequest = [this](bool enabled) {
        if (actions_.setEnabled) actions_.setEnabled(rule_, enabled);
    };
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (actions_.edit) actions_.edit(rule_);
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (actions_.remove) actions_.remove(rule_);
    });

    content()->addWidget(type_, 0, Qt::AlignVCenter);
    content()->addWidget(endpoint_, 0, Qt::AlignVCenter);
    content()->addStretch(1);
    content()->addWidget(counters_, 0, Qt::AlignVCenter);
    content()->addWidget(switch_, 0, Qt::AlignVCenter);
    content()->addWidget(edit_, 0, Qt::AlignVCenter);
    content()->addWidget(delete_, 0, Qt::AlignVCenter);
    // Goes through the setter so that a row starting without counters has its label hidden from
    // the start.
    setCounters(counters);
}

// Refreshes the stored record and the switch. The type badge and endpoint text are set only in the
// constructor, so a change to those needs a new row.
void ForwardingRuleRow::setRule(const ForwardingRuleRecord& rule) {
    rule_ = rule;
    switch_->setOn(rule_.enabled);
}

// Without a value the label is hidden and emptied, so no old numbers are left in it.
void ForwardingRuleRow::setCounters(const std::optional<TunnelCounters>& counters) {
    counters_->setVisible(counters.has_value());
    counters_->setText(counters ? forwardingCounterText(*counters) : QString());
}

QMenu* ForwardingRuleRow::contextMenu() {
    // Without a parent, and acting on copies: the row may be rebuilt while
    // the menu is open.
    auto* menu = new QMenu;
    QAction* edit = menu->addAction(QStringLiteral("Edit\u2026"));
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    // The menu is the receiver, so the connection does not depend on the row and ends with the
    // menu.
    connect(edit, &QAction::triggered, menu, [rule = rule_, act = actions_.edit] {
        if (act) act(rule);
    });
    connect(remove, &QAction::triggered, menu, [rule = rule_, act = actions_.remove] {
        if (act) act(rule);
    });
    return menu;
}

void ForwardingRuleRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    if (actions_.edit) actions_.edit(rule_);
}

void ForwardingRuleRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // The caller owns the menu, and the unique_ptr deletes it once exec returns.
    std::unique_ptr<QMenu> menu(contextMenu());
    // From the keyboard the menu opens at the focused control.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QWidget* focus = focusWidget();
        const QWidget* anchor = focus != nullptr && isAncestorOf(focus) ? focus : this;
        // The point (0, height) is the lower left corner of the control, so the menu opens just
        // below it; without a focused child the row itself is used.
        at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    }
    // exec runs its own event loop, in which the row may be replaced. Nothing after it touches the
    // row's members.
    menu->exec(at);
}

ForwardingRuleGroup::ForwardingRuleGroup(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
}

// The layout takes the row as a child of the group, and rows_ keeps the same order for painting.
// Both must be filled together, as paintEvent works from rows_ alone.
void ForwardingRuleGroup::addRow(ForwardingRuleRow* row) {
    column_->addWidget(row);
    rows_.push_back(row);
}

void ForwardingRuleGroup::paintEvent(QPaintEvent*) { paintRowSurface(*this, rows_, theme_); }

}  // namespace orrindel
