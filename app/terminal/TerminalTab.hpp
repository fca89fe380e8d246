#pragma once

#include <app/connecting/JumpSpec.hpp>

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/ConnectionSpec.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace orrindel {

class LocalShell;
class SSHSession;
class TelnetSession;
class TerminalController;

// What the terminal tabs of an application run with besides the engine's
// shared event-loop group. The defaults are the application's; tests make the
// reconnect schedule faster and stand in for a local shell that cannot start.
struct TerminalTabServices {
    // How long one second of the reconnect schedule lasts.
    std::chrono::milliseconds reconnectSecond{1000};
    // Starts a local tab's shell at 80 × 24 and throws when it cannot. Empty:
    // the user's login shell on a pseudo-terminal of this computer.
    std::function<std::shared_ptr<LocalShell>()> startLocalShell;
};

// One terminal of the window: a title, the source it talks to (an SSH host
// behind its chain of jump hosts, a telnet host, or the local login shell),
// its controller with the terminal view, and the live connection objects.
// The tab prints its progress and failures into its own terminal, types an
// SSH host's initial commands after every connect and reconnects a lost SSH
// connection (after 1, 2, 4, 8, 8 and 8 seconds). GUI thread only.
//
// A tab is created and started by the sessions model and ended by close();
// releasing it ends nothing. Its tasks never keep it alive: each holds what
// it works on and finds the tab gone, or closed, when it resumes.
class TerminalTab final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
public:
    // An SSH host: its credential in the spec, its host-key verifier, the
    // chain of jump hosts in front of it (none when reached directly) and its
    // initial commands as stored, one per line.
    struct SSHSource {
        ConnectionSpec spec;
        HostKeyVerifier verifier;
        std::shared_ptr<const JumpSpec> jump;
        std::string initialCommands;
    };
    struct TelnetSource {
        std::string host;
        std::int64_t port = 23;
    };
    struct LocalSource {};
    using Source = std::variant<SSHSource, TelnetSource, LocalSource>;

    // The reconnect schedule: this many attempts, waiting 1, 2, 4, 8, 8 and
    // 8 seconds before them.
    static constexpr int reconnectAttempts = 6;
    static constexpr int longestReconnectWait = 8;
    static inline const std::string connectionFailed = "Connection failed.";
    static inline const std::string reconnectFailed = "[reconnect failed after several attempts]";

    // A new id and controller; connects nothing until start().
    TerminalTab(QString title, Source source, TerminalTabServices services = {}, QObject* parent = nullptr);
    ~TerminalTab() override;

    const QUuid& id() const noexcept { return id_; }
    const QString& title() const noexcept { return title_; }
    void setTitle(const QString& title);
    const Source& source() const noexcept { return source_; }
    TerminalController& controller() const noexcept { return *controller_; }

    // The live connection objects: the outermost session of the current SSH
    // connection, the telnet connection, the running local shell.
    const std::shared_ptr<SSHSession>& sshSession() const noexcept { return sshSession_; }
    const std::shared_ptr<TelnetSession>& telnetSession() const noexcept { return telnetSession_; }
    const std::shared_ptr<LocalShell>& shell() const noexcept { return shell_; }
    bool userClosed() const noexcept { return userClosed_; }
    // Reconnect attempts since the latest successful SSH connect.
    int reconnectAttempt() const noexcept { return reconnectAttempt_; }

    // Begins connecting according to the source and returns at once. Once.
    void start();
    // Ends the connection and stops reconnecting: finishes the input, then
    // detaches the controller, which ends whatever is attached. A connect
    // still on its way is ended as soon as it returns, and nothing is
    // attached or typed then.
    void close();

signals:
    void titleChanged();

private:
    void connectSSH();
    void connectTelnet();
    void startLocalShell();
    void attachSSH(std::shared_ptr<SSHSession> session, std::shared_ptr<AsyncStream<Bytes>> output);
    void scheduleReconnect();
    void print(std::string_view text);
    void printFailure(std::string_view sentence);

    static asio::awaitable<void> runSSHSession(QPointer<TerminalTab> tab, std::shared_ptr<SSHSession> session);
    static asio::awaitable<void> watchSessionState(QPointer<TerminalTab> tab, std::shared_ptr<SSHSession> session);
    static asio::awaitable<void> reconnectAfter(QPointer<TerminalTab> tab, std::chrono::milliseconds wait);
    static asio::awaitable<void> runTelnetSession(QPointer<TerminalTab> tab, std::shared_ptr<TelnetSession> session);

    const QUuid id_;
    QString title_;
    const Source source_;
    const TerminalTabServices services_;
    const std::unique_ptr<TerminalController> controller_;

    std::shared_ptr<LocalShell> shell_;
    std::shared_ptr<SSHSession> sshSession_;
    std::shared_ptr<TelnetSession> telnetSession_;
    // The writing end of the current SSH connection's input.
    std::shared_ptr<AsyncStream<Bytes>> inputContinuation_;
    bool started_ = false;
    bool userClosed_ = false;
    int reconnectAttempt_ = 0;
};

// A chain of one session per hop on the engine's shared group, the hop
// farthest from the target made first and each passed as the jump of the
// next; every hop reports its progress lines to `log`. Connects nothing.
std::shared_ptr<SSHSession> buildSessionChain(const ConnectionSpec& spec, const HostKeyVerifier& verifier,
                                              const std::shared_ptr<const JumpSpec>& jump,
                                              std::function<void(const std::string&)> log);

}  // namespace orrindel
