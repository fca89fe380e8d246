/*
 * Runs one connect of a pane from the connecting label to the attached provider. The request
 * number taken before the wait tells afterwards whether the answer is still wanted. Meanwhile a
 * SessionHold owns the session, so that each early return disconnects it.
 */
#include <app/sftp-panes/PaneConnect.hpp>

#include <app/sftp-panes/PaneAttach.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>

#include <file-transfer/RemoteSFTPProvider.hpp>

#include <SSHEngine/SSHSession.hpp>

namespace orrindel {

SessionHold& SessionHold::operator=(SessionHold&& other) noexcept {
    if (this != &other) {
        // The session held so far is closed first; plain assignment would drop it without
        // startClosingSessions.
        disconnect();
        session_ = std::move(other.session_);
    }
    return *this;
}

void SessionHold::disconnect() {
    // The move leaves session_ null, so a second call, or the destructor after release(), does
    // nothing.
    if (auto session = std::move(session_)) SFTPTab::startClosingSessions({std::move(session)});
}

QString connectFailedMessage(const QString& label) {
    return QStringLiteral("Couldn't connect to ") + label + QStringLiteral(".");
}

asio::awaitable<void> connectPane(QPointer<SFTPTab> tab, std::shared_ptr<PaneModel> pane, QString label,
                                  std::function<asio::awaitable<PaneConnectAnswer>()> connect) {
    pane->setConnectingLabel(label);
    pane->setFailedMessage(std::nullopt);
    const PaneModel::RequestNumber request = pane->beginRequest();
    PaneConnectAnswer answer = co_await connect();
    SessionHold session(answer ? answer->second : nullptr);
    // Checked before the failure case, so that an outdated failure cannot overwrite the labels of
    // a newer request.
    if (!pane->isNewestRequest(request)) co_return;
    if (!answer) {
        pane->setConnectingLabel(std::nullopt);
        pane->setFailedMessage(connectFailedMessage(label));
        co_return;
    }
    // Without a tab the hold keeps the session and disconnects it when this coroutine ends.
    if (tab) tab->addSession(session.release());
    co_await attachConnectedProvider(std::move(answer->first), std::move(pane));
}

}  // namespace orrindel
