#include <app/sftp-panes/SFTPTab.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/PaneModel.hpp>

#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>

#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHSession.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <utility>

namespace orrindel {

SFTPTab::SFTPTab(std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      left_(std::move(left)),
      right_(std::move(right)),
      engine_(std::make_shared<TransferEngine>(GuiExecutor())) {
    applyLabelRule();
    connect(right_.get(), &PaneModel::providerChanged, this, &SFTPTab::applyLabelRule);
}

SFTPTab::~SFTPTab() = default;

void SFTPTab::applyLabelRule() {
    // Only a server's provider names the tab; the left pane never does.
    const auto* remote = dynamic_cast<const RemoteSFTPProvider*>(right_->provider().get());
    const QString label = remote ? QString::fromStdString(remote->label()) : QStringLiteral("Local");
    if (label == label_) return;
    label_ = label;
    emit labelChanged();
}

void SFTPTab::setCustomName(std::optional<QString> name) {
    if (name == customName_) return;
    customName_ = std::move(name);
    emit customNameChanged();
}

void SFTPTab::addSession(std::shared_ptr<SSHSession> session) {
    if (!session) return;
    if (isClosed_) {
        // A connect that ended after the close: nothing may stay connected.
        startClosingSessions({std::move(session)});
        return;
    }
    sessions_.push_back(std::move(session));
}

std::vector<std::shared_ptr<SSHSession>> SFTPTab::takeSessions() { return std::exchange(sessions_, {}); }

asio::awaitable<void> SFTPTab::closeSessionsTask(std::vector<std::shared_ptr<SSHSession>> sessions) {
    for (auto& session : sessions) {
        try {
            co_await session->disconnect();
        } catch (...) {
            // Nothing is reported; the next session still goes.
        }
        session.reset();
    }
}

void SFTPTab::startClosingSessions(std::vector<std::shared_ptr<SSHSession>> sessions) {
    if (sessions.empty()) return;
    asio::co_spawn(SSHEngine::sharedGroup().executor(), closeSessionsTask(std::move(sessions)), asio::detached);
}

void SFTPTab::activate(Side side) {
    activeSide_ = side;
    ++focusBump_;
    emit activeSideChanged();
    ensureActivePaneCursor();
}

void SFTPTab::switchActiveSide() { activate(activeSide_ == Side::left ? Side::right : Side::left); }

void SFTPTab::ensureActivePaneCursor() {
    PaneModel& active = *pane(activeSide_);
    if (active.cursorPath() || active.visibleEntries().empty()) return;
    active.setCursorPath(active.visibleEntries().front().path);
}

void SFTPTab::postAction(PaneAction action) {
    actionRequest_ = ActionRequest{QUuid::createUuid(), action};
    emit actionRequestChanged();
}

void SFTPTab::clearActionRequest() {
    if (!actionRequest_) return;
    actionRequest_.reset();
    emit actionRequestChanged();
}

}  // namespace orrindel
