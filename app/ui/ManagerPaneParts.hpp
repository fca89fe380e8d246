#pragma once

#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orrindel {

class ThemeManager;

// The pieces the key manager and known-hosts panes are built from.

// A plain button showing only a symbol in the faint tone, with a help
// text; the focus shows as a ring.
class SymbolButton final : public QPushButton {
public:
    SymbolButton(const QString& symbol, const QString& help, ThemeManager& theme, QWidget* parent = nullptr);

private:
    void paintSymbol();

    QString symbol_;
    ThemeManager& theme_;
};

// A short text in the small caption style on a capsule filled with the
// field background: a key's or host key's type in the faint tone, or a
// forwarding rule's type, semibold in the light accent and padded closer.
class CapsuleLabel final : public QWidget {
public:
    enum class Look { faint, accent };

    CapsuleLabel(const QString& text, ThemeManager& theme, Look look = Look::faint, QWidget* parent = nullptr);

    const QString& text() const noexcept { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ThemeManager& theme_;
    Look look_;
};

// A symbol at 36 in the faint tone above a muted text, centred in the pane.
class EmptyState final : public QWidget {
public:
    EmptyState(const QString& symbol, const QString& text, ThemeManager& theme, QWidget* parent = nullptr);

    QLabel* symbolLabel() const noexcept { return symbol_; }
    QLabel* textLabel() const noexcept { return text_; }

private:
    QLabel* symbol_;
    QLabel* text_;
};

// One row of a manager list: its content laid out left to right, 12 apart.
// The row draws the accent outline while it or a child other than a button
// holds the focus (buttons draw their own).
class ManagerPaneRow : public QWidget {
public:
    explicit ManagerPaneRow(ThemeManager& theme, QWidget* parent = nullptr);

    QHBoxLayout* content() const noexcept { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusInside() const;

    ThemeManager& theme_;

private:
    QHBoxLayout* content_;
};

// Paints, on `surface`, the rounded raised surface behind `rows` (laid out
// on it, top to bottom) with a hairline between two rows.
void paintRowSurface(QWidget& surface, const std::vector<ManagerPaneRow*>& rows, ThemeManager& theme);

// The list of a manager pane: its rows on one rounded surface with hairline
// separators, scrolling when they do not fit; the window background shows
// around it.
class ManagerList final : public QScrollArea {
public:
    explicit ManagerList(ThemeManager& theme, QWidget* parent = nullptr);

    // Replaces the rows; the list takes them.
    void setRows(std::vector<ManagerPaneRow*> rows);
    const std::vector<ManagerPaneRow*>& rows() const noexcept { return rows_; }

private:
    class Surface;
    Surface* surface_;
    QVBoxLayout* column_;
    std::vector<ManagerPaneRow*> rows_;
};

}  // namespace orrindel
