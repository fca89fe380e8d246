#include <app/main-window/MainWindowView.hpp>

#include <app/exchange/ExportSheet.hpp>
#include <app/exchange/ImportSheet.hpp>
#include <app/hosts-keys/HostEditorView.hpp>

#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/MainWindowStatusBar.hpp>
#include <app/main-window/MainWindowToolBar.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/main-window/VaultEditorSheet.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>

#include <QEvent>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orrindel {

namespace {

QWidget* column(const QString& name) {
    auto* widget = new QWidget;
    widget->setObjectName(name);
    widget->setAttribute(Qt::WA_StyledBackground);
    return widget;
}

// The window's own colours, over the application's style sheet.
QString mainWindowStyleSheet(const Palette& p) {
    return QStringLiteral(R"(
QToolBar#mainToolbar { background: %1; border: none; border-bottom: 1px solid %2; padding: 4px 8px; spacing: 2px; }
QToolBar#mainToolbar QToolButton { background: transparent; border: 1px solid transparent; border-radius: 6px; padding: 4px; }
QToolBar#mainToolbar QToolButton:hover { background: %3; }
QToolBar#mainToolbar QToolButton:pressed { background: %4; }
QToolBar#mainToolbar QToolButton::menu-indicator { image: none; width: 0px; }
QWidget#sidebarColumn { background: %5; }
QWidget#emptyDetail, QWidget#workspace { background: %6; }
QSplitter#mainSplit::handle { background: %2; }
QStatusBar#statusBar { background: %7; border-top: 1px solid %2; }
QStatusBar#statusBar::item { border: none; }
)")
        .arg(cssColor(p.windowBackground), cssColor(p.borderSubtle), cssColor(p.accent, 0.12), cssColor(p.accent, 0.24),
             cssColor(p.sidebar), cssColor(p.terminalBackground), cssColor(p.raisedSurface));
}

}  // namespace

MainWindowView::MainWindowView(VaultDatabase database, MainWindowEnvironment environment, QWidget* parent)
    : QWidget(parent),
      model_(new MainWindowModel(std::move(database), std::move(environment), this)),
      toolBar_(new MainWindowToolBar(*model_, model_->environment().theme)),
      split_(new QSplitter(Qt::Horizontal)),
      sidebar_(new SidebarView(*model_, model_->environment().theme)),
      detail_(new QStackedWidget),
      emptyDetail_(column(QStringLiteral("emptyDetail"))),
      workspace_(column(QStringLiteral("workspace"))),
      statusBar_(new MainWindowStatusBar(*model_, model_->environment().theme)),
      sheets_(new SheetPresenter(*model_, *this)),
      alerts_(new AlertPresenter(*model_, *this)) {
    setObjectName(QStringLiteral("mainWindow"));

    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);
    detail_->setObjectName(QStringLiteral("detailColumn"));
    detail_->addWidget(emptyDetail_);
    detail_->addWidget(workspace_);
    split_->setObjectName(QStringLiteral("mainSplit"));
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->addWidget(sidebar_);
    split_->addWidget(detail_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarInitialWidth, 1000});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(split_, 1);
    layout->addWidget(statusBar_);

    registerSheets();
    connect(model_, &MainWindowModel::workspaceChanged, this, &MainWindowView::showDetail);
    connect(&model_->environment().theme, &ThemeManager::currentChanged, this, &MainWindowView::applyTheme);
    showDetail();
    applyTheme();
}

void MainWindowView::registerSheets() {
    // The vault editor writes the vault itself and asks for the reload.
    const auto vaultEditor = [this](const SidebarSheet& sheet, QWidget* parent) -> QDialog* {
        auto reload = [model = QPointer<MainWindowModel>(model_)] {
            if (model) model->startReload();
        };
        return new VaultEditorSheet(model_->database(), sheet.vault(), reload, model_->environment().theme, parent);
    };
    sheets_->setFactory(SidebarSheet::Kind::editVault, vaultEditor);
    sheets_->setFactory(SidebarSheet::Kind::newVault, vaultEditor);

    // The host editor reloads the window after its save, also when it was
    // closed while the write ran.
    const auto hostEditor = [this](const SidebarSheet& sheet, QWidget* parent) -> QDialog* {
        auto reload = [model = QPointer<MainWindowModel>(model_)] {
            if (model) model->startReload();
        };
        HostEditorInputs inputs{model_->vaults(), model_->hosts(),    model_->identities(), model_->keys(),
                                sheet.host(),     sheet.vaultID(),    sheet.groupID()};
        return new HostEditorView(model_->database(), std::move(inputs), reload, model_->environment().theme, parent);
    };
    sheets_->setFactory(SidebarSheet::Kind::newHost, hostEditor);
    sheets_->setFactory(SidebarSheet::Kind::editHost, hostEditor);

    sheets_->setFactory(SidebarSheet::Kind::exportVault, [this](const SidebarSheet&, QWidget* parent) -> QDialog* {
        return new ExportSheet(model_->database(), exchange_, model_->environment().theme, parent);
    });
    // An import reloads the window (the reload ends with the forwarding
    // reconcile), also when the sheet was closed while the import ran; a
    // window discarded by a lock is not reloaded.
    sheets_->setFactory(SidebarSheet::Kind::importVault, [this](const SidebarSheet&, QWidget* parent) -> QDialog* {
        auto onImported = [model = QPointer<MainWindowModel>(model_)] {
            if (model) model->startReload();
        };
        return new ImportSheet(model_->database(), onImported, exchange_, model_->environment().theme, parent);
    });
}

void MainWindowView::showDetail() { detail_->setCurrentWidget(model_->showsWorkspace() ? workspace_ : emptyDetail_); }

void MainWindowView::applyTheme() { setStyleSheet(mainWindowStyleSheet(model_->environment().theme.palette())); }

void MainWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The screen before this one took the focus with it.
    if (QWidget* first = toolBar_->firstFocusableButton()) first->setFocus(Qt::OtherFocusReason);
    model_->windowShown();
}

void MainWindowView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A fingerprint reader may have come or gone while the window was away.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) model_->refreshToolbar();
}

}  // namespace orrindel
