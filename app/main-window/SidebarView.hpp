#pragma once

#include <app/main-window/ContentPane.hpp>
#include <app/main-window/SidebarModel.hpp>

#include <QAbstractButton>
#include <QListView>
#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace orrindel {

class MainWindowModel;
class SidebarDelegate;
class ThemeManager;

// The sidebar's list: the rows of SidebarModel, painted by SidebarDelegate.
// A click on a vault or group row folds or unfolds it, a double-click on a
// host row opens the host. By keyboard: the arrows move, Return does what a
// click on a vault or group row and a double-click on a host row do, and the
// menu key or Shift+F10 opens the current row's menu.
class SidebarList final : public QListView {
    Q_OBJECT
public:
    explicit SidebarList(QWidget* parent = nullptr);

signals:
    void rowOpened(int row);
    // globalPos: where the menu goes.
    void menuRequested(int row, const QPoint& globalPos);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// One of the three rows below the list that open a manager pane.
class ManagerRow final : public QAbstractButton {
    Q_OBJECT
public:
    ManagerRow(const QString& title, const QString& symbol, ContentPane pane, ThemeManager& theme,
               QWidget* parent = nullptr);

    const ContentPane& pane() const noexcept { return pane_; }
    // The row of the pane the detail column shows.
    void setCurrent(bool current);
    bool isCurrent() const noexcept { return current_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    ContentPane pane_;
    ThemeManager& theme_;
    bool current_ = false;
};

// The main window's sidebar column, top to bottom: the search field, the
// vaults header with its new-vault button, the list of vaults, groups and
// hosts, a divider and the manager rows. Tab order follows that reading
// order. Everything it does goes through the window's model.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    SidebarView(MainWindowModel& model, ThemeManager& theme, QWidget* parent = nullptr);

    QLineEdit* searchField() const noexcept { return search_; }
    QToolButton* newVaultButton() const noexcept { return newVault_; }
    SidebarList* list() const noexcept { return list_; }
    SidebarModel& rows() const noexcept { return *rows_; }
    // Keys, Port forwarding, Known hosts.
    const std::array<ManagerRow*, 3>& managerRows() const noexcept { return managers_; }

    // What a click on a row does (vault and group rows fold or unfold), and
    // what Return or a double-click does (hosts open, the others fold).
    void clickRow(int row);
    void openRow(int row);
    // The row's context menu, made anew from the row as it is now and shown
    // at globalPos; it deletes itself when closed.
    QMenu* showMenu(int row, const QPoint& globalPos);

private:
    void applyTheme();
    void refreshManagerRows();
    void rememberCurrentRow();
    void restoreCurrentRow();

    MainWindowModel& model_;
    ThemeManager& theme_;
    SidebarModel* rows_;
    SidebarDelegate* delegate_;
    QLineEdit* search_;
    QLabel* header_;
    QToolButton* newVault_;
    SidebarList* list_;
    std::array<ManagerRow*, 3> managers_{};

    std::optional<SidebarModel::RowKey> currentBeforeReset_;
    int currentRowBeforeReset_ = -1;
    int scrollBeforeReset_ = 0;
    QString searchOfRows_;
};

}  // namespace orrindel
