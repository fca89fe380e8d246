#pragma once

#include <app/sftp-panes/SFTPConsole.hpp>

#include <QColor>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QLabel;
class QListView;
class QPropertyAnimation;

namespace orrindel {

struct Palette;
class ThemeManager;

// The colour of a console line's text.
QColor consoleLevelColor(SFTPConsole::Level level, const Palette& palette);

// The "Console" page of a file-browser tab's bottom panel: the tab's
// console lines, oldest first, each with its time of day and its text in
// its level's colour. It follows the newest line: 150 ms after the last of
// a burst of appended lines it scrolls that line into view once, also when
// the console is full and an append drops the oldest line. It only reads
// the console.
class ConsoleSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int followDelayMs = 150;

    ConsoleSection(std::shared_ptr<SFTPConsole> console, ThemeManager& theme, QWidget* parent = nullptr);

    QListView* list() const noexcept { return list_; }
    QLabel* emptyLabel() const noexcept { return empty_; }

signals:
    // The list was scrolled to the newest line, `id`.
    void followed(const QUuid& id);

private:
    void refresh();
    // The theme's colours; only when the theme changes, since a new style
    // sheet lays every line out again.
    void applyLook();
    void follow();

    std::shared_ptr<SFTPConsole> console_;
    ThemeManager& theme_;
    QListView* list_;
    QLabel* empty_;
    QTimer followTimer_;
};

// The network symbol pulsing between faint and full while a pane connects.
class PulsingNetworkIcon final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit PulsingNetworkIcon(ThemeManager& theme, QWidget* parent = nullptr);

    double opacity() const noexcept { return opacity_; }
    void setOpacity(double opacity);
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ThemeManager& theme_;
    double opacity_ = 0.4;
    QPropertyAnimation* pulse_;
};

}  // namespace orrindel
