#pragma once

#include <app/main-window/ContentPane.hpp>
#include <app/main-window/SidebarModel.hpp>

#include <QAbstractButton>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace orrindel {

class MainWindowModel;
class SidebarDelegate;
class SidebarRenameField;
class ThemeManager;

// The sidebar's list: the rows of SidebarModel, painted by SidebarDelegate.
// A click on a vault or group row folds or unfolds it, a double-click on a
// host row opens the host. By keyboard: the arrows move, Return does what a
// click on a vault or group row and a double-click on a host row do, and the
// menu key or Shift+F10 opens the current row's menu.
//
// Group and host rows can be dragged: the drag carries the row's payload as
// plain text and offers only a copy, so no receiver ever deletes anything.
// Every row takes text dropped on it, from here or another application, as
// a copy; a drag without text is not taken.
class SidebarList final : public QListView {
    Q_OBJECT
public:
    explicit SidebarList(QWidget* parent = nullptr);

    // Without a current row, the first row in view becomes it, so that the
    // keyboard's place shows.
    void placeKeyboard();

signals:
    void rowOpened(int row);
    // globalPos: where the menu goes.
    void menuRequested(int row, const QPoint& globalPos);
    // The row under a drag that can be dropped, or -1 when there is none.
    void dropHovered(int row);
    // Text dropped on a row; the drop has been taken.
    void textDropped(int row, const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void dragRow(int row);
    // The row a drag at pos would drop on, or an invalid index.
    QModelIndex dropIndex(const QDropEvent& event) const;

    QPoint pressPos_;
    int pressRow_ = -1;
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

    // The rename field shown for the group or host in edit, if any.
    SidebarRenameField* groupRenameField() const;
    SidebarRenameField* hostRenameField() const;

private:
    // The rename field of one kind of row. A field opens once the rows show
    // the row in edit; a new edit gives it the focus, with the caret after
    // the last character. A rebuild of the rows takes the field down and
    // puts it back, with its focus, caret and selection.
    struct RenameSlot {
        SidebarRow::Kind kind = SidebarRow::Kind::host;
        QPointer<SidebarRenameField> field;
        std::string id;                     // the record the field is open for
        std::optional<std::string> seenID;  // the editing id last seen
        bool focusWanted = false;
        bool hadFocus = false;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };

    static RenameSlot renameSlot(SidebarRow::Kind kind) {
        RenameSlot slot;
        slot.kind = kind;
        return slot;
    }

    void applyTheme();
    void refreshManagerRows();
    void rememberCurrentRow();
    void restoreCurrentRow();
    void dropOnRow(int row, const QString& text);
    const std::optional<std::string>& editingID(const RenameSlot& slot) const;
    void followRename();
    void followRenameText();
    void takeDownRenameFields();
    void putUpRenameFields();
    void openRenameField(RenameSlot& slot, int row);
    void closeRenameField(RenameSlot& slot);
    void submitRename(const RenameSlot& slot);
    void cancelRename(const RenameSlot& slot);
    void commitRenameOnFocusLoss(const RenameSlot& slot);

    MainWindowModel& model_;
    ThemeManager& theme_;
    SidebarModel* rows_;
    SidebarDelegate* delegate_;
    QLineEdit* search_;
    QLabel* header_;
    QToolButton* newVault_;
    SidebarList* list_;
    std::array<ManagerRow*, 3> managers_{};

    std::array<RenameSlot, 2> renames_{renameSlot(SidebarRow::Kind::group), renameSlot(SidebarRow::Kind::host)};
    std::optional<SidebarModel::RowKey> currentBeforeReset_;
    int currentRowBeforeReset_ = -1;
    int scrollBeforeReset_ = 0;
    QString searchOfRows_;
};

}  // namespace orrindel
