#pragma once

#include <app/exchange/ExchangeServices.hpp>
#include <app/hosts-keys/KeyFiles.hpp>
#include <app/main-window/MainWindowModel.hpp>

#include <vault-store/VaultDatabase.hpp>

#include <QWidget>

class QSplitter;
class QStackedWidget;

namespace orrindel {

class AlertPresenter;
class EmptyDetailView;
class MainWindowStatusBar;
class MainWindowToolBar;
class PaneHost;
class SheetPresenter;
class SidebarView;
class TabStripView;
class TrustSheetPresenter;

// The main window's content while the vault is open: the toolbar, a split
// of the sidebar column and the detail column, and the status bar, with the
// window's sheets and alerts. Its state and operations live in its model.
// The root view builds a new one at every unlock and drops it at the lock,
// with everything it holds.
class MainWindowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 180;
    static constexpr int sidebarInitialWidth = 230;
    static constexpr int sidebarMaximumWidth = 460;

    MainWindowView(VaultDatabase database, MainWindowEnvironment environment, QWidget* parent = nullptr);
    // Hands the terminal views back to their tabs before any widget goes.
    ~MainWindowView() override;

    MainWindowModel& model() const noexcept { return *model_; }
    MainWindowToolBar* toolBar() const noexcept { return toolBar_; }
    MainWindowStatusBar* statusBar() const noexcept { return statusBar_; }
    SheetPresenter& sheets() const noexcept { return *sheets_; }
    AlertPresenter& alerts() const noexcept { return *alerts_; }
    TrustSheetPresenter& trustSheets() const noexcept { return *trust_; }
    QSplitter* split() const noexcept { return split_; }
    SidebarView* sidebarColumn() const noexcept { return sidebar_; }
    // Shows the empty-detail view or the workspace: the tab strip over the
    // pane host.
    QStackedWidget* detailColumn() const noexcept { return detail_; }
    QWidget* emptyDetailView() const noexcept;
    QWidget* workspaceView() const noexcept { return workspace_; }
    TabStripView* tabStrip() const noexcept { return strip_; }
    PaneHost* paneHost() const noexcept { return paneHost_; }

    // Lets the terminal views go, before the window is discarded at a lock:
    // the terminals run on into the next window.
    void releaseTerminalViews();
    // Hands the editors with unsaved text to the application's holder.
    void keepUnsavedEditors();

    // What the export and import sheets opened from now on work through
    // (the file dialogs and a worker thread of their own unless set).
    void setExchangeServices(ExchangeServices services) { exchange_ = std::move(services); }
    // What the key manager pane made from now on works through (the file
    // dialog and a worker thread unless set).
    void setKeySheetServices(KeySheetServices services) { keyServices_ = std::move(services); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void registerSheets();
    void registerPanes();
    // A new editor view every time an editor tab is shown.
    void registerEditorPane();
    void showDetail();
    void applyTheme();

    MainWindowModel* model_;
    MainWindowToolBar* toolBar_;
    QSplitter* split_;
    SidebarView* sidebar_;
    QStackedWidget* detail_;
    EmptyDetailView* emptyDetail_;
    QWidget* workspace_;
    TabStripView* strip_;
    PaneHost* paneHost_;
    MainWindowStatusBar* statusBar_;
    SheetPresenter* sheets_;
    AlertPresenter* alerts_;
    TrustSheetPresenter* trust_;
    ExchangeServices exchange_ = defaultExchangeServices();
    KeySheetServices keyServices_;
    bool shownOnce_ = false;
};

}  // namespace orrindel
