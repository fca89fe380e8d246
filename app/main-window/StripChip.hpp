#pragma once

#include <app/main-window/ChipFace.hpp>
#include <app/main-window/StripRef.hpp>

#include <QAbstractButton>
#include <QPoint>

class QLineEdit;
class QMenu;
class QToolButton;

namespace orrindel {

class MainWindowModel;
class ThemeManager;

// One chip of the tab strip, drawn from the face its model decides: a click
// (or Return, Space) shows its tab, a double click renames a terminal or
// file-browser chip in place, its close button and its context menu (also
// from the Menu key or Shift+F10) act through the model. Dragging it
// reorders the strip: every chip is a drop target that moves the dragged
// chip next to itself as soon as the drag enters it. The payload is the
// text "tab", which names nothing; the model knows which chip is dragged.
class StripChip final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int renameFieldWidth = 90;

    StripChip(StripRef ref, MainWindowModel& model, ThemeManager& theme, QWidget* parent = nullptr);

    const StripRef& ref() const noexcept { return ref_; }
    const ChipFace& face() const noexcept { return face_; }
    void setFace(const ChipFace& face);

    QLineEdit* renameField() const noexcept { return rename_; }
    QToolButton* closeButton() const noexcept { return close_; }
    // The text a compact chip shows beside its symbol.
    QString shownText() const;

    // Opens the chip's context menu at a global position; it deletes
    // itself when closed.
    QMenu* showMenu(const QPoint& globalPos);

    // Takes the chip away: at once, or when the drag it started ends.
    void retire();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Metrics;
    Metrics metrics() const;
    bool renamable() const;
    void placeChildren();
    void followRename();
    void commitRename();
    void cancelRename();
    void startDrag();
    void applyTheme();
    QPoint menuPosition() const;

    const StripRef ref_;
    MainWindowModel& model_;
    ThemeManager& theme_;
    ChipFace face_;
    QToolButton* close_;
    QLineEdit* rename_;
    QPoint pressPosition_;
    bool faced_ = false;
    bool dragging_ = false;
    bool retired_ = false;
};

}  // namespace orrindel
