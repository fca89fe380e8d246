/*
 * Builds the window's tool bar and keeps it in step with the model. The constructor makes one bare
 * action per command and wires it to the model; apply then gives the actions their text, icon,
 * shortcut and state from the model's items, and runs again on each toolbar or theme change.
 * Actions are hidden and shown but not recreated, so their connections and buttons last.
 */
#include <app/main-window/MainWindowToolBar.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/platform/Shortcuts.hpp>
#include <app/ui/ThemeManager.hpp>

#include <QAction>
#include <QMenu>
#include <QSizePolicy>
#include <QToolButton>

#include <algorithm>

namespace orrindel {

namespace {

// The order here is the order of the buttons and of the search in firstFocusableButton. A command
// left out gets no action, even if the model lists an item for it.
constexpr ToolbarCommand allCommands[] = {
    ToolbarCommand::newLocalTerminal, ToolbarCommand::newLocalSFTPTab, ToolbarCommand::newHost,
    ToolbarCommand::exchangeMenu,     ToolbarCommand::fingerprint,     ToolbarCommand::lock,
};

}  // namespace

MainWindowToolBar::MainWindowToolBar(MainWindowModel& model, ThemeManager& theme, QWidget* parent)
    : QToolBar(parent),
      model_(model),
      theme_(theme),
      exchangeMenu_(new QMenu(this)),
      export_(exchangeMenu_->addAction(plainActionText(QStringLiteral("Export Vault…")))),
      import_(exchangeMenu_->addAction(plainActionText(QStringLiteral("Import Vault…")))),
      showBackups_(exchangeMenu_->addAction(plainActionText(QStringLiteral("Show Backups in File Manager")))) {
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(symbolSize, symbolSize));
    setToolButtonStyle(Qt::ToolButtonIconOnly);

    // The group sits at the trailing end.
    auto* leading = new QWidget;
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(leading);

    for (ToolbarCommand command : allCommands) {
        auto* action = new QAction(this);
        // The shortcut works wherever the focus is in the active window, not just in the tool bar.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        actions_[command] = action;
        // The tool bar creates the button when the action is added, so it can be looked up only
        // after addAction.
        if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action))) {
            // Tab reaches the button, but a click does not take the focus from the widget being
            // worked in.
            button->setFocusPolicy(Qt::TabFocus);
            button->setObjectName(QStringLiteral("toolbarButton"));
        }
    }
    QAction* exchange = actions_[ToolbarCommand::exchangeMenu];
    exchange->setMenu(exchangeMenu_);
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(exchange))) {
        // A press opens the menu at once. The exchange action itself therefore has no connection
        // below; its three menu entries do.
        button->setPopupMode(QToolButton::InstantPopup);
    }

    connect(actions_[ToolbarCommand::newLocalTerminal], &QAction::triggered, &model_,
            &MainWindowModel::newLocalTerminal);
    connect(actions_[ToolbarCommand::newLocalSFTPTab], &QAction::triggered, &model_,
            &MainWindowModel::openLocalSFTPTab);
    connect(actions_[ToolbarCommand::newHost], &QAction::triggered, &model_, &MainWindowModel::requestNewHost);
    connect(actions_[ToolbarCommand::fingerprint], &QAction::triggered, &model_, &MainWindowModel::openSecuritySheet);
    connect(actions_[ToolbarCommand::lock], &QAction::triggered, &model_, &MainWindowModel::lock);
    connect(export_, &QAction::triggered, &model_, &MainWindowModel::openExportSheet);
    connect(import_, &QAction::triggered, &model_, &MainWindowModel::openImportSheet);
    connect(showBackups_, &QAction::triggered, &model_, &MainWindowModel::showBackupsInFileManager);

    connect(&model_, &MainWindowModel::toolbarChanged, this, &MainWindowToolBar::apply);
    connect(&theme_, &ThemeManager::currentChanged, this, &MainWindowToolBar::apply);
    apply();
}

void MainWindowToolBar::apply() {
    const Palette& palette = theme_.palette();
    const std::vector<ToolbarItem> items = model_.toolbarItems();
    // Disabled symbols use the faint text colour at half opacity.
    QColor disabled = palette.textFaint;
    disabled.setAlphaF(0.5);
    for (ToolbarCommand command : allCommands) {
        QAction* action = actions_[command];
        const auto item = std::find_if(items.begin(), items.end(), [command](const ToolbarItem& candidate) {
            return candidate.command == command;
        });
        // A command the model does not list is hidden and gives up its shortcut until a later
        // apply finds an item for it.
        if (item == items.end()) {
            action->setVisible(false);
            action->setShortcut({});
            continue;
        }
        action->setVisible(true);
        action->setEnabled(item->enabled);
        action->setText(plainActionText(item->helpText));
        action->setToolTip(plainToolTip(item->helpText));
        // The empty sequence clears a shortcut left from an earlier apply when the item no longer
        // has one.
        action->setShortcut(item->shortcutKey ? commandShortcut(*item->shortcutKey) : QKeySequence());
        const QColor tint = item->tint == ToolbarItem::Tint::connected ? palette.connected : palette.textSecondary;
        action->setIcon(symbolIcon(item->symbol, symbolSize, tint, disabled));
    }
}

// Returns null when no command is both visible and enabled, so the caller must check. If the first
// command is disabled and the second hidden, the result is the button for newHost, provided that
// one can be used.
QWidget* MainWindowToolBar::firstFocusableButton() const {
    for (ToolbarCommand command : allCommands) {
        QAction* action = actions_.at(command);
        if (action->isVisible() && action->isEnabled()) return widgetForAction(action);
    }
    return nullptr;
}

}  // namespace orrindel
