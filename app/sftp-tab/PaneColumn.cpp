/*
 * Builds one side of the file tab: a pane view with a connection chooser over its list, both
 * working on the same PaneModel. Calls from the view change the model, start a coroutine on it or
 * go to the tab; signals from the tab and the model come back through refresh, which works out the
 * label and the active state anew. Going up or opening a path is tried on the model first, and the
 * user is asked for a folder only when the model's answer calls for it. Mouse releases are watched
 * across the child widgets to make this side the active one.
 */
#include <app/sftp-tab/PaneColumn.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/LocalFolderAccess.hpp>
#include <app/sftp-panes/PaneAttach.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/PathBytes.hpp>
#include <app/sftp-panes/SFTPPaneView.hpp>
#include <app/sftp-tab/ConnectionChooser.hpp>

#include <file-transfer/FileProvider.hpp>
#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/PathText.hpp>

#include <QChildEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace orrindel {

namespace {

// Asks for a local folder starting at `start`; a chosen one becomes the
// pane's new confined file system, a cancel changes nothing.
void askForGrant(std::shared_ptr<PaneModel> model, std::shared_ptr<LocalFolderAccess> access,
                 const std::string& start) {
    // Without folder access there is nobody to ask, and the pane stays as it is.
    if (!access) return;
    // The callback holds the model by shared pointer, so the model lives until the answer comes,
    // even if the column has gone by then.
    access->chooseFolder(QString::fromStdString(start), [model](std::optional<QString> folder) {
        if (!folder) return;
        auto provider = std::make_shared<LocalFileProvider>(folder->toStdString(), true);
        spawnOnGui(model.get(), attachProvider(std::move(provider), model));
    });
}

asio::awaitable<void> goUpTask(std::shared_ptr<PaneModel> model, std::shared_ptr<LocalFolderAccess> access) {
    const std::optional<bool> answer = co_await model->goUp();
    // Tests whether there is an answer, not what it says: true and false both end here, and only
    // an empty result leads to the folder question.
    if (answer) co_return;
    // Read after the wait, so the question starts from the parent of the path the pane has now.
    const std::string parent = parentPath(model->path());
    askForGrant(model, access, parent);
}

// The path is taken by value because the coroutine can go on after the caller's string is gone.
// Unlike goUp, openPath gives a plain bool, where true means that a folder must be asked for.
asio::awaitable<void> openPathTask(std::shared_ptr<PaneModel> model, std::shared_ptr<LocalFolderAccess> access,
                                   std::string path) {
    const bool outside = co_await model->openPath(path);
    if (!outside) co_return;
    askForGrant(model, access, path);
}

}  // namespace

QString PaneColumn::PaneSheet::identity() const {
    // The path is part of the identity, so permission sheets for different entries count as
    // different, while the two creating sheets have one fixed identity each.
    if (const auto* chmod = std::get_if<Chmod>(&kind)) return QStringLiteral("c") + pathKey(chmod->entry.path);
    if (std::holds_alternative<Mkdir>(kind)) return QStringLiteral("mkdir");
    return QStringLiteral("newfile");
}

PaneColumn::PaneColumn(std::shared_ptr<PaneModel> model, std::shared_ptr<PaneModel> other, SFTPTab::Side side,
                       std::shared_ptr<TransferEngine> engine, SFTPTab& tab, std::vector<HostRecord> sshHosts,
                       SFTPTabCallbacks callbacks, std::shared_ptr<LocalFolderAccess> folderAccess,
                       ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      other_(std::move(other)),
      side_(side),
      engine_(std::move(engine)),
      tab_(&tab),
      sshHosts_(std::move(sshHosts)),
      callbacks_(std::move(callbacks)),
      folderAccess_(std::move(folderAccess)),
      theme_(theme) {
    setObjectName(side_ == SFTPTab::Side::left ? QStringLiteral("paneColumnLeft") : QStringLiteral("paneColumnRight"));

    PaneViewCallbacks viewCallbacks;
    viewCallbacks.onUp = [this] { goUpWithGrant(); };
    viewCallbacks.onBack = [this] { spawnOnGui(model_.get(), model_->goBack()); };
    viewCallbacks.onForward = [this] { spawnOnGui(model_.get(), model_->goForward()); };
    viewCallbacks.onChange = [this] { model_->reset(); };
    viewCallbacks.onNavigatePath = [this](const std::string& path) { openPathWithGrant(path); };
    viewCallbacks.onToggleHidden = [this] { model_->setShowHidden(!model_->showHidden()); };
    viewCallbacks.onActivate = [this] { activatePane(); };
    viewCallbacks.onSwitchPane = [this] {
        if (tab_) tab_->switchActiveSide();
    };
    viewCallbacks.onAction = [this](PaneAction action) {
        if (tab_) tab_->postAction(action);
    };
    // Has to come before the callbacks are moved into the view below; anything set on them later
    // would not reach it.
    wireOperations(viewCallbacks);

    view_ = new SFTPPaneView(model_, sideLabel(), std::move(viewCallbacks), isActive(), tab.focusBump(), theme, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    // The active state goes in as a function and not as a value, so the chooser can ask for the
    // current one whenever it needs it.
    ConnectionChooser::Inputs chooserInputs{model_,
                                            side_,
                                            sshHosts_,
                                            callbacks_.connect,
                                            callbacks_.sandboxed,
                                            folderAccess_,
                                            [this] { return isActive(); },
                                            [this] { activatePane(); }};
    chooser_ = new ConnectionChooser(std::move(chooserInputs), tab, theme, this);
    // Needs the view's list, which is why the view is built before the chooser.
    chooser_->cover(view_->list());

    // These signals cover what refresh reads: the active side, the focus bump, a pending conflict
    // and the provider behind the label.
    connect(&tab, &SFTPTab::activeSideChanged, this, &PaneColumn::refresh);
    connect(&tab, &SFTPTab::focusBumpChanged, this, &PaneColumn::refresh);
    connect(&tab, &SFTPTab::conflictRequestChanged, this, &PaneColumn::refresh);
    connect(model_.get(), &PaneModel::providerChanged, this, &PaneColumn::refresh);
    connect(&tab, &SFTPTab::actionRequestChanged, this, &PaneColumn::handleActionRequest);
    // Drops on the pane outside the folder rows (the list passes them on).
    setAcceptDrops(true);
    // Comes last so that the view and the chooser are already children; widgets added later are
    // caught by their ChildAdded event.
    watchClicks(this);
}

PaneColumn::~PaneColumn() {
    // A sheet left open goes with the column, unanswered.
    if (sheet_) delete sheet_.data();
}

// A sheet, a delete question, a drop question or a name conflict each counts as open, and any one
// of them makes isActive false.
bool PaneColumn::isDialogOpen() const {
    return activeSheet_ || deleteRequest_ || dropConfirm_ || nameConflict_;
}

// The tab's active side is not enough: if left is active and its delete question is open, the left
// column is still inactive. A conflict request on the tab makes both columns inactive.
bool PaneColumn::isActive() const {
    return tab_ && tab_->activeSide() == side_ && !isDialogOpen() && !tab_->conflictRequest();
}

QString PaneColumn::sideLabel() const {
    if (const auto& provider = model_->provider()) return QString::fromStdString(provider->label());
    return QStringLiteral("Choose a folder");
}

void PaneColumn::activatePane() {
    if (tab_) tab_->activate(side_);
}

void PaneColumn::goUpWithGrant() {
    spawnOnGui(model_.get(), goUpTask(model_, folderAccess_));
}

void PaneColumn::openPathWithGrant(const std::string& path) {
    spawnOnGui(model_.get(), openPathTask(model_, folderAccess_, path));
}

// Takes nothing from the signal and reads all state anew, so it can be called at any time and more
// than once.
void PaneColumn::refresh() {
    view_->setSideLabel(sideLabel());
    view_->setActive(isActive());
    if (tab_) view_->setFocusBump(tab_->focusBump());
    chooser_->refresh();
}

void PaneColumn::watchClicks(QObject* object) {
    // Installing the same filter again on an object only moves it to the front, so a widget
    // reached twice does not report twice.
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType()) watchClicks(child);
    }
}

bool PaneColumn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // While it is being added the child may be only partly built, so nothing beyond its being
        // a widget is relied on. Its own later children arrive through the filter set here.
        if (child->isWidgetType()) watchClicks(child);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        // An unaccepted release climbs from child to parent and passes this filter at each step
        // with the same timestamp. A release at 5000 seen on a label and then on its parent
        // activates the pane once; events without a time (0) cannot be told apart and always
        // activate.
        if (release->timestamp() != lastRelease_ || release->timestamp() == 0) {
            lastRelease_ = release->timestamp();
            activatePane();
        }
    }
    // The release is not consumed, so the clicked widget still gets it.
    return QWidget::eventFilter(watched, event);
}

}  // namespace orrindel
