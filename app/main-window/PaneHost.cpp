/*
 * Lays the terminal views of the open tabs and one pane layer over one another and settles which
 * of them is on top. Model signals enter at followTabs, showPaneLayer or showActiveTerminal, and
 * each runs on into the next: a change of tabs first syncs the held views, then the pane layer,
 * then who is painted and takes input. A change of the active tab needs only the last step. Once
 * release() has set released_, all three return at once.
 */
#include <app/main-window/PaneHost.hpp>

#include <app/main-window/EmptyDetailView.hpp>
#include <app/main-window/MainWindowModel.hpp>
#include <app/terminal/PersistentTerminalView.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QKeyEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace orrindel {

namespace {

// Ctrl+Shift+Tab: the terminal keeps Tab and Shift+Tab for its program,
// and Ctrl+Shift belongs to the application; this one moves the keyboard
// back out of the terminal, to the tab strip.
bool leavesTerminal(const QKeyEvent& key) {
    // Shift usually turns Tab into Key_Backtab, but a press can also arrive as Key_Tab with the
    // Shift modifier, so both are accepted. The modifiers must match exactly: with Alt held as
    // well, the key stays with the terminal.
    const bool backTab = key.key() == Qt::Key_Backtab || key.key() == Qt::Key_Tab;
    return backTab && key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

// paneLayer_ starts without a parent and gets the host as its parent when it joins stack_. The
// signals report only later changes, so the constructor sets the style sheet and calls followTabs
// itself to take in the tabs and pane that exist already.
PaneHost::PaneHost(MainWindowModel& model, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      model_(model),
      sessions_(model.environment().sessions),
      theme_(theme),
      stack_(new QStackedLayout(this)),
      paneLayer_(new QWidget) {
    setObjectName(QStringLiteral("paneHost"));
    setAttribute(Qt::WA_StyledBackground);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Every terminal view keeps the host's size, shown or not.
    stack_->setStackingMode(QStackedLayout::StackAll);

    paneLayer_->setObjectName(QStringLiteral("paneLayer"));
    paneLayer_->setAttribute(Qt::WA_StyledBackground);
    auto* layerLayout = new QVBoxLayout(paneLayer_);
    layerLayout->setContentsMargins(0, 0, 0, 0);
    layerLayout->setSpacing(0);
    stack_->addWidget(paneLayer_);

    connect(&sessions_, &SessionsModel::tabsChanged, this, &PaneHost::followTabs);
    connect(&sessions_, &SessionsModel::activeTabIDChanged, this, &PaneHost::showActiveTerminal);
    connect(&model_, &MainWindowModel::paneChanged, this, &PaneHost::showPaneLayer);
    connect(&model_, &MainWindowModel::workspaceChanged, this, &PaneHost::showPaneLayer);
    // Only an empty state on show needs the news; one built later reads the vaults when
    // showPaneLayer makes it.
    connect(&model_, &MainWindowModel::vaultsChanged, this, [this] {
        if (auto* empty = emptyState()) empty->setHasVaults(!model_.vaults().empty());
    });
    connect(&theme_, &ThemeManager::currentChanged, this, [this] {
        const QString background = cssColor(theme_.palette().terminalBackground);
        setStyleSheet(QStringLiteral("QWidget#paneHost, QWidget#paneLayer, QWidget#paneBlank { background: %1; }")
                          .arg(background));
    });
    setStyleSheet(QStringLiteral("QWidget#paneHost, QWidget#paneLayer, QWidget#paneBlank { background: %1; }")
                      .arg(cssColor(theme_.palette().terminalBackground)));
    followTabs();
}

// The views must leave before QWidget's destructor runs, because that deletes every child still
// parented here, and the controllers own these.
PaneHost::~PaneHost() { release(); }

// Registering a kind again replaces its factory. The reset key equals no other, so the current
// pane is rebuilt whatever its kind, even when the factory is for another one.
void PaneHost::setPaneFactory(ContentPane::Kind kind, Factory factory) {
    factories_[kind] = std::move(factory);
    // A pane shown already is built anew with the view it now has.
    paneKey_.reset();
    showPaneLayer();
}

std::vector<TerminalView*> PaneHost::terminalViews() const {
    std::vector<TerminalView*> views;
    // An entry turns null when its view is destroyed elsewhere before the next followTabs, so null
    // ones are skipped.
    for (const auto& view : views_) {
        if (view) views.push_back(view.data());
    }
    return views;
}

// isVisibleTo looks at the layer's own state below the host, so the answer also holds while the
// window itself is not on screen.
bool PaneHost::paneLayerShown() const { return paneLayer_->isVisibleTo(this); }

EmptyDetailView* PaneHost::emptyState() const { return qobject_cast<EmptyDetailView*>(paneView_.data()); }

void PaneHost::followTabs() {
    if (released_) return;
    std::vector<QPointer<TerminalView>> held;
    for (const auto& tab : sessions_.tabs()) {
        TerminalView* view = tab->controller().terminalView();
        if (!view) continue;
        // A view already parented here is in the layout and has the filter, so only a newcomer is
        // added. setParent hides a widget, hence the show() below. The tab order is set after the
        // parent, since both widgets must be in the same window.
        if (view->parentWidget() != this) {
            view->setParent(this);
            stack_->addWidget(view);
            view->installEventFilter(this);
            // In the keyboard's order right after the strip's chips.
            setTabOrder(paneLayer_, view);
        }
        view->show();
        held.emplace_back(view);
    }
    // Compares the former views with the new list. With A, B and C held and B's tab closed, held
    // is A and C, so only B is detached. A view that has another parent by now is left alone.
    for (const auto& view : views_) {
        if (!view || view->parentWidget() != this) continue;
        if (std::find(held.begin(), held.end(), view) != held.end()) continue;
        // Its tab is gone: the view goes back to its controller.
        stack_->removeWidget(view);
        view->removeEventFilter(this);
        view->setParent(nullptr);
    }
    // Must come before showPaneLayer, which ends in showActiveTerminal and walks views_.
    views_ = std::move(held);
    showPaneLayer();
}

PaneHost::PaneLayerKey PaneHost::paneLayerKey() const {
    PaneLayerKey key;
    key.pane = model_.pane();
    switch (key.pane.kind()) {
    case ContentPane::Kind::sessions: key.exists = !sessions_.tabs().empty(); break;
    case ContentPane::Kind::keys:
    case ContentPane::Kind::knownHosts:
    case ContentPane::Kind::forwarding: key.exists = factories_.contains(key.pane.kind()); break;
    case ContentPane::Kind::sftp:
    case ContentPane::Kind::editor:
        // Closing a file-browser or editor tab can leave the pane value as it was; exists then
        // turns false, the key differs, and the empty state takes the view's place.
        key.exists = factories_.contains(key.pane.kind()) && model_.isPaneOpen(key.pane);
        break;
    }
    return key;
}

void PaneHost::showPaneLayer() {
    if (released_) return;
    const PaneLayerKey key = paneLayerKey();
    // An equal key keeps the view and whatever state it holds. In the terminal area, going from no
    // tab to one swaps the empty state for the blank widget, while going from one to two changes
    // nothing.
    if (paneKey_ != key) {
        paneKey_ = key;
        // The old view may be the sender of the signal being handled, so it is deleted later;
        // until then it is hidden to keep it out of sight and out of the layout.
        if (paneView_) {
            paneView_->hide();
            paneView_->deleteLater();
        }
        QWidget* view = nullptr;
        if (key.pane == ContentPane::sessions()) {
            if (key.exists) {
                // Tabs exist but none is active: the terminal background.
                view = new QWidget(paneLayer_);
                view->setObjectName(QStringLiteral("paneBlank"));
                view->setAttribute(Qt::WA_StyledBackground);
            }
        } else if (key.exists) {
            // at() finds its entry because paneLayerKey sets exists for these kinds only when a
            // factory is registered. A factory that returns null falls through to the empty state.
            view = factories_.at(key.pane.kind())(key.pane, paneLayer_);
        }
        if (!view) {
            auto* empty = new EmptyDetailView(theme_, paneLayer_);
            empty->setHasVaults(!model_.vaults().empty());
            view = empty;
        }
        paneLayer_->layout()->addWidget(view);
        // The pane's controls come right after the strip's chips.
        setTabOrder(paneLayer_, view);
        view->show();
        paneView_ = view;
    }
    // Runs for an unchanged key too, as the set of terminal views may have changed without it.
    showActiveTerminal();
}

void PaneHost::showActiveTerminal() {
    if (released_) return;
    TerminalView* active = nullptr;
    const auto id = sessions_.activeTabID();
    // active stays null unless the terminal area is the current pane and the active tab has a view
    // held here. With null every terminal is muted and the pane layer comes up.
    if (model_.pane() == ContentPane::sessions() && id) {
        if (const auto tab = sessions_.tab(*id)) {
            TerminalView* view = tab->controller().terminalView();
            if (view && view->parentWidget() == this) active = view;
        }
    }
    bool keyboardOnHidden = false;
    for (const auto& view : views_) {
        if (!view) continue;
        const bool shown = view == active;
        if (!shown && view->hasFocus()) keyboardOnHidden = true;
        view->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        view->setFocusPolicy(shown ? Qt::StrongFocus : Qt::NoFocus);
        // A hidden terminal goes on taking output and resizes, unpainted.
        view->setUpdatesEnabled(shown);
    }
    shown_ = active;
    paneLayer_->setVisible(active == nullptr);
    if (active) {
        active->raise();
    } else {
        paneLayer_->raise();
    }
    // Emitted last, when the stack, the focus policies and shown_ are settled, so a slot that
    // queries the host sees the final state.
    if (keyboardOnHidden) emit keyboardLeftTerminal();
}

void PaneHost::release() {
    if (released_) return;
    // Set first, because the connections to model_ stay and can still call the slots. It also
    // makes the destructor's call do nothing after an explicit release.
    released_ = true;
    disconnect(&sessions_, nullptr, this, nullptr);
    for (const auto& view : views_) {
        if (!view || view->parentWidget() != this) continue;
        stack_->removeWidget(view);
        view->removeEventFilter(this);
        // Undoes what showActiveTerminal set on hidden views, so the controllers get back views
        // that paint and take mouse and keyboard.
        view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        view->setFocusPolicy(Qt::StrongFocus);
        view->setUpdatesEnabled(true);
        view->setParent(nullptr);
    }
    views_.clear();
    shown_ = nullptr;
}

bool PaneHost::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, which is valid only for key events. Returning true keeps
    // the key from the terminal's program.
    if (event->type() == QEvent::KeyPress && leavesTerminal(*static_cast<QKeyEvent*>(event))) {
        emit keyboardLeftTerminal();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orrindel
