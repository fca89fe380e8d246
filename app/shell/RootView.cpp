#include <app/shell/RootView.hpp>

#include <app/main-window/MainWindowView.hpp>
#include <app/platform/FileRevealer.hpp>
#include <app/sftp-tab/KeptEditorTabs.hpp>
#include <app/shell/AppModel.hpp>
#include <app/shell/FirstRunView.hpp>
#include <app/shell/MainWindowAppOf.hpp>
#include <app/shell/UnlockView.hpp>

#include <QVBoxLayout>

namespace orrindel {

RootView::RootView(AppModel& app, SessionsModel& sessions, ForwardingService& forwarding, ThemeManager& theme,
                   QWidget* parent)
    : QWidget(parent), app_(app), sessions_(sessions), forwarding_(forwarding), theme_(theme),
      revealer_(std::make_shared<DesktopFileRevealer>()), keptEditors_(std::make_shared<KeptEditorTabs>()), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&app_, &AppModel::phaseChanged, this, &RootView::showScreenForPhase);
    showScreenForPhase();
}

void RootView::showScreenForPhase() {
    if (screen_) {
        // The terminals outlive the window they are shown in.
        if (auto* window = qobject_cast<MainWindowView*>(screen_)) {
            window->releaseTerminalViews();
            // Unsaved text outlives the window too.
            window->keepUnsavedEditors();
        }
        // The old screen may be the sender of what led here: it goes later.
        screen_->hide();
        layout_->removeWidget(screen_);
        screen_->deleteLater();
    }
    // A reset vault takes its unsaved editors with it.
    if (app_.phase().kind() == AppModel::Phase::Kind::firstRun) keptEditors_->clear();
    switch (app_.phase().kind()) {
    case AppModel::Phase::Kind::firstRun: screen_ = new FirstRunView(app_, theme_, this); break;
    case AppModel::Phase::Kind::locked: screen_ = new UnlockView(app_, theme_, this); break;
    case AppModel::Phase::Kind::unlocked:
        screen_ = new MainWindowView(
            *app_.phase().database(),
            {mainWindowAppOf(app_, theme_), sessions_, forwarding_, theme_, revealer_, keptEditors_}, this);
        break;
    }
    layout_->addWidget(screen_);
    screen_->show();
    emit screenChanged();
}

}  // namespace orrindel
