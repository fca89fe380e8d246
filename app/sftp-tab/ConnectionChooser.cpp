/*
 * Lays a cover over a pane and shows one of three pages on it: a choice of local folder or host, a
 * card while connecting, or a card with the failure. Which page is shown is worked out from the
 * pane model, so actions here change the model or start a coroutine, and the model's signals lead
 * back through refresh. Keys and clicks write the same few selection fields, and updateLook turns
 * those into outlines and visibility. Keys reach the visible page through one capture per page,
 * switched on while the pane is active.
 */
#include <app/sftp-tab/ConnectionChooser.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Icons.hpp>
#include <app/sftp-panes/KeyCapture.hpp>
#include <app/sftp-panes/LocalFolderAccess.hpp>
#include <app/sftp-panes/LocalPane.hpp>
#include <app/sftp-panes/PaneAttach.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-tab/ConsoleSection.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <file-transfer/LocalFileProvider.hpp>

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace orrindel {

namespace {

constexpr int tileWidth = 160;
constexpr int tileHeight = 130;
constexpr int rowWidth = 320;

// The outline that marks the keyboard's choice: white, or on a light theme
// the primary text colour, where white would not show.
QColor choiceOutline(const Palette& palette) { return palette.isDark ? QColor(Qt::white) : palette.textPrimary; }

QFont headlineFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Draws inside the given rectangle, moved in by half the pen width because a pen is centred on its
// path. A 160 by 130 tile with a width of 2 is drawn at 1, 1 with a size of 158 by 128, so the
// line is not cut at the widget's edge. An invalid colour leaves out the fill or the line.
void strokeRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
                   qreal width) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    if (fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(inner, radius, radius);
    }
    if (stroke.isValid() && width > 0) {
        painter.setPen(QPen(stroke, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, radius, radius);
    }
}

// A rounded card on the raised surface.
class Card final : public QWidget {
public:
    Card(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The palette is fetched at each paint, so a theme change needs a repaint and no stored
        // colours. The theme manager is held by reference and must outlive the widget.
        const Palette& palette = theme_.palette();
        strokeRounded(painter, rect(), 16, palette.raisedSurface, palette.borderSubtle, 1);
    }

private:
    ThemeManager& theme_;
};

// The rounded back of the host list.
class HostListBack final : public QWidget {
public:
    HostListBack(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Palette& palette = theme_.palette();
        strokeRounded(painter, rect(), 10, palette.terminalBackground, palette.borderSubtle, 1);
    }

private:
    ThemeManager& theme_;
};

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Both arguments are taken by value, so the coroutine's frame owns them while it waits, whatever
// becomes of the caller's copies. Without a connect function the answer is empty, where calling it
// would throw.
asio::awaitable<PaneConnectAnswer> connectWith(ConnectionChooser::Connect connect, HostRecord host) {
    if (!connect) co_return std::nullopt;
    PaneConnectAnswer answer = co_await connect(std::move(host));
    co_return answer;
}

}  // namespace

// Tiles.

ChooserTile::ChooserTile(QString symbol, QString title, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), symbol_(std::move(symbol)), title_(std::move(title)) {
    setFixedSize(tileWidth, tileHeight);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(title_);
}

void ChooserTile::setSubtitle(const QString& subtitle) {
    // updateLook sets this on each key press, so an unchanged text must not cost a repaint or an
    // accessibility update.
    if (subtitle == subtitle_) return;
    subtitle_ = subtitle;
    setAccessibleDescription(subtitle);
    update();
}

// This is the tile's own flag and not the widget's enabled state. A dimmed tile still receives
// hover and clicks, and the click handler has to decide whether to act.
void ChooserTile::setTileEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    update();
}

void ChooserTile::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void ChooserTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = theme_.palette();
    painter.setOpacity(enabled_ ? 1.0 : 0.6);
    QColor stroke = palette.borderSubtle;
    qreal strokeWidth = 1;
    // The keyboard's choice wins over the pointer's, so a selected tile keeps its thick outline
    // while hovered.
    if (selected_) {
        stroke = choiceOutline(palette);
        strokeWidth = 2;
    } else if (hovered_ && enabled_) {
        stroke = palette.accent;
    }
    strokeRounded(painter, rect(), 12, palette.raisedSurface, stroke, strokeWidth);

    const QFont title = headlineFont();
    const QFont subtitle = captionFont();
    const int titleHeight = QFontMetrics(title).height();
    const int subtitleHeight = QFontMetrics(subtitle).height();
    constexpr int symbolSize = 30;
    constexpr int spacing = 10;
    // The block of symbol, title and subtitle is centred by its total height. With a title 16 high
    // and a subtitle 14 high the total is 30 + 10 + 16 + 10 + 14 = 80, and drawing starts at (130
    // - 80) / 2 = 25.
    const int total = symbolSize + spacing + titleHeight + spacing + subtitleHeight;
    int y = (height() - total) / 2;
    painter.drawPixmap((width() - symbolSize) / 2, y,
                       symbolPixmap(symbol_, symbolSize, enabled_ ? palette.accentLight : palette.textFaint,
                                    devicePixelRatioF()));
    y += symbolSize + spacing;
    painter.setFont(title);
    painter.setPen(enabled_ ? palette.textPrimary : palette.textFaint);
    painter.drawText(QRect(4, y, width() - 8, titleHeight), Qt::AlignCenter, title_);
    y += titleHeight + spacing;
    painter.setFont(subtitle);
    painter.setPen(palette.textMuted);
    const QString shown = QFontMetrics(subtitle).elidedText(subtitle_, Qt::ElideRight, width() - 12);
    painter.drawText(QRect(6, y, width() - 12, subtitleHeight), Qt::AlignCenter, shown);
}

void ChooserTile::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    if (onHover_) onHover_(true);
    update();
}

void ChooserTile::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    if (onHover_) onHover_(false);
    update();
}

void ChooserTile::mouseReleaseEvent(QMouseEvent* event) {
    QPainterPath shape;
    // Tested against the rounded shape that is drawn. A release at 1, 1 is more than 12 away from
    // the corner's centre at 12, 12, so it misses. Dragging out before letting go also cancels the
    // click.
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    if (event->button() == Qt::LeftButton && shape.contains(event->position()) && onClick_) onClick_();
}

// Host rows.

ChooserHostRow::ChooserHostRow(QString label, QString address, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), label_(std::move(label)), address_(std::move(address)) {
    QFont body;
    body.setPixelSize(13);
    const int height = 6 + QFontMetrics(body).height() + 2 + QFontMetrics(captionFont()).height() + 6;
    setFixedSize(rowWidth, height);
    setAccessibleName(label_);
    setAccessibleDescription(address_);
}

void ChooserHostRow::setLook(bool filled, bool outlined) {
    if (filled == filled_ && outlined == outlined_) return;
    filled_ = filled;
    outlined_ = outlined;
    update();
}

void ChooserHostRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = theme_.palette();
    // A row that is not filled passes an invalid colour and one without outline a width of 0, and
    // strokeRounded then skips that part.
    strokeRounded(painter, rect(), 8, filled_ ? palette.raisedSurface : QColor(),
                  outlined_ ? choiceOutline(palette) : QColor(), outlined_ ? 2 : 0);
    QFont body;
    body.setPixelSize(13);
    body.setWeight(QFont::DemiBold);
    const QFont caption = captionFont();
    const int bodyHeight = QFontMetrics(body).height();
    const int textWidth = width() - 24;
    painter.setFont(body);
    painter.setPen(palette.textPrimary);
    painter.drawText(QRect(12, 6, textWidth, bodyHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(body).elidedText(label_, Qt::ElideRight, textWidth));
    painter.setFont(caption);
    painter.setPen(palette.textMuted);
    painter.drawText(QRect(12, 6 + bodyHeight + 2, textWidth, QFontMetrics(caption).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(caption).elidedText(address_, Qt::ElideRight, textWidth));
}

void ChooserHostRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
}

// The overlay.

ConnectionChooser::ConnectionChooser(Inputs inputs, SFTPTab& tab, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), tab_(&tab), theme_(theme) {
    setObjectName(QStringLiteral("connectionChooser"));
    pages_ = new QStackedLayout(this);

    // The chooser.
    chooserPage_ = new QWidget(this);
    chooserPage_->setObjectName(QStringLiteral("chooserKeys"));
    chooserPage_->setFocusPolicy(Qt::StrongFocus);
    chooserPage_->setAccessibleName(QStringLiteral("Connection chooser"));
    auto* stack = new QVBoxLayout(chooserPage_);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(12);
    stack->addStretch(1);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    tiles->addStretch(1);
    localTile_ = new ChooserTile(QStringLiteral("internaldrive"), QStringLiteral("Local Folder"), theme, chooserPage_);
    localTile_->setSubtitle(filesOnThisComputer);
    remoteTile_ = new ChooserTile(QStringLiteral("network"), QStringLiteral("Remote"), theme, chooserPage_);
    tiles->addWidget(localTile_);
    tiles->addWidget(remoteTile_);
    tiles->addStretch(1);
    stack->addLayout(tiles);

    hostScroll_ = new QScrollArea(chooserPage_);
    hostScroll_->setObjectName(QStringLiteral("chooserHostList"));
    hostScroll_->setFrameShape(QFrame::NoFrame);
    // The list and the folder link below refuse the focus, so keys stay with the chooser page,
    // whose handler moves the selection through them.
    hostScroll_->setFocusPolicy(Qt::NoFocus);
    hostScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hostScroll_->setWidgetResizable(true);
    // Together with the maximum height set further down, the list can shrink and scroll in a low
    // pane but does not grow past its rows.
    hostScroll_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    auto* back = new HostListBack(theme, hostScroll_);
    auto* rows = new QVBoxLayout(back);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(2);
    // Rows are made once, in the order of the hosts, so an index means the same in rows_, in
    // sshHosts and in hostSel_. Changing the list of hosts later would break that.
    for (int i = 0; i < static_cast<int>(in_.sshHosts.size()); ++i) {
        const HostRecord& host = in_.sshHosts[static_cast<std::size_t>(i)];
        auto* row = new ChooserHostRow(QString::fromStdString(host.label), QString::fromStdString(host.address),
                                       theme, back);
        // Captures the index and not the loop's reference. The pane is made active first, and the
        // row becomes the selected one before the connection starts.
        row->setOnClick([this, i] {
            if (in_.activatePane) in_.activatePane();
            hostSel_ = i;
            connectHost(in_.sshHosts[static_cast<std::size_t>(i)]);
        });
        rows->addWidget(row);
        rows_.push_back(row);
    }
    hostScroll_->setWidget(back);
    // Measured after the rows are in place, since the hint comes from them.
    const int listHeight = back->sizeHint().height();
    const int barWidth = hostScroll_->verticalScrollBar()->sizeHint().width();
    hostScroll_->setMaximumHeight(listHeight);
    // Leaves room for the scroll bar beside the rows. Rows of 320 with margins of 8 on both sides
    // need 336, and a bar 16 wide would make it 352.
    hostScroll_->setFixedWidth(back->sizeHint().width() + barWidth);
    hostScroll_->viewport()->setAutoFillBackground(false);
    stack->addWidget(hostScroll_, 0, Qt::AlignHCenter);

    differentFolder_ = linkButton(QStringLiteral("Choose a different local folder\u2026"), chooserPage_);
    differentFolder_->setObjectName(QStringLiteral("chooseDifferentFolder"));
    differentFolder_->setFocusPolicy(Qt::NoFocus);
    stack->addWidget(differentFolder_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    // The order of the three addWidget calls on the stack fixes the page numbers: chooser 0,
    // connecting 1, failure 2. showPage relies on them.
    pages_->addWidget(chooserPage_);

    // The connecting card.
    auto* connectingPage = new QWidget(this);
    auto* connectingCenter = new QVBoxLayout(connectingPage);
    connectingCard_ = new Card(theme, connectingPage);
    connectingCard_->setObjectName(QStringLiteral("connectingCard"));
    connectingCard_->setFixedSize(220, 140);
    connectingCard_->setFocusPolicy(Qt::StrongFocus);
    connectingCard_->setProperty("focusRing", true);
    auto* connecting = new QVBoxLayout(connectingCard_);
    connecting->setContentsMargins(12, 12, 12, 12);
    connecting->setSpacing(14);
    connecting->addStretch(1);
    connecting->addWidget(new PulsingNetworkIcon(theme, connectingCard_), 0, Qt::AlignHCenter);
    spinner_ = new BusySpinner(connectingCard_);
    auto* spinner = spinner_;
    spinner->setObjectName(QStringLiteral("connectingSpinner"));
    connecting->addWidget(spinner, 0, Qt::AlignHCenter);
    connectingText_ = styledLabel(QString(), QStringLiteral("muted"), QStringLiteral("caption"), connectingCard_);
    connectingText_->setAlignment(Qt::AlignCenter);
    connectingText_->setWordWrap(true);
    connecting->addWidget(connectingText_);
    connecting->addStretch(1);
    connectingCenter->addWidget(connectingCard_, 0, Qt::AlignCenter);
    pages_->addWidget(connectingPage);

    // The failure card.
    auto* failurePage = new QWidget(this);
    auto* failureCenter = new QVBoxLayout(failurePage);
    failureCard_ = new Card(theme, failurePage);
    failureCard_->setObjectName(QStringLiteral("failureCard"));
    failureCard_->setFixedWidth(240);
    failureCard_->setMinimumHeight(160);
    auto* failure = new QVBoxLayout(failureCard_);
    failure->setContentsMargins(10, 12, 10, 12);
    failure->setSpacing(12);
    failure->addStretch(1);
    failureIcon_ = new QLabel(failureCard_);
    failureIcon_->setAlignment(Qt::AlignCenter);
    failure->addWidget(failureIcon_);
    failureText_ = styledLabel(QString(), QStringLiteral("muted"), QStringLiteral("caption"), failureCard_);
    failureText_->setAlignment(Qt::AlignCenter);
    failureText_->setWordWrap(true);
    failureText_->setFixedWidth(220);
    failure->addWidget(failureText_, 0, Qt::AlignHCenter);
    chooseConnection_ = linkButton(QStringLiteral("Choose Connection"), failureCard_);
    chooseConnection_->setObjectName(QStringLiteral("chooseConnection"));
    // This button is the failure page's key target, so it must be able to hold the focus itself.
    chooseConnection_->setFocusPolicy(Qt::StrongFocus);
    failure->addWidget(chooseConnection_, 0, Qt::AlignHCenter);
    failure->addStretch(1);
    failureCenter->addWidget(failureCard_, 0, Qt::AlignCenter);
    pages_->addWidget(failurePage);

    // Pointer.
    localTile_->setOnClick([this] {
        if (in_.activatePane) in_.activatePane();
        chooserSel_ = 0;
        openLocal(false);
        updateLook();
    });
    remoteTile_->setOnClick([this] {
        // With no hosts the click does nothing at all, not even make the pane active. Otherwise it
        // opens the list on the first host and waits for a choice there.
        if (in_.sshHosts.empty()) return;
        if (in_.activatePane) in_.activatePane();
        chooserSel_ = 1;
        inHostList_ = true;
        hostSel_ = 0;
        updateLook();
    });
    localTile_->setOnHover([this](bool) { updateLook(); });
    remoteTile_->setOnHover([this](bool) { updateLook(); });
    connect(differentFolder_, &QPushButton::clicked, this, [this] { openLocal(true); });
    connect(chooseConnection_, &QPushButton::clicked, this, [this] {
        // Nothing here switches the page: without the message page() no longer answers failed, and
        // refresh follows the model's signal.
        if (in_.model) in_.model->setFailedMessage(std::nullopt);
    });

    // Keys.
    chooserKeys_ = new KeyCapture(*chooserPage_);
    chooserKeys_->setOnKey([this](const QKeyEvent& key) { return handleChooserKey(key.key()); });
    // These are the same keys for which handleChooserKey returns true. A key added to one list has
    // to be added to the other.
    chooserKeys_->setClaimsKey([](const QKeyEvent& key) {
        switch (key.key()) {
        case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: case Qt::Key_Escape:
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
            return true;
        default:
            return false;
        }
    });
    const auto cardClaims = [](const QKeyEvent& key) {
        return key.key() == Qt::Key_Tab || isReturn(key.key());
    };
    connectingKeys_ = new KeyCapture(*connectingCard_);
    connectingKeys_->setOnKey([this](const QKeyEvent& key) { return handleCardKey(key); });
    connectingKeys_->setClaimsKey(cardClaims);
    failureKeys_ = new KeyCapture(*chooseConnection_);
    failureKeys_->setOnKey([this](const QKeyEvent& key) { return handleCardKey(key); });
    failureKeys_->setClaimsKey(cardClaims);

    if (in_.model) {
        connect(in_.model.get(), &PaneModel::providerChanged, this, &ConnectionChooser::refresh);
        connect(in_.model.get(), &PaneModel::connectionStateChanged, this, &ConnectionChooser::refresh);
    }
    connect(&theme_, &ThemeManager::currentChanged, this, &ConnectionChooser::refresh);
    // Built showing its page: nothing moved the keyboard.
    shown_ = page();
    refresh();
}

ConnectionChooser::~ConnectionChooser() = default;

// The order of the tests is the rule. A connection under way hides an older failure, a failure is
// shown even if the pane has a provider, and a provider with neither removes the cover. Without a
// model the chooser is shown.
ConnectionChooser::Page ConnectionChooser::page() const {
    if (!in_.model) return Page::chooser;
    if (in_.model->connectingLabel()) return Page::connecting;
    if (in_.model->failedMessage()) return Page::failed;
    if (in_.model->provider()) return Page::none;
    return Page::chooser;
}

ChooserHostRow* ConnectionChooser::hostRow(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<std::size_t>(index)];
}

// Follows shown_, the page last put up, and is null while the cover is hidden.
QWidget* ConnectionChooser::keyTarget() const {
    switch (shown_) {
    case Page::chooser: return chooserPage_;
    case Page::connecting: return connectingCard_;
    case Page::failed: return chooseConnection_;
    case Page::none: break;
    }
    return nullptr;
}

void ConnectionChooser::refresh() {
    const Page now = page();
    // Compared before showPage overwrites shown_. updateCaptures reads shown_ in turn, so it has
    // to come after showPage.
    const bool changed = now != shown_;
    showPage(now);
    updateLook();
    updateCaptures();
    // The keyboard goes with the page: the widget that held it may just
    // have been hidden.
    if (changed && tab_ && in_.isActive && in_.isActive()) tab_->bumpFocus();
}

// The connecting and failed pages read the model without a check, which holds because page() gives
// those answers only when there is one.
void ConnectionChooser::showPage(Page page) {
    shown_ = page;
    setVisible(page != Page::none);
    if (page == Page::none) return;
    if (page == Page::connecting) {
        connectingText_->setText(QStringLiteral("Connecting to ") + in_.model->connectingLabel().value_or(QString()) +
                                 QStringLiteral("\u2026"));
        pages_->setCurrentIndex(1);
    } else if (page == Page::failed) {
        failureText_->setText(in_.model->failedMessage().value_or(QString()));
        pages_->setCurrentIndex(2);
    } else {
        pages_->setCurrentIndex(0);
    }
    // The cover shares its parent with other widgets, so it is put on top each time it appears.
    raise();
}

// Recomputes the whole appearance from the selection fields, so callers change a field and then
// call this. At most one thing carries the keyboard's outline: a host row while the list is open,
// else the link, else a tile, and none when the pane is inactive.
void ConnectionChooser::updateLook() {
    const Palette& palette = theme_.palette();
    const bool active = in_.isActive && in_.isActive();
    const bool hasHosts = !in_.sshHosts.empty();
    remoteTile_->setSubtitle(hasHosts ? QStringLiteral("Connect to a host") : QStringLiteral("No SSH hosts yet"));
    remoteTile_->setTileEnabled(hasHosts);
    const bool linkVisible = linkShown();
    // A link that has gone must not stay chosen, or Return would act on something no longer
    // visible.
    if (!linkVisible) linkSel_ = false;
    const bool onTiles = active && !inHostList_ && !linkSel_;
    localTile_->setSelected(onTiles && chooserSel_ == 0);
    remoteTile_->setSelected(onTiles && chooserSel_ == 1);
    hostScroll_->setVisible(inHostList_);
    differentFolder_->setVisible(linkVisible);
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        // The selected row stays filled in an inactive pane and loses just its outline, so the
        // place is still visible when the pane becomes active again.
        rows_[static_cast<std::size_t>(i)]->setLook(i == hostSel_, active && i == hostSel_);
    }
    if (inHostList_) {
        // Keys can move the selection to a row outside the visible part, so the list scrolls
        // along.
        if (ChooserHostRow* row = hostRow(hostSel_)) hostScroll_->ensureWidgetVisible(row, 0, 0);
    }
    spinner_->setColor(palette.textMuted);
    failureIcon_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 28, palette.dangerText,
                                         devicePixelRatioF()));
    // Caption links in the light accent; the way back in semibold.
    const QString link = QStringLiteral("QPushButton { color: %1; font-size: %2px; font-weight: %3; }");
    chooseConnection_->setStyleSheet(link.arg(palette.accentLight.name()).arg(captionPixelSize).arg(600));
    // The keyboard's choice carries the tiles' outline; a transparent one
    // otherwise, so the link does not move when chosen.
    const QColor outline = active && linkSel_ ? choiceOutline(palette) : QColor(Qt::transparent);
    differentFolder_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: %2px; font-weight: 400; border: 2px solid %3;"
                       " border-radius: 5px; padding: 2px 6px; }")
            .arg(palette.accentLight.name())
            .arg(captionPixelSize)
            .arg(outline.name(QColor::HexArgb)));
    update();
}

bool ConnectionChooser::linkShown() const {
    // With a bookmark, Local Folder may reopen the last folder without asking, and the link is
    // then the way to the picker.
    return !inHostList_ && in_.folderAccess && in_.folderAccess->hasBookmarkForLastFolder();
}

void ConnectionChooser::updateCaptures() {
    const bool active = in_.isActive && in_.isActive();
    // The captures get the tab's counter along with their state, so a bump is noticed even when
    // the active page is the same as before.
    const std::int64_t bump = tab_ ? tab_->focusBump() : 0;
    // The ones giving the keyboard up go first.
    std::pair<KeyCapture*, Page> captures[] = {
        {chooserKeys_, Page::chooser}, {connectingKeys_, Page::connecting}, {failureKeys_, Page::failed}};
    // From chooser to connecting, this pass switches off the chooser's and the failure card's
    // captures, and the second pass switches on the one for the connecting card.
    for (auto& [capture, page] : captures) {
        if (!(active && shown_ == page)) capture->update(false, bump);
    }
    for (auto& [capture, page] : captures) {
        if (active && shown_ == page) capture->update(true, bump);
    }
}

// The cover lies over the area without being its child, so it does not move with it. The event
// filter makes it follow.
void ConnectionChooser::cover(QWidget* area) {
    area_ = area;
    area->installEventFilter(this);
    followArea();
}

void ConnectionChooser::followArea() {
    if (!area_ || !parentWidget()) return;
    // The area's corner is translated into the parent's coordinates, which requires the parent to
    // be an ancestor of the area.
    setGeometry(QRect(area_->mapTo(parentWidget(), QPoint(0, 0)), area_->size()));
    raise();
}

bool ConnectionChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                             event->type() == QEvent::Show)) {
        followArea();
    }
    // The events are watched and passed on, so the area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ConnectionChooser::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole cover, so the pane beneath does not show around the cards.
    painter.fillRect(rect(), theme_.palette().terminalBackground);
}

// Serves both cards. Tab moves to the other pane even while connecting, and Return acts on the
// failure page alone, where it presses the button.
bool ConnectionChooser::handleCardKey(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Tab) {
        if (tab_) tab_->switchActiveSide();
        return true;
    }
    if (shown_ == Page::failed && isReturn(key.key())) {
        chooseConnection_->click();
        return true;
    }
    return false;
}

// Returns true for each key it knows, even if the key changed nothing, such as Left in the host
// list. Other keys return false and stay unhandled.
bool ConnectionChooser::handleChooserKey(int key) {
    const int hosts = static_cast<int>(in_.sshHosts.size());
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return depends on where the selection is: a host connects, the link asks for a folder,
        // the first tile opens the local side, and the second opens the host list on its first row
        // without connecting.
        if (inHostList_) {
            if (hostSel_ >= 0 && hostSel_ < hosts) connectHost(in_.sshHosts[static_cast<std::size_t>(hostSel_)]);
        } else if (linkSel_) {
            openLocal(true);
        } else if (chooserSel_ == 0) {
            openLocal(false);
        } else if (hosts > 0) {
            inHostList_ = true;
            hostSel_ = 0;
        }
        break;
    case Qt::Key_Tab:
        if (tab_) tab_->switchActiveSide();
        break;
    case Qt::Key_Escape:
        // Goes back to the tiles and leaves chooserSel_ alone, so the tile that was chosen before
        // is outlined again.
        if (inHostList_) inHostList_ = false;
        break;
    case Qt::Key_Left:
        if (!inHostList_) {
            chooserSel_ = 0;
            linkSel_ = false;
        }
        break;
    case Qt::Key_Right:
        if (!inHostList_) {
            chooserSel_ = 1;
            linkSel_ = false;
        }
        break;
    case Qt::Key_Down:
        // The selection stops at the ends and does not wrap. With 3 hosts, Down on row 2 gives
        // min(3, 2) = 2, and Up on row 0 gives max(-1, 0) = 0.
        if (inHostList_) hostSel_ = std::min(hostSel_ + 1, hosts - 1);
        else linkSel_ = linkShown();
        break;
    case Qt::Key_Up:
        if (inHostList_) hostSel_ = std::max(hostSel_ - 1, 0);
        else linkSel_ = false;
        break;
    default:
        return false;
    }
    updateLook();
    return true;
}

void ConnectionChooser::openLocal(bool forcePick) {
    if (openingLocal_) return;
    // Blocks a second click or Return while a picker is open or a folder is being attached. Each
    // way out has to clear it: the end of attachLocalTask, a cancelled picker, and the return
    // without folder access. An exit that forgets it would leave the local tile dead.
    openingLocal_ = true;
    // A function supplied with the inputs decides if there is one, else the environment is probed.
    const bool sandboxed = in_.sandboxed ? in_.sandboxed() : runsSandboxed(EnvironmentProbe());
    if (!sandboxed) {
        attachLocal(QDir::homePath(), false);
        return;
    }
    if (!forcePick && in_.folderAccess) {
        if (const std::optional<QString> last = in_.folderAccess->lastFolder()) {
            // Remembering a folder's path is not enough in a sandbox; the stored bookmark must
            // still give access. If it does not, control falls through to the picker.
            if (const std::optional<QString> granted = in_.folderAccess->resolveBookmark(*last)) {
                attachLocal(*granted, true);
                return;
            }
        }
    }
    if (!in_.folderAccess) {
        openingLocal_ = false;
        return;
    }
    // The picker can answer after the cover is gone, so the callback holds it weakly. Once a
    // folder is picked the flag stays set, because attaching continues the same operation.
    in_.folderAccess->chooseFolder(std::nullopt, [self = QPointer<ConnectionChooser>(this)](std::optional<QString> folder) {
        if (!self) return;
        if (!folder) {
            self->openingLocal_ = false;
            return;
        }
        self->attachLocal(*folder, true);
    });
}

void ConnectionChooser::attachLocal(const QString& root, bool confined) {
    // The task belongs to the model and not to this widget, because attaching the provider should
    // finish even if the cover is destroyed on the way.
    spawnOnGui(in_.model.get(), attachLocalTask(QPointer<ConnectionChooser>(this), in_.model, root, confined));
}

// Static, with its arguments by value: the frame keeps the model and the path while it waits, and
// the widget is looked at again only after the wait.
asio::awaitable<void> ConnectionChooser::attachLocalTask(QPointer<ConnectionChooser> self,
                                                         std::shared_ptr<PaneModel> model, QString root,
                                                         bool confined) {
    auto provider = std::make_shared<LocalFileProvider>(root.toStdString(), confined);
    co_await attachProvider(std::move(provider), std::move(model));
    if (self) self->openingLocal_ = false;
}

void ConnectionChooser::connectHost(const HostRecord& host) {
    const QString label = QString::fromStdString(host.label);
    // The list is closed now, so a failed attempt leads back to the tiles.
    inHostList_ = false;
    // Set before the old message is cleared. page() ranks connecting above failed, so no refresh
    // between the two calls can show the chooser for a moment.
    in_.model->setConnectingLabel(label);
    in_.model->setFailedMessage(std::nullopt);
    // The host is copied into the function, because the parameter refers to an element of this
    // widget's list and the connection can outlast the widget.
    auto connect = [connect = in_.connect, host] { return connectWith(connect, host); };
    spawnOnGui(in_.model.get(), connectPane(tab_, in_.model, label, std::move(connect)));
}

}  // namespace orrindel
