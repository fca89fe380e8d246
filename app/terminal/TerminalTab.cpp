/*
 * Connects a tab's source to its terminal controller and, for SSH, keeps the connection going
 * after a loss. start() picks one of three paths, each ending in controller_->attach() with the
 * output stream and callbacks for input, resizing and the end. The SSH path is a cycle:
 * connectSSH() builds a session, runSSHSession() connects it, attachSSH() wires it up and
 * watchSessionState() waits for a loss, which leads through scheduleReconnect() back to
 * connectSSH(). The coroutines are static and hold a QPointer, so after a suspension they must
 * check both the tab and userClosed_ before using it.
 */
#include <app/terminal/TerminalTab.hpp>

#include <app/connecting/SessionChain.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/terminal/InitialCommands.hpp>
#include <app/terminal/TerminalController.hpp>

#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/SessionState.hpp>
#include <SSHEngine/localshell/LocalShell.hpp>
#include <SSHEngine/telnet/TelnetSession.hpp>

#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace orrindel {

namespace {

constexpr int kLocalColumns = 80;
constexpr int kLocalRows = 24;

// Both characters are needed because the text is fed straight to the terminal view: a line feed
// alone would not return to the first column.
const std::string kLineEnd = "\r\n";

std::string banner(const std::string& host, std::int64_t port) {
    return "Connecting to " + host + ":" + std::to_string(port) + "\u2026" + kLineEnd;
}

// The engine's sentence for its own errors, else the plain one.
std::string failureSentence(const std::exception_ptr& failure) {
    // Rethrowing is the way to sort a stored exception by type. The pointer must not be null, and
    // both callers pass one they have just caught.
    try {
        std::rethrow_exception(failure);
    } catch (const SSHEngineError& error) {
        return error.userMessage();
    } catch (...) {
        return TerminalTab::connectionFailed;
    }
}

// The telnet session takes an int; a port outside int stays out of range
// rather than wrapping into a valid one.
int telnetPort(std::int64_t port) {
    // For example, 4294967319 (2^32 + 23) would wrap to 23 in a plain cast; here it becomes
    // 2147483647, which is no valid port.
    return static_cast<int>(std::clamp<std::int64_t>(port, -1, std::numeric_limits<int>::max()));
}

// Takes its pointers by value so that the coroutine's frame keeps stream and session alive. Each
// send is awaited before the next block is taken, which keeps the input in order; finishing the
// stream ends the loop.
asio::awaitable<void> forwardInput(std::shared_ptr<AsyncStream<Bytes>> input, std::shared_ptr<SSHSession> session) {
    for (;;) {
        std::optional<Bytes> block = co_await input->next(asio::use_awaitable);
        if (!block) co_return;
        co_await session->send(std::move(*block));
    }
}

asio::awaitable<void> resizeSession(std::shared_ptr<SSHSession> session, int columns, int rows) {
    co_await session->resize(columns, rows);
}

asio::awaitable<void> disconnectSession(std::shared_ptr<SSHSession> session) { co_await session->disconnect(); }

}  // namespace

std::shared_ptr<SSHSession> buildSessionChain(const ConnectionSpec& spec, const HostKeyVerifier& verifier,
                                              const std::shared_ptr<const JumpSpec>& jump,
                                              std::function<void(const std::string&)> log) {
    return makeSessionChain(spec, verifier, jump, std::move(log), ChainLog::everyHop);
}

TerminalTab::TerminalTab(QString title, Source source, TerminalTabServices services, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      title_(std::move(title)),
      source_(std::move(source)),
      services_(std::move(services)),
      controller_(std::make_unique<TerminalController>()) {}

// Defaulted here because the unique_ptr needs the complete TerminalController to delete it, and
// the header only declares that class.
TerminalTab::~TerminalTab() = default;

void TerminalTab::setTitle(const QString& title) {
    // An unchanged title emits nothing, so titleChanged() always means a new value.
    if (title == title_) return;
    title_ = title;
    emit titleChanged();
}

void TerminalTab::start() {
    if (started_) return;
    // Stays set after a failed connect as well; reconnecting goes through connectSSH() and not
    // through here.
    started_ = true;
    if (std::holds_alternative<SSHSource>(source_)) {
        connectSSH();
    } else if (std::holds_alternative<TelnetSource>(source_)) {
        connectTelnet();
    } else {
        startLocalShell();
    }
}

void TerminalTab::close() {
    // Set before anything is ended, so that whatever resumes or is called back from here on finds
    // the tab closed and neither prints nor reconnects.
    userClosed_ = true;
    // The exchange empties the member first, so a second close() does not finish the same stream
    // again.
    if (auto input = std::exchange(inputContinuation_, nullptr)) input->finish();
    // Also ends a telnet connect on its way; an SSH connect on its way is
    // ended by its task once it returns.
    if (telnetSession_) telnetSession_->close();
    controller_->detach();
}

void TerminalTab::print(std::string_view text) {
    // Without a view the text is dropped, not kept for later.
    if (auto* view = controller_->terminalView()) {
        view->feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
}

void TerminalTab::printFailure(std::string_view sentence) { print(kLineEnd + std::string(sentence) + kLineEnd); }

void TerminalTab::connectSSH() {
    // Requires an SSH source, or std::get throws. start() checks this for the first connect and
    // scheduleReconnect() for the later ones.
    const auto& ssh = std::get<SSHSource>(source_);
    // Progress lines arrive on the engine's threads; each is printed on the
    // GUI thread in a task of its own, while the tab exists and is open.
    const GuiExecutor printer(this);
    auto log = [printer, tab = this](const std::string& line) {
        printer.execute([tab, text = line + kLineEnd] {
            if (!tab->userClosed_) tab->print(text);
        });
    };
    auto session = buildSessionChain(ssh.spec, ssh.verifier, ssh.jump, std::move(log));
    // Replaces the session of the previous connection, as every reconnect builds a whole new
    // chain.
    sshSession_ = session;
    print(banner(ssh.spec.host, ssh.spec.port));
    // Not owned by the tab: a connect that returns after the tab is gone
    // still ends its session.
    spawnOnGui(runSSHSession(QPointer<TerminalTab>(this), std::move(session)));
}

asio::awaitable<void> TerminalTab::runSSHSession(QPointer<TerminalTab> tab, std::shared_ptr<SSHSession> session) {
    std::exception_ptr failure;
    try {
        co_await session->connect();
    } catch (...) {
        // Only stored here, since co_await is not allowed inside a catch handler and the
        // disconnect below has to be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        // The engine has disconnected the jump chain already; this ends the
        // failed session itself before anything is retried.
        co_await session->disconnect();
        if (!tab || tab->userClosed_) co_return;
        tab->printFailure(failureSentence(failure));
        // The count is above 0 only while a lost connection is being retried. A first connect that
        // fails prints its sentence and is not repeated.
        if (tab->reconnectAttempt_ > 0) tab->scheduleReconnect();
        co_return;
    }
    if (!tab || tab->userClosed_) {
        co_await session->disconnect();
        co_return;
    }
    auto output = co_await session->output();
    // Checked again because the tab may have been closed or destroyed while the output was
    // awaited.
    if (!tab || tab->userClosed_) {
        co_await session->disconnect();
        co_return;
    }
    tab->attachSSH(std::move(session), std::move(output));
}

void TerminalTab::attachSSH(std::shared_ptr<SSHSession> session, std::shared_ptr<AsyncStream<Bytes>> output) {
    // The previous connection's input forwarding ends here.
    if (inputContinuation_) inputContinuation_->finish();
    auto input = AsyncStream<Bytes>::create();
    inputContinuation_ = input;
    spawnOnGui(forwardInput(input, session));

    // The callbacks hold the stream and the session, not the tab, so they stay valid without it.
    // The last one finishes the input before disconnecting, which lets forwardInput() end.
    controller_->attach(
        std::move(output), [input](Bytes block) { input->push(std::move(block)); },
        [session](int columns, int rows) { spawnOnGui(resizeSession(session, columns, rows)); },
        [input, session] {
            input->finish();
            spawnOnGui(disconnectSession(session));
        });
    // A later loss starts the schedule again at one second.
    reconnectAttempt_ = 0;

    // Ahead of anything typed from now on.
    for (Bytes& line : typedInitialCommands(std::get<SSHSource>(source_).initialCommands)) input->push(std::move(line));
    spawnOnGui(watchSessionState(QPointer<TerminalTab>(this), std::move(session)));
}

asio::awaitable<void> TerminalTab::watchSessionState(QPointer<TerminalTab> tab, std::shared_ptr<SSHSession> session) {
    const auto states = session->states();
    for (;;) {
        std::optional<SessionState> state = co_await states->next(asio::use_awaitable);
        if (!state) co_return;
        // Other states are passed over. The first closed state ends this watcher, so one
        // connection schedules at most one reconnect from here.
        if (state->kind() != SessionState::Kind::closed) continue;
        if (!tab || tab->userClosed_) co_return;
        // A shell that ended before the connection closed was a logout, not
        // a loss: the server closing the connection afterwards changes nothing.
        const bool lost = state->reason() == "connection lost" && !session->shellEndedBeforeLoss();
        if (lost) tab->scheduleReconnect();
        co_return;
    }
}

void TerminalTab::scheduleReconnect() {
    if (userClosed_ || !std::holds_alternative<SSHSource>(source_)) return;
    // Counted before the wait, so that runSSHSession() sees a value above 0 if this attempt fails
    // and schedules the next one.
    const int attempt = ++reconnectAttempt_;
    if (attempt > reconnectAttempts) {
        print(kLineEnd + reconnectFailed + kLineEnd);
        return;
    }
    // Attempts 1 to 6 shift to 1, 2, 4, 8, 16 and 32, and the cap turns the last two into 8.
    // Attempt 7 has already returned above.
    const int seconds = std::min(1 << (attempt - 1), longestReconnectWait);
    print(kLineEnd + "[connection lost \u2014 reconnecting in " + std::to_string(seconds) + "s\u2026]" + kLineEnd);
    spawnOnGui(this, reconnectAfter(QPointer<TerminalTab>(this), seconds * services_.reconnectSecond));
}

asio::awaitable<void> TerminalTab::reconnectAfter(QPointer<TerminalTab> tab, std::chrono::milliseconds wait) {
    co_await guiDelay(wait);
    // The tab may have been closed or released during the wait, in which case no new session is
    // built.
    if (tab && !tab->userClosed_) tab->connectSSH();
}

void TerminalTab::connectTelnet() {
    const auto& telnet = std::get<TelnetSource>(source_);
    auto session = TelnetSession::create(telnet.host, telnetPort(telnet.port), SSHEngine::sharedGroup());
    // Stored before the connect begins, so that close() can reach the session while it is still
    // connecting.
    telnetSession_ = session;
    print(banner(telnet.host, telnet.port));
    spawnOnGui(runTelnetSession(QPointer<TerminalTab>(this), std::move(session)));
}

asio::awaitable<void> TerminalTab::runTelnetSession(QPointer<TerminalTab> tab, std::shared_ptr<TelnetSession> session) {
    bool connected = true;
    try {
        co_await session->connect();
    } catch (...) {
        // A flag is enough here, as the exception itself is not used.
        connected = false;
    }
    if (!tab || tab->userClosed_) {
        session->close();
        co_return;
    }
    if (!connected) {
        // The error's own text says nothing a user could act on.
        tab->printFailure(connectionFailed);
        co_return;
    }
    // Size changes are ignored for telnet, hence the empty callback. No state is watched either,
    // so a lost telnet connection is not retried.
    tab->controller_->attach(
        session->output(), [session](Bytes block) { session->send(block); }, [](int, int) {},
        [session] { session->close(); });
}

void TerminalTab::startLocalShell() {
    std::shared_ptr<LocalShell> shell;
    try {
        // An empty std::function counts as false and selects the real shell; calling it would
        // throw std::bad_function_call.
        shell = services_.startLocalShell
                    ? services_.startLocalShell()
                    : LocalShell::start(std::nullopt, kLocalColumns, kLocalRows, SSHEngine::sharedGroup());
    } catch (...) {
        // Nothing has been attached and shell_ is still null, so the tab only shows the sentence.
        printFailure(failureSentence(std::current_exception()));
        return;
    }
    shell_ = shell;
    // The shell starts at the fixed size above; later sizes reach it through the resize callback.
    // The callbacks share ownership of the shell with shell_.
    controller_->attach(
        shell->output(), [shell](Bytes block) { shell->write(block); },
        [shell](int columns, int rows) { shell->resize(columns, rows); }, [shell] { shell->stop(); });
}

}  // namespace orrindel
