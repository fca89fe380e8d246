#pragma once

#include <app/sftp-panes/PaneAction.hpp>
#include <app/sftp-panes/PaneMenus.hpp>
#include <app/sftp-panes/PaneRowLook.hpp>
#include <app/sftp-panes/RenameField.hpp>

#include <file-transfer/FileEntry.hpp>

#include <asio/awaitable.hpp>

#include <QListView>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMimeData;
class QToolButton;

namespace orrindel {

class BusySpinner;
class KeyCapture;
class PaneColumnHeader;
class PaneListDelegate;
class PaneListRows;
class PaneModel;
class SFTPPaneView;
struct PaneKeyEvent;
class ThemeManager;

// What the pane list view hands to its owner, the pane column. The view
// never fires onTransfer, onDelete or onEdit (those go through onAction);
// the pane column supplies them for its own use. Empty callbacks are
// skipped.
struct PaneViewCallbacks {
    std::function<void(const FileEntry&)> onTransfer;
    // "New Folder" and "New File" in either context menu.
    std::function<void()> onMkdir;
    std::function<void()> onMkfile;
    // Texts dropped on a folder row, in the order delivered.
    std::function<void(const FileEntry&, const std::vector<std::string>&)> onDropOnFolder;
    std::function<void(const FileEntry&)> onDelete;
    // The rename in place was committed with a new, non-empty name.
    std::function<void(const FileEntry&, const std::string&)> onRename;
    // "Permissions…" in a row's menu.
    std::function<void(const FileEntry&)> onChmod;
    // A double-click on a row that is not a folder.
    std::function<void(const FileEntry&)> onView;
    std::function<void(const FileEntry&)> onEdit;
    // A double-click on "..".
    std::function<void()> onUp;
    // The toolbar's buttons.
    std::function<void()> onBack;
    std::function<void()> onForward;
    std::function<void()> onChange;
    // The path bar submitted, with its text as typed.
    std::function<void(const std::string&)> onNavigatePath;
    std::function<void()> onToggleHidden;
    // The user worked in this pane with the mouse: after a click on a row
    // and when a rename in place ends.
    std::function<void()> onActivate;
    std::function<void()> onSwitchPane;
    // A pane action from a context menu or a shortcut.
    std::function<void(PaneAction)> onAction;
};

// The reveal follower's work for the request `path` of `pane`: ten times,
// waits `interval`, then scrolls the row to the middle with `scroll`;
// afterwards clears the pane's reveal request when it still is `path`.
// Holds the pane until it ends.
asio::awaitable<void> revealPaneRow(std::shared_ptr<PaneModel> pane, std::function<void(const std::string&)> scroll,
                                    std::string path, std::chrono::milliseconds interval);

// The list of a pane view: the rows, painted by PaneListDelegate, and the
// widget that takes the pane's keys. Qt's own selection, editing, keyboard
// search and drag are off; clicks, menus, drags and drops go to the view.
class PaneList final : public QListView {
    Q_OBJECT
public:
    explicit PaneList(SFTPPaneView& view, QWidget* parent = nullptr);

    void keyboardSearch(const QString&) override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SFTPPaneView& view_;
    int pressRow_ = -1;
    QPoint pressAt_;
    Qt::KeyboardModifiers pressModifiers_;
    bool dragged_ = false;
    // The release that ends a double-click is no click of its own.
    bool afterDoubleClick_ = false;
};

// The file list of one pane, top to bottom: the toolbar (back, forward, the
// side label, refresh, show or hide hidden files, change folder or
// connection); while the pane has a file system, the path bar and the
// column header; the list (".." row, empty-state line, one row per shown
// entry); while a listing loads, a busy indicator; while the pane holds an
// error, its sentence. Colours come from the current theme at each paint.
//
// The view changes its model only for sorting, column widths, refresh,
// selection by click or key, opening a folder and the rename in place;
// everything else goes out through the callbacks. The keyboard reaches the
// pane through the list's KeyCapture (active while the pane is active, has a
// file system and no rename is open; its focus counter is focusBump), which
// hands every key to handlePaneKey.
//
// The list follows the cursor: each new cursor row is scrolled into view at
// once and again on the next turn of the event loop (rows not laid out yet).
// A reveal request is scrolled to the middle ten times, revealInterval
// apart, then cleared unless another request replaced it meanwhile.
class SFTPPaneView final : public QWidget {
    Q_OBJECT
public:
    SFTPPaneView(std::shared_ptr<PaneModel> model, QString sideLabel, PaneViewCallbacks callbacks, bool isActive,
                 std::int64_t focusBump, ThemeManager& theme, QWidget* parent = nullptr);
    ~SFTPPaneView() override;

    // Inputs, replaced as the owner's state changes.
    const std::shared_ptr<PaneModel>& model() const noexcept { return model_; }
    const QString& sideLabel() const noexcept { return sideLabel_; }
    void setSideLabel(const QString& label);
    void setCallbacks(PaneViewCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    bool isActive() const noexcept { return isActive_; }
    void setActive(bool active);
    std::int64_t focusBump() const noexcept { return focusBump_; }
    void setFocusBump(std::int64_t bump);

    // View-local state.
    QString pathText() const;
    const QString& renameText() const noexcept { return renameText_; }
    // Whoever starts a rename sets the text first, then the model's
    // renamingPath.
    void setRenameText(const QString& text);
    double dragStartExt() const noexcept { return dragStartExt_; }
    double dragStartSize() const noexcept { return dragStartSize_; }
    double dragStartModified() const noexcept { return dragStartModified_; }

    // A key press: the pane's key table decides (decidePaneKey) and the
    // command is carried out. False when the pane does not take the key.
    bool handlePaneKey(const PaneKeyEvent& key);
    // Scrolls the row of `path` (an entry path or "..") into view.
    void scrollToRow(const std::string& path, QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);
    static constexpr std::chrono::milliseconds defaultRevealInterval{60};
    void setRevealInterval(std::chrono::milliseconds interval) { revealInterval_ = interval; }

    // Parts, for the pane's keyboard handling and for tests.
    PaneList* list() const noexcept { return list_; }
    PaneListRows& rows() const noexcept { return *rows_; }
    KeyCapture& keyCapture() const noexcept { return *keyCapture_; }
    PaneColumnHeader* header() const noexcept { return header_; }
    QWidget* pathBar() const noexcept { return pathBar_; }
    QLineEdit* pathField() const noexcept { return pathField_; }
    QToolButton* backButton() const noexcept { return back_; }
    QToolButton* forwardButton() const noexcept { return forward_; }
    QToolButton* refreshButton() const noexcept { return refresh_; }
    QToolButton* hiddenButton() const noexcept { return hidden_; }
    QToolButton* changeButton() const noexcept { return change_; }
    BusySpinner* progress() const noexcept { return progress_; }
    QLabel* errorLabel() const noexcept { return error_; }
    // The rename field while a rename is open on a shown row.
    RenameField* renameField() const noexcept { return renameField_; }
    // The symbol the hidden-files button shows: "eye" or "eye.slash".
    QString hiddenButtonSymbol() const;

    ThemeManager& theme() const noexcept { return theme_; }
    // What row `row` shows now.
    PaneRowLook rowLook(int row) const;
    // Whether the list is outlined as a whole: it has the keyboard in the
    // active pane while no row carries the cursor outline (no cursor, or
    // one on no row), so that the keyboard's place still shows.
    bool outlinesList() const;
    bool isUnderRename(int row) const;

    // The gestures, as the list's mouse handling calls them.
    void clickRow(int row, Qt::KeyboardModifiers modifiers);
    void doubleClickRow(int row);
    // The menu of `row` (a row's own, or the list area's for "..", the
    // empty-state line and -1).
    PaneMenu menuForRow(int row) const;
    // Shown at globalPos; deletes itself when closed.
    QMenu* showMenu(int row, const QPoint& globalPos);
    // What a menu entry does for `row`'s entry (none for the list area's menu).
    void runMenuCommand(PaneMenuCommand command, const std::optional<FileEntry>& entry);
    // The rename in place of `entry`: its name as the text, then the
    // model's renamingPath.
    void startRename(const FileEntry& entry);
    void commitRename();
    void cancelRename();
    // What a drag of `row` carries: the entry's path as plain text, for a
    // file row only.
    std::unique_ptr<QMimeData> dragData(int row) const;
    void startDrag(int row);
    // A drop of `data` on `row`: taken (true) by a folder row when the data
    // holds text, which goes to onDropOnFolder as a list of one text.
    bool dropOnRow(int row, const QMimeData& data);

    // Drag events over the list: a folder row takes text; anywhere else they
    // go on to the nearest widget around the view that takes drops (the pane
    // column), as though the list were not there.
    void listDragEnter(QDragEnterEvent* event);
    void listDragMove(QDragMoveEvent* event);
    void listDragLeave();
    void listDrop(QDropEvent* event);
    // The modifier keys of the drop being delivered (or last delivered).
    Qt::KeyboardModifiers dropModifiers() const noexcept { return dropModifiers_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildPathBar();
    // Escape in the path field: the shown path again, the keyboard to the list.
    void leavePathField();
    void applyTheme();
    void refreshToolbar();
    void refreshLocation();
    void refreshFooter();
    void updateKeyCapture();
    void followCursor();
    void followReveal();
    void syncRenameField();
    void closeRenameField();
    void placeRenameField();
    void rememberScroll();
    void restoreScroll();
    void updateHeaderInset();
    bool isFolderRow(int row) const;
    QWidget* outerDropTarget() const;
    void leaveOuterDropTarget();
    bool enterOuterDropTarget(QWidget* outer, QDropEvent* event, const QPoint& at);

    // A copy runs: the callback may replace the callbacks while it runs.
    template <class... Args, class... Given>
    static void fire(const std::function<void(Args...)>& callback, Given&&... args) {
        if (!callback) return;
        const std::function<void(Args...)> running = callback;
        running(std::forward<Given>(args)...);
    }

    std::shared_ptr<PaneModel> model_;
    QString sideLabel_;
    PaneViewCallbacks callbacks_;
    bool isActive_;
    std::int64_t focusBump_;
    ThemeManager& theme_;

    QString renameText_;
    double dragStartExt_ = 0;
    double dragStartSize_ = 0;
    double dragStartModified_ = 0;

    PaneListRows* rows_;
    PaneListDelegate* delegate_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QWidget* sideLabelView_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QToolButton* hidden_ = nullptr;
    QToolButton* change_ = nullptr;
    QWidget* pathBar_ = nullptr;
    QLabel* pathSymbol_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    bool pathBarShown_ = false;
    PaneColumnHeader* header_ = nullptr;
    PaneList* list_ = nullptr;
    KeyCapture* keyCapture_ = nullptr;
    QWidget* progressRow_ = nullptr;
    BusySpinner* progress_ = nullptr;
    QLabel* error_ = nullptr;

    QPointer<RenameField> renameField_;
    // The entry under rename as its row last showed it.
    std::optional<FileEntry> renameEntry_;

    std::optional<std::string> followedCursor_;
    std::chrono::milliseconds revealInterval_ = defaultRevealInterval;

    int scrollBeforeReset_ = 0;
    std::string pathOfRows_;

    // The widget around the view that drags over the list were passed on to.
    QPointer<QWidget> dropForwardedTo_;
    bool dropForwardAccepted_ = false;
    Qt::DropAction dropForwardAction_ = Qt::IgnoreAction;
    Qt::KeyboardModifiers dropModifiers_;
};

}  // namespace orrindel
