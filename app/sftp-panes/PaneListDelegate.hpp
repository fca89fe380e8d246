#pragma once

#include <app/sftp-panes/PaneRowLook.hpp>

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

namespace orrindel {

class PaneModel;
class ThemeManager;

// Paints the rows of a pane's list from their looks (see paneRowLook):
// entry rows with icon, name, extension, size and date in the pane's
// columns, the ".." row, the empty-state line, the selection background,
// the cursor outline and the divider under each ".." and entry row. Every
// row has the same height.
class PaneListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int verticalPadding = 5;
    static constexpr int symbolSize = 14;

    // look: the look of a row, asked for as the row is painted.
    PaneListDelegate(std::function<PaneRowLook(int row)> look, std::shared_ptr<PaneModel> pane, ThemeManager& theme,
                     QObject* parent = nullptr);

    // The height of every row, divider included.
    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPixmap symbol(const QString& name, int size, const QColor& color, qreal ratio) const;
    void paintEmptyState(QPainter& painter, const QRect& row, const PaneRowLook& look, qreal ratio) const;

    std::function<PaneRowLook(int row)> look_;
    std::shared_ptr<PaneModel> pane_;
    ThemeManager& theme_;
    mutable QHash<QString, QPixmap> symbols_;
};

}  // namespace orrindel
