#pragma once

#include <app/sftp-panes/PaneSortOrder.hpp>

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace orrindel {

class PaneModel;
class ThemeManager;

// The handle between two header titles that resizes the column to its
// right: 7 × 15 with a 1-point line in its middle and the left-right resize
// cursor over it. A drag starts once the pointer has moved 1 point from the
// press; from then each move reports the horizontal translation since the
// press (in screen coordinates), and the release reports the last one.
class ResizeBoundaryCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cellWidth = 7;
    static constexpr int cellHeight = 15;

    std::function<void()> onStart;
    std::function<void(double)> onChanged;
    std::function<void(double)> onEnded;

    explicit ResizeBoundaryCell(ThemeManager& theme, QWidget* parent = nullptr);

    bool isDragging() const noexcept { return dragging_; }
    QSize sizeHint() const override { return {cellWidth, cellHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ThemeManager& theme_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_;
};

// A column title that sorts the pane by its column: the title in the
// caption font, and beside it, only for the sort column, a chevron pointing
// up while ascending and down while descending. Leading columns put both
// at their left edge, trailing ones at their right edge.
class PaneSortButton final : public QAbstractButton {
    Q_OBJECT
public:
    PaneSortButton(const QString& title, PaneSortKey key, bool trailing, const PaneModel& pane, ThemeManager& theme,
                   QWidget* parent = nullptr);

    PaneSortKey key() const noexcept { return key_; }
    bool isSortColumn() const;
    // "chevron.up", "chevron.down", or empty when this is not the sort column.
    QString chevron() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaneSortKey key_;
    bool trailing_;
    const PaneModel& pane_;
    ThemeManager& theme_;
};

// The column header of a pane: a 22-point space over the icons, the
// "Name", "Ext", "Size" and "Modified" titles and a resize handle before
// each of the last three, placed like the row cells below them; on the
// raised surface with a divider along its bottom edge. A title click sorts
// the pane; the handles' drags are wired by the pane list view.
class PaneColumnHeader final : public QWidget {
    Q_OBJECT
public:
    PaneColumnHeader(std::shared_ptr<PaneModel> pane, ThemeManager& theme, QWidget* parent = nullptr);

    // Name, Ext, Size, Modified.
    const std::array<PaneSortButton*, 4>& sortButtons() const noexcept { return buttons_; }
    // Before Ext, Size, Modified.
    const std::array<ResizeBoundaryCell*, 3>& resizeHandles() const noexcept { return handles_; }

    // Room kept free at the right end, over the list's scroll bar.
    void setTrailingInset(int inset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();

    std::shared_ptr<PaneModel> pane_;
    ThemeManager& theme_;
    std::array<PaneSortButton*, 4> buttons_{};
    std::array<ResizeBoundaryCell*, 3> handles_{};
    int trailingInset_ = 0;
};

}  // namespace orrindel
