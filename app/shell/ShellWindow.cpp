#include <app/shell/ShellWindow.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/platform/AppNotifications.hpp>
#include <app/platform/FileRevealer.hpp>
#include <app/sftp-tab/KeptEditorTabs.hpp>
#include <app/shell/AboutView.hpp>
#include <app/shell/AppCommands.hpp>
#include <app/shell/AppModel.hpp>
#include <app/shell/EscapeCloses.hpp>
#include <app/shell/RootView.hpp>
#include <app/shell/SettingsWindow.hpp>
#include <app/ui/AlertBox.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>

namespace orrindel {

namespace {

void quitApplication() { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }

void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

ShellWindow::ShellWindow(AppModel& app, SessionsModel& sessions, ForwardingService& forwarding, ThemeManager& theme,
                         QWidget* parent)
    : QMainWindow(parent), app_(app), theme_(theme),
      root_(new RootView(app, sessions, forwarding, theme, this)), commands_(new AppCommands(app, sessions, this)) {
    setWindowTitle(QStringLiteral("Orrindel"));
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    setCentralWidget(root_);
    commands_->addMenus(*menuBar());
    connect(commands_->about(), &QAction::triggered, this, &ShellWindow::showAbout);
    connect(commands_->settings(), &QAction::triggered, this, &ShellWindow::showSettings);
    connect(commands_->quit(), &QAction::triggered, this, &ShellWindow::requestQuit);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &ShellWindow::commitData, Qt::DirectConnection);

    // The application's colours, light or dark, follow the current theme.
    applyApplicationTheme(theme_.palette());
    connect(&theme_, &ThemeManager::currentChanged, this, [this] { applyApplicationTheme(theme_.palette()); });
}

ShellWindow::~ShellWindow() {
    delete about_;
    delete settings_;
}

QWidget* ShellWindow::aboutWindow() const { return about_; }

QWidget* ShellWindow::settingsWindow() const { return settings_; }

void ShellWindow::showAbout() {
    if (!about_) {
        about_ = new AboutView;
        about_->setWindowFlag(Qt::Window);
        about_->setWindowTitle(QStringLiteral("About Orrindel"));
        about_->setAttribute(Qt::WA_DeleteOnClose);
        // Takes the size of its content (at its fixed width) and cannot be resized.
        about_->adjustSize();
        about_->setFixedSize(about_->size());
        closeOnEscape(*about_);
    }
    bringForward(about_);
}

void ShellWindow::bringToFront() {
    if (isMinimized()) showNormal();
    bringForward(this);
}

MainWindowModel* ShellWindow::unsavedWork() const {
    auto* main = qobject_cast<MainWindowView*>(root_->currentScreen());
    if (main == nullptr || !main->model().hasUnsavedEditors()) return nullptr;
    return &main->model();
}

bool ShellWindow::holdsUnsavedText() const { return unsavedWork() != nullptr || !root_->keptEditors()->empty(); }

void ShellWindow::requestQuit() {
    if (MainWindowModel* work = unsavedWork()) {
        // Forward first, so that the question comes up above the window.
        bringToFront();
        if (!work->requestQuit(quitApplication)) quitApplication();
        return;
    }
    if (!root_->keptEditors()->empty()) {
        bringToFront();
        askAboutKeptText();
        return;
    }
    quitApplication();
}

QMessageBox* ShellWindow::keptTextQuestion() const { return keptTextQuestion_.data(); }

void ShellWindow::askAboutKeptText() {
    if (keptTextQuestion_) return;
    // The lock hides what the vault holds, the files' names with it: the
    // question gives only how many there are.
    const std::size_t count = root_->keptEditors()->size();
    const QString message = QString::number(count) + (count == 1 ? QStringLiteral(" file has") : QStringLiteral(" files have")) +
                            QStringLiteral(" unsaved changes. Unlock to save them, or discard them and quit.");
    const DestructiveQuestion question =
        newDestructiveQuestion(this, QStringLiteral("Unsaved changes"), message, QStringLiteral("Discard All"));
    QMessageBox* box = question.box;
    QPushButton* discard = question.action;
    keptTextQuestion_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        const bool discarded = box->clickedButton() == discard;
        box->deleteLater();
        keptTextQuestion_ = nullptr;
        // Not every window system hands the activation back.
        activateWindow();
        if (discarded) {
            root_->keptEditors()->clear();
            quitApplication();
        }
    });
    box->open();
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    // Only the window system's close asks: quitting closes the windows as
    // well, and a quit (the termination signal's too) goes through as it is.
    if (!event->spontaneous() || !holdsUnsavedText()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    requestQuit();
}

void ShellWindow::commitData(QSessionManager& manager) {
    if (!holdsUnsavedText() || !manager.allowsInteraction()) return;
    // The question is the window's own, answered later: the session waits
    // for no answer, so its end is called off and the user ends it again
    // once the editors are saved or discarded.
    manager.cancel();
    manager.release();
    requestQuit();
}

void ShellWindow::showSettings() {
    if (!settings_) {
        settings_ = new SettingsWindow(app_, theme_, AppNotifications::shared(),
                                       std::make_shared<DesktopFileRevealer>());
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        closeOnEscape(*settings_);
    }
    bringForward(settings_);
}

}  // namespace orrindel
