#pragma once

#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

namespace orrindel {

class ThemeManager;

// Paints the sidebar's rows from the current theme's palette: vault rows
// (chevron, colour mark, name, host count), group rows (indented by depth:
// chevron, folder, name, host count) and host rows (indented: idle dot,
// label, and the kind symbol or the warning triangle). Counts are drawn
// with digits of equal width. The keyboard's current row is outlined while
// the list has the focus.
//
// Tool tips: a vault row's name; a host row's label and address, and its
// warning over the triangle. Every row has the same height.
class SidebarDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 26;
    static constexpr int listInset = 8;
    static constexpr int groupIndent = 14;
    static constexpr int nestedInset = 16;

    explicit SidebarDelegate(ThemeManager& theme, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a host row's trailing symbol (kind or warning) lies.
    static QRect trailingSymbolRect(const QRect& row);

private:
    QPixmap symbol(const QString& name, int size, const QColor& color, qreal ratio) const;

    ThemeManager& theme_;
    mutable QHash<QString, QPixmap> symbols_;
};

}  // namespace orrindel
