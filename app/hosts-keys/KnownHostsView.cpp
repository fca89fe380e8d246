/*
 * Shows the stored host keys as one row each, or an empty state when there are none. load() and
 * forget() only start a coroutine; the one for load() waits for the store and hands the result to
 * applyHosts(), which replaces hosts_ and rebuilds the rows. forget() leaves the list alone: its
 * coroutine deletes the record and then calls load(), so the pane follows what the store holds.
 * Both coroutines keep the view in a QPointer, because it can be destroyed while they wait.
 */
#include <app/hosts-keys/KnownHostsView.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <asio/use_awaitable.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace orrindel {

namespace {

constexpr int listTop = 16;
constexpr int titleGap = 2;

}  // namespace

QString knownHostTitle(const KnownHostRecord& host) {
    return QString::fromStdString(host.hostname) + QLatin1Char(':') + QString::number(host.port);
}

// host_ is declared before the widgets and so is initialised first; the labels must read host_,
// since the parameter has been moved from by then.
KnownHostRow::KnownHostRow(KnownHostRecord host, ThemeManager& theme, QWidget* parent)
    : ManagerPaneRow(theme, parent),
      host_(std::move(host)),
      title_(styledLabel(knownHostTitle(host_), QStringLiteral("primary"), {})),
      fingerprint_(styledLabel(QString::fromStdString(host_.fingerprint), QStringLiteral("muted"), {})),
      keyType_(new CapsuleLabel(QString::fromStdString(host_.keyType), theme)),
      forget_(new SymbolButton(QStringLiteral("trash"), QStringLiteral("Forget this host key"), theme)) {
    fingerprint_->setFont(monospacedCaptionFont());
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must follow the interaction flags: setting those gives a QLabel a focus policy of its own,
    // click only for text like this, and Tab would then skip the fingerprint.
    fingerprint_->setFocusPolicy(Qt::StrongFocus);
    fingerprint_->setAccessibleName(knownHostTitle(host_) + QStringLiteral(" fingerprint"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(titleGap);
    texts->addWidget(title_);
    texts->addWidget(fingerprint_);
    content()->addLayout(texts, 1);
    content()->addWidget(keyType_, 0, Qt::AlignVCenter);
    content()->addWidget(forget_, 0, Qt::AlignVCenter);
}

// The pane's store work as named coroutines: their inputs are parameters,
// copied into their frames.
struct KnownHostsTasks {
    static asio::awaitable<void> load(QPointer<KnownHostsView> view, VaultDatabase database) {
        std::optional<std::vector<KnownHostRecord>> hosts;
        try {
            hosts = co_await database.knownHosts().fetchAll(asio::use_awaitable);
        } catch (const std::exception&) {
            hosts.reset();
        }
        // A failed read and an empty store both go on from here as an empty list.
        if (!view) co_return;
        view->applyHosts(hosts ? std::move(*hosts) : std::vector<KnownHostRecord>());
    }

    static asio::awaitable<void> forget(QPointer<KnownHostsView> view, VaultDatabase database, std::string id) {
        try {
            co_await database.knownHosts().remove(std::move(id), asio::use_awaitable);
        } catch (const std::exception&) {
            // The reload shows the row again if it is still stored.
        }
        if (view) view->load();
    }
};

KnownHostsView::KnownHostsView(VaultDatabase database, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), database_(std::move(database)), theme_(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, listTop, 0, 0);
    column->setSpacing(0);
    empty_ = new EmptyState(QStringLiteral("checkmark.shield"),
                            QStringLiteral("No trusted host keys yet. They're recorded the first time you connect."),
                            theme_);
    column->addWidget(empty_, 1);
    list_ = new ManagerList(theme_);
    // Both children have stretch 1 in the same column, so one of them stays hidden; until the
    // first load finishes that is the list.
    list_->hide();
    column->addWidget(list_, 1);
    connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
}

void KnownHostsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.palette().windowBackground);
}

void KnownHostsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and do not reload.
    if (!event->spontaneous()) load();
}

std::vector<KnownHostRow*> KnownHostsView::rows() const {
    std::vector<KnownHostRow*> rows;
    for (ManagerPaneRow* row : list_->rows()) rows.push_back(static_cast<KnownHostRow*>(row));
    return rows;
}

void KnownHostsView::load() {
    spawnOnGui(this, KnownHostsTasks::load(QPointer<KnownHostsView>(this), database_));
}

void KnownHostsView::forget(const KnownHostRecord& host) {
    spawnOnGui(this, KnownHostsTasks::forget(QPointer<KnownHostsView>(this), database_, host.id));
}

void KnownHostsView::applyHosts(std::vector<KnownHostRecord> hosts) {
    // Focus inside a row that goes moves to the row now at its place.
    std::optional<std::size_t> focusedRow;
    const std::vector<KnownHostRow*> before = rows();
    const QWidget* focus = window()->focusWidget();
    for (std::size_t i = 0; focus != nullptr && i < before.size(); ++i) {
        if (before[i]->isAncestorOf(focus)) focusedRow = i;
    }
    // Worked out while the old rows still stand; setRows() below replaces them, so their pointers
    // must not be used after it.
    const bool onForget = focusedRow && focus == before[*focusedRow]->forgetButton();

    hosts_ = std::move(hosts);
    std::vector<ManagerPaneRow*> made;
    for (const KnownHostRecord& host : hosts_) {
        auto* row = new KnownHostRow(host, theme_);
        // The lambda owns a copy of the record: the loop's reference points into hosts_, which the
        // next load replaces.
        connect(row->forgetButton(), &QPushButton::clicked, this, [this, record = host] { forget(record); });
        made.push_back(row);
    }
    empty_->setVisible(hosts_.empty());
    list_->setVisible(!hosts_.empty());
    list_->setRows(std::move(made));
    // Tab visits a row's fingerprint, then its forget button, then the next row. Qt links only
    // widgets of the same window, so this comes after setRows().
    QWidget* previous = nullptr;
    for (KnownHostRow* row : rows()) {
        for (QWidget* next : {static_cast<QWidget*>(row->fingerprintLabel()), static_cast<QWidget*>(row->forgetButton())}) {
            if (previous != nullptr) setTabOrder(previous, next);
            previous = next;
        }
    }
    const std::vector<KnownHostRow*> now = rows();
    if (focusedRow) {
        if (now.empty()) {
            setFocus(Qt::OtherFocusReason);
        } else {
            // The index is capped at the last row. Forgetting the last of three rows gives min(2,
            // 1) = 1, the new last row; forgetting the first gives 0, the row that moved up.
            KnownHostRow* row = now[std::min(*focusedRow, now.size() - 1)];
            (onForget ? static_cast<QWidget*>(row->forgetButton()) : row->fingerprintLabel())
                ->setFocus(Qt::OtherFocusReason);
        }
    }
    emit loaded();
}

}  // namespace orrindel
