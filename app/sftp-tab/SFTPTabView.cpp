/*
 * Builds the widgets of a file-browser tab and keeps them in step with it: two pane columns, the
 * function row, and a bottom panel that switches between transfers and console or collapses. The
 * panel's look is derived in refreshBottom from the chosen page and the collapsed flag. Conflict
 * questions belong to the tab; followConflict compares the tab's current question with the one
 * already prompted for, and runs on each change and each show, so a view can be dropped and built
 * anew while a question is open.
 */
#include <app/sftp-tab/SFTPTabView.hpp>

#include <app/platform/Icons.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/ConflictPromptView.hpp>
#include <app/sftp-tab/ConsoleSection.hpp>
#include <app/sftp-tab/SFTPFunctionRow.hpp>
#include <app/sftp-tab/TransferQueueSection.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orrindel {

namespace {

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("tabDivider"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedHeight(1);
    return line;
}

}  // namespace

SFTPTabView::SFTPTabView(SFTPTab& tab, std::vector<HostRecord> sshHosts, SFTPTabCallbacks callbacks,
                         std::shared_ptr<LocalFolderAccess> folderAccess, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), tab_(&tab), theme_(theme) {
    setObjectName(QStringLiteral("sftpTabView"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* panes = new QHBoxLayout;
    panes->setSpacing(1);
    // Each column gets its own pane first and the opposite one second, so the two calls mirror
    // each other.
    left_ = new PaneColumn(tab.left(), tab.right(), SFTPTab::Side::left, tab.engine(), tab, sshHosts, callbacks,
                           folderAccess, theme, this);
    right_ = new PaneColumn(tab.right(), tab.left(), SFTPTab::Side::right, tab.engine(), tab, sshHosts, callbacks,
                            folderAccess, theme, this);
    auto* middle = new QWidget(this);
    middle->setObjectName(QStringLiteral("tabDivider"));
    middle->setAttribute(Qt::WA_StyledBackground);
    middle->setFixedWidth(1);
    panes->addWidget(left_, 1);
    panes->addWidget(middle);
    panes->addWidget(right_, 1);
    column->addLayout(panes, 1);
    column->addWidget(divider(this));
    functionRow_ = new SFTPFunctionRow(tab, tab.left(), tab.right(), theme, this);
    column->addWidget(functionRow_);
    column->addWidget(divider(this));

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("bottomHeader"));
    header_->setAttribute(Qt::WA_StyledBackground);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(10, 6, 10, 6);
    headerRow->setSpacing(8);
    // The segment order must match the order in which the pages are added below: index 0 is
    // transfers and 1 is console, here, in setBottomTab and in refreshBottom.
    picker_ = new SegmentedControl({QStringLiteral("Transfers"), QStringLiteral("Console")}, theme, header_);
    picker_->setFixedWidth(200);
    picker_->setAccessibleName(QStringLiteral("Bottom panel page"));
    headerRow->addWidget(picker_);
    headerRow->addStretch(1);
    clear_ = linkButton(QStringLiteral("Clear"), header_);
    clear_->setObjectName(QStringLiteral("consoleClear"));
    headerRow->addWidget(clear_);
    collapse_ = new QToolButton(header_);
    collapse_->setObjectName(QStringLiteral("bottomCollapse"));
    collapse_->setAutoRaise(true);
    collapse_->setFixedSize(20, 20);
    collapse_->setIconSize({12, 12});
    collapse_->setFocusPolicy(Qt::StrongFocus);
    headerRow->addWidget(collapse_);
    column->addWidget(header_);
    pageDivider_ = divider(this);
    column->addWidget(pageDivider_);
    pages_ = new QStackedWidget(this);
    // The pages have a fixed height and the panes take the stretch, so collapsing the panel gives
    // its space to the panes.
    pages_->setFixedHeight(sectionHeight);
    queue_ = new TransferQueueSection(tab, theme, pages_);
    console_ = new ConsoleSection(tab.console(), theme, pages_);
    pages_->addWidget(queue_);
    pages_->addWidget(console_);
    column->addWidget(pages_);

    connect(picker_, &SegmentedControl::currentChanged, this,
            [this](int index) { setBottomTab(index == 1 ? BottomTab::console : BottomTab::transfers); });
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (tab_) tab_->console()->clear();
    });
    connect(collapse_, &QToolButton::clicked, this, &SFTPTabView::toggleCollapsed);
    connect(&tab, &SFTPTab::conflictRequestChanged, this, &SFTPTabView::followConflict);
    connect(&theme_, &ThemeManager::currentChanged, this, &SFTPTabView::refreshLook);
    // A question already open counts as seen. If it is answered before this view ever prompts for
    // it, the keyboard still goes back to the side it came from.
    hadQuestion_ = tab.conflictRequest().has_value();
    refreshBottom();
    refreshLook();
}

SFTPTabView::~SFTPTabView() {
    // A prompt left open goes with the view, unanswered: the tab keeps its
    // question for the next view.
    if (prompt_) delete prompt_.data();
}

// Null while collapsed, although the stack keeps its current page for the next expansion.
QWidget* SFTPTabView::bottomPage() const {
    return bottomCollapsed_ ? nullptr : pages_->currentWidget();
}

void SFTPTabView::setBottomTab(BottomTab page) {
    bottomTab_ = page;
    picker_->setCurrentIndex(page == BottomTab::console ? 1 : 0);
    refreshBottom();
}

void SFTPTabView::toggleCollapsed() {
    bottomCollapsed_ = !bottomCollapsed_;
    refreshBottom();
}

// Recomputes everything from bottomTab_ and bottomCollapsed_, so it may be called at any time. The
// page is switched even while hidden; "Clear" shows only with the console page open.
void SFTPTabView::refreshBottom() {
    pages_->setCurrentIndex(bottomTab_ == BottomTab::console ? 1 : 0);
    pages_->setVisible(!bottomCollapsed_);
    pageDivider_->setVisible(!bottomCollapsed_);
    clear_->setVisible(bottomTab_ == BottomTab::console && !bottomCollapsed_);
    collapse_->setToolTip(bottomCollapsed_ ? QStringLiteral("Expand panel") : QStringLiteral("Collapse panel"));
    collapse_->setAccessibleName(collapse_->toolTip());
    const Palette& palette = theme_.palette();
    collapse_->setIcon(symbolIcon(bottomCollapsed_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 12,
                                  palette.textSecondary));
}

void SFTPTabView::refreshLook() {
    const Palette& palette = theme_.palette();
    setStyleSheet(QStringLiteral("#sftpTabView { background: %1; } #tabDivider { background: %2; }"
                                 "#bottomHeader { background: %3; }"
                                 "QToolButton#bottomCollapse { border: none; background: transparent; }")
                      .arg(palette.terminalBackground.name(), palette.borderSubtle.name(), palette.raisedSurface.name()));
    // The collapse icon is drawn in a palette colour, so a theme change has to redraw it as well.
    refreshBottom();
}

void SFTPTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A question asked while the tab was not shown is asked now.
    followConflict();
}

// Safe to repeat: with a question open it shows at most one prompt per id, and with none it closes
// the prompt and hands the keyboard back once.
void SFTPTabView::followConflict() {
    if (!tab_) return;
    const auto& request = tab_->conflictRequest();
    if (request) {
        hadQuestion_ = true;
        // A hidden view leaves before promptFor_ is set, so the next show still finds the question
        // unprompted. Once it is set, further shows do not open a second prompt.
        if (promptFor_ == request->id || !isVisible()) return;
        // One question can follow another with no gap between them; the prompt of the earlier one
        // is then replaced.
        if (prompt_) prompt_->deleteLater();
        promptFor_ = request->id;
        // The answer goes straight to the tab through a weak pointer, and is dropped if the tab
        // has gone.
        const QPointer<SFTPTab> tab = tab_;
        prompt_ = new ConflictPromptView(
            request->fileName,
            [tab](ConflictPolicy policy, bool applyToAll) {
                if (tab) tab->answerConflict(policy, applyToAll);
            },
            theme_, this);
        prompt_->setAttribute(Qt::WA_DeleteOnClose);
        prompt_->open();
        return;
    }
    promptFor_.reset();
    if (prompt_) prompt_->close();
    // Without this check, every show of a tab with no question would move the keyboard to the side
    // of some earlier conflict.
    if (!hadQuestion_) return;
    hadQuestion_ = false;
    // Once the prompt has gone: the side asked from takes the keyboard.
    QTimer::singleShot(0, this, [this] {
        // Checked again because a new question may have arrived, or the tab gone, before the event
        // loop got here. The timer is bound to the view and does not fire after its destruction.
        if (!tab_ || tab_->conflictRequest()) return;
        tab_->activate(tab_->conflictOriginSide());
    });
}

}  // namespace orrindel
