#pragma once

#include <asio/awaitable.hpp>

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orrindel {

class PaneModel;
class RemoteSFTPProvider;
class SFTPTab;
class SSHSession;

// A pane's server connection as a connect hands it over: the provider to
// browse and the session it runs on, which the receiver must keep (the tab)
// or disconnect.
using PaneConnection = std::pair<std::shared_ptr<RemoteSFTPProvider>, std::shared_ptr<SSHSession>>;
using PaneConnectAnswer = std::optional<PaneConnection>;

// Holds a session until it is handed on; dropped while still holding it
// (a failure, a coroutine ended early), it disconnects the session in the
// background, so no path leaves a connection open.
class SessionHold final {
public:
    SessionHold() = default;
    explicit SessionHold(std::shared_ptr<SSHSession> session) : session_(std::move(session)) {}
    SessionHold(SessionHold&& other) noexcept : session_(std::move(other.session_)) {}
    SessionHold& operator=(SessionHold&& other) noexcept;
    SessionHold(const SessionHold&) = delete;
    SessionHold& operator=(const SessionHold&) = delete;
    ~SessionHold() { disconnect(); }

    const std::shared_ptr<SSHSession>& get() const noexcept { return session_; }
    // Gives the session away; the hold then disconnects nothing.
    std::shared_ptr<SSHSession> release() noexcept { return std::move(session_); }
    // Disconnects the session now (in the background) and holds none.
    void disconnect();

private:
    std::shared_ptr<SSHSession> session_;
};

// The failure text a pane shows after a connect to the host labelled
// `label` failed.
QString connectFailedMessage(const QString& label);

// Connects `pane` of `tab` to a server through `connect` and installs the
// answer; GUI thread, run owned by the pane. The pane's connecting label
// becomes `label` and its failure text goes before the first wait; the
// connect takes the pane's next request number. When it answers:
// - a newer request of the pane began meanwhile (a reset, an attach, a
//   navigation, another connect): nothing is attached or shown and the
//   session is disconnected at once;
// - a connection: the tab keeps the session (a closed or gone tab
//   disconnects it), then the provider is attached as a connect's;
// - none: the connecting label goes and the failure text is
//   connectFailedMessage(label).
asio::awaitable<void> connectPane(QPointer<SFTPTab> tab, std::shared_ptr<PaneModel> pane, QString label,
                                  std::function<asio::awaitable<PaneConnectAnswer>()> connect);

}  // namespace orrindel
