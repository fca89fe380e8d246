#include <app/main-window/MainWindowView.hpp>

#include <app/exchange/ExportSheet.hpp>
#include <app/exchange/ImportSheet.hpp>
#include <app/hosts-keys/HostEditorView.hpp>
#include <app/hosts-keys/KeyManagerView.hpp>
#include <app/hosts-keys/KnownHostsView.hpp>

#include <app/forwarding/ForwardingService.hpp>
#include <app/forwarding/ForwardingViewPane.hpp>
#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/ConnectSheet.hpp>
#include <app/main-window/EmptyDetailView.hpp>
#include <app/main-window/MainWindowStatusBar.hpp>
#include <app/main-window/MainWindowToolBar.hpp>
#include <app/main-window/PaneHost.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/main-window/TabStripView.hpp>
#include <app/main-window/TrustSheetPresenter.hpp>
#include <app/main-window/VaultEditorSheet.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QEvent>
#include <QPointer>
#include <app/sftp-panes/LocalFolderAccess.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>

#include <QSplitter>

#include <algorithm>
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
QWidget#workspace { background: %6; }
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
      emptyDetail_(new EmptyDetailView(model_->environment().theme)),
      workspace_(column(QStringLiteral("workspace"))),
      strip_(new TabStripView(*model_, model_->environment().theme)),
      paneHost_(new PaneHost(*model_, model_->environment().theme)),
      statusBar_(new MainWindowStatusBar(*model_, model_->environment().theme)),
      sheets_(new SheetPresenter(*model_, *this)),
      alerts_(new AlertPresenter(*model_, *this)),
      trust_(new TrustSheetPresenter(model_->environment().forwarding.hostKeys(), model_->environment().theme, *this)) {
    setObjectName(QStringLiteral("mainWindow"));

    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);
    detail_->setObjectName(QStringLiteral("detailColumn"));
    auto* workspace = new QVBoxLayout(workspace_);
    workspace->setContentsMargins(0, 0, 0, 0);
    workspace->setSpacing(0);
    workspace->addWidget(strip_);
    workspace->addWidget(paneHost_, 1);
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
    registerPanes();
    connect(model_, &MainWindowModel::workspaceChanged, this, &MainWindowView::showDetail);
    connect(model_, &MainWindowModel::vaultsChanged, this,
            [this] { emptyDetail_->setHasVaults(!model_->vaults().empty()); });
    connect(paneHost_, &PaneHost::keyboardLeftTerminal, strip_, &TabStripView::focusActiveChip);
    connect(&model_->environment().theme, &ThemeManager::currentChanged, this, &MainWindowView::applyTheme);
    showDetail();
    applyTheme();
}

MainWindowView::~MainWindowView() { paneHost_->release(); }

void MainWindowView::releaseTerminalViews() { paneHost_->release(); }

void MainWindowView::keepUnsavedEditors() { model_->keepUnsavedEditors(); }

QWidget* MainWindowView::emptyDetailView() const noexcept { return emptyDetail_; }

void MainWindowView::registerPanes() {
    // The key manager reloads the window after each of its loads; the
    // reload leaves the pane as it is, so the view is not made again.
    paneHost_->setPaneFactory(ContentPane::Kind::keys, [this](const ContentPane&, QWidget* parent) -> QWidget* {
        auto reload = [model = QPointer<MainWindowModel>(model_)] {
            if (model) model->startReload();
        };
        return new KeyManagerView(model_->database(), reload, model_->environment().theme, keyServices_, parent);
    });
    paneHost_->setPaneFactory(ContentPane::Kind::knownHosts, [this](const ContentPane&, QWidget* parent) -> QWidget* {
        return new KnownHostsView(model_->database(), model_->environment().theme, parent);
    });
    // A failed write of the forwarding pane shows the window's notice, also
    // when the pane has gone meanwhile.
    paneHost_->setPaneFactory(ContentPane::Kind::forwarding, [this](const ContentPane&, QWidget* parent) -> QWidget* {
        auto writeFailed = [model = QPointer<MainWindowModel>(model_)] {
            if (model) model->showNotice(MainWindowModel::writeFailedNotice);
        };
        return new ForwardingViewPane(model_->database(), model_->environment().forwarding, std::move(writeFailed),
                                      model_->environment().theme, parent);
    });
    // A file-browser tab gets a new view every time it is shown.
    paneHost_->setPaneFactory(ContentPane::Kind::sftp, [this](const ContentPane& pane, QWidget* parent) -> QWidget* {
        const auto& tabs = model_->sftpTabs();
        const auto found =
            std::find_if(tabs.begin(), tabs.end(), [&](const auto& tab) { return tab->id() == pane.tab(); });
        if (found == tabs.end()) return nullptr;
        const auto& tab = *found;
        std::vector<HostRecord> sshHosts;
        for (const auto& host : model_->hosts()) {
            if (host.connType == ConnType::ssh) sshHosts.push_back(host);
        }
        auto access = std::make_shared<LocalFolderAccess>(model_->environment().app.preferences,
                                                          std::make_shared<DialogFolderPicker>(this));
        return new SFTPTabView(*tab, std::move(sshHosts), model_->sftpTabCallbacks(*tab), std::move(access),
                               model_->environment().theme, parent);
    });
    registerEditorPane();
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
    // closed while the write ran, and after its key sheets stored a key, so
    // the connection test and the status bar know that key.
    const auto hostEditor = [this](const SidebarSheet& sheet, QWidget* parent) -> QDialog* {
        auto reload = [model = QPointer<MainWindowModel>(model_)] {
            if (model) model->startReload();
        };
        HostEditorInputs inputs{model_->vaults(), model_->hosts(),    model_->identities(), model_->keys(),
                                sheet.host(),     sheet.vaultID(),    sheet.groupID()};
        auto* editor =
            new HostEditorView(model_->database(), std::move(inputs), reload, model_->environment().theme, parent);
        editor->setTestConnection([model = model_](HostTestInput input) { return model->testConnection(std::move(input)); });
        editor->setOnKeyStored(reload);
        return editor;
    };
    sheets_->setFactory(SidebarSheet::Kind::newHost, hostEditor);
    sheets_->setFactory(SidebarSheet::Kind::editHost, hostEditor);

    // The typed login is used for this one connect; nothing is stored.
    sheets_->setFactory(SidebarSheet::Kind::connect, [this](const SidebarSheet& sheet, QWidget* parent) -> QDialog* {
        if (!sheet.host()) return nullptr;
        auto onConnect = [model = QPointer<MainWindowModel>(model_), host = *sheet.host()](const QString& username,
                                                                                        const QString& password) {
            if (model) model->connectWithTypedPassword(username, password, host);
        };
        return new ConnectSheet(*sheet.host(), std::move(onConnect), model_->environment().theme, parent);
    });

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
    // The screen before this one took the focus with it. Typing goes where
    // it is meant to: the terminal the detail column shows, else the
    // sidebar list; never a toolbar button, which a first Space would press.
    sidebar_->list()->setFocus(Qt::OtherFocusReason);
    if (paneHost_->shownTerminal()) model_->refocusActiveTerminal();
    model_->windowShown();
}

void MainWindowView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A fingerprint reader may have come or gone while the window was away.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) model_->refreshToolbar();
}

}  // namespace orrindel
