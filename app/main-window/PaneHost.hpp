#pragma once

#include <app/main-window/ContentPane.hpp>
#include <app/terminal/TerminalView.hpp>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QStackedLayout;

namespace orrindel {

class EmptyDetailView;
class MainWindowModel;
class SessionsModel;
class ThemeManager;

// The content of the detail column under the tab strip, in two layers.
//
// The terminal layer holds every terminal tab's view for as long as the tab
// exists, whatever is shown, so each keeps its screen, scrollback, size and
// connection: all of them are laid out over one another and follow every
// resize, and only the active tab's view, while the terminal area is shown,
// is painted, takes the mouse and can hold the keyboard. The views belong
// to their tabs' controllers: the host only borrows them and hands every
// one back (without a parent) when it is released or destroyed.
//
// The pane layer lies on top: the current manager pane, file-browser or
// editor tab's view, made when that pane comes to the front and dropped when
// another does (a reload of the window rebuilds nothing); the empty state
// for the terminal area without tabs and for a pane that names a tab or a
// view that does not exist.
class PaneHost final : public QWidget {
    Q_OBJECT
public:
    // Builds the view of a pane, a child of `parent`.
    using Factory = std::function<QWidget*(const ContentPane& pane, QWidget* parent)>;

    PaneHost(MainWindowModel& model, ThemeManager& theme, QWidget* parent = nullptr);
    ~PaneHost() override;

    // The view for panes of this kind (keys, known hosts, forwarding, sftp,
    // editor); without one the pane shows the empty state.
    void setPaneFactory(ContentPane::Kind kind, Factory factory);

    // The terminal views held, in the sessions model's order.
    std::vector<TerminalView*> terminalViews() const;
    // The view painted on top of the terminal layer, or none.
    TerminalView* shownTerminal() const noexcept { return shown_; }
    // The pane layer's current view, and whether it covers the terminals.
    QWidget* paneView() const noexcept { return paneView_; }
    bool paneLayerShown() const;
    EmptyDetailView* emptyState() const;

    // Lets go of every terminal view (they lose their parent, hidden) and
    // follows the tabs no more. The window calls it before it goes.
    void release();

signals:
    // A terminal view that had the keyboard was hidden, or the user moved
    // the keyboard out of the terminal (Ctrl+Shift+Tab): the strip takes it.
    void keyboardLeftTerminal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The key of what the pane layer shows: rebuilt only when it changes.
    struct PaneLayerKey {
        ContentPane pane = ContentPane::sessions();
        bool exists = false;
        bool operator==(const PaneLayerKey&) const = default;
    };

    void followTabs();
    void showActiveTerminal();
    void showPaneLayer();
    PaneLayerKey paneLayerKey() const;

    MainWindowModel& model_;
    // Kept apart: the host outlives the window's model while the window is
    // destroyed.
    SessionsModel& sessions_;
    ThemeManager& theme_;
    QStackedLayout* stack_;
    QWidget* paneLayer_;
    QPointer<QWidget> paneView_;
    std::optional<PaneLayerKey> paneKey_;
    std::vector<QPointer<TerminalView>> views_;
    QPointer<TerminalView> shown_;
    std::map<ContentPane::Kind, Factory> factories_;
    bool released_ = false;
};

}  // namespace orrindel
