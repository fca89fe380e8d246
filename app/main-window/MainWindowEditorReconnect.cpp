// An editor kept over a lock reaches its server again to save.
#include <app/main-window/MainWindowModel.hpp>

#include <app/main-window/HostOrigin.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>

#include <file-transfer/FileProvider.hpp>
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>

#include <QPointer>

#include <mutex>
#include <string>
#include <utility>

// asio's coroutine frames pair an unsized operator new with a sized operator
// delete; after inlining g++ 12 takes that for a mismatch (GCC PR 109224).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace orrindel {

namespace {

const QString hostGoneText = QStringLiteral("This file's host is no longer in the vault.");

QString notConnectedText() { return QString::fromStdString(FileProviderError::notConnected().what()); }
const std::string connectFailedPrefix = "Connect failed: ";

// The reason of the last failed connect a log was told of; any thread.
class FailureLine {
public:
    void take(const std::string& line) {
        if (line.rfind(connectFailedPrefix, 0) != 0) return;
        const std::lock_guard lock(mutex_);
        reason_ = line.substr(connectFailedPrefix.size());
    }
    std::string reason() const {
        const std::lock_guard lock(mutex_);
        return reason_;
    }

private:
    mutable std::mutex mutex_;
    std::string reason_;
};

}  // namespace

asio::awaitable<EditorTab::Reconnection> MainWindowModel::reconnectEditor(std::weak_ptr<EditorTab> editor) {
    std::string origin;
    std::string path;
    if (const auto tab = editor.lock(); tab && tab->provider()) {
        origin = tab->provider()->origin();
        path = tab->path();
    } else {
        co_return EditorTab::Reconnection{nullptr, EditorTab::saveFailedText};
    }
    const SidebarLists lists = lists_;
    const HostRecord* found = hostWithOrigin(origin, ConnectRecords{*lists.hosts, *lists.identities, *lists.keys});
    if (found == nullptr) co_return EditorTab::Reconnection{nullptr, hostGoneText};
    const HostRecord host = *found;
    const QString label = QString::fromStdString(host.label);

    // Where a host's "SFTP" connects, so that the connect shows its steps in
    // a console and its session has a holder that closes it.
    const auto browser = addSFTPTab();
    showLocalHome(browser);
    const auto failure = std::make_shared<FailureLine>();
    auto consoleLog = sftpConsoleLog(*browser);
    auto log = [failure, consoleLog](const std::string& line) {
        failure->take(line);
        consoleLog(line);
    };
    const QPointer<MainWindowModel> self(this);
    auto connect = [self, host, log] {
        return [](QPointer<MainWindowModel> window, HostRecord record,
                  std::function<void(const std::string&)> say) -> asio::awaitable<PaneConnectAnswer> {
            if (!window) co_return std::nullopt;
            PaneConnectAnswer answer = co_await window->connectRemoteSFTPPane(std::move(record), std::move(say));
            co_return answer;
        }(self, host, log);
    };
    const auto right = browser->right();
    auto connecting = connectPane(QPointer<SFTPTab>(browser.get()), right, label, std::move(connect));
    co_await std::move(connecting);
    if (!self) co_return EditorTab::Reconnection{nullptr, notConnectedText()};
    std::shared_ptr<FileProvider> provider = right->provider();
    if (!provider) {
        closeSFTPTab(browser);
        const std::string reason = failure->reason();
        co_return EditorTab::Reconnection{
            nullptr, reason.empty() ? connectFailedMessage(label) : QString::fromStdString(reason)};
    }
    if (const auto shown = editor.lock()) setEditorOrigin(shown->id(), ContentPane::sftp(browser->id()));
    emit workspaceChanged();
    spawnOnGui(right.get(), right->navigateTo(parentPath(path)));
    co_return EditorTab::Reconnection{std::move(provider), {}};
}

}  // namespace orrindel
