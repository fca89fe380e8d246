#pragma once

#include <app/main-window/ToolbarItems.hpp>

#include <QToolBar>

#include <map>

class QAction;
class QMenu;

namespace orrindel {

class MainWindowModel;
class ThemeManager;

// The main window's toolbar: one group of symbol buttons, each explained by
// its tool tip. Its items follow MainWindowModel::toolbarItems: an item the
// model leaves out is hidden, not disabled. The shortcuts belong to the
// window (a focused widget that takes the key first keeps it), and the
// buttons take the keyboard focus by Tab.
class MainWindowToolBar final : public QToolBar {
    Q_OBJECT
public:
    static constexpr int symbolSize = 18;

    MainWindowToolBar(MainWindowModel& model, ThemeManager& theme, QWidget* parent = nullptr);

    QAction* action(ToolbarCommand command) const { return actions_.at(command); }
    QMenu* exchangeMenu() const noexcept { return exchangeMenu_; }
    // The actions of the exchange menu, in order.
    QAction* exportAction() const noexcept { return export_; }
    QAction* importAction() const noexcept { return import_; }
    QAction* showBackupsAction() const noexcept { return showBackups_; }

    // The first button that takes the focus, or none.
    QWidget* firstFocusableButton() const;

private:
    void apply();

    MainWindowModel& model_;
    ThemeManager& theme_;
    std::map<ToolbarCommand, QAction*> actions_;
    QMenu* exchangeMenu_;
    QAction* export_;
    QAction* import_;
    QAction* showBackups_;
};

}  // namespace orrindel
