/*
 * Ties one transfer queue to the two panes of a tab and to the user who watches it. The
 * constructor hangs four kinds of hook on the queue: log lines go to the console, finished work
 * reloads the panes that show the same provider, a name clash becomes a question, and state
 * changes become Qt signals. Questions and reloads run as coroutines that can outlast the tab, so
 * they carry weak pointers and look again after a wait. Sessions collected by addSession are
 * handed to a separate task at close, which needs nothing from the tab.
 */
#include <app/sftp-panes/SFTPTab.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>

#include <file-transfer/PathText.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>

#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHSession.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <system_error>
#include <utility>

namespace orrindel {

namespace {

// The level is read from the mark that starts the line: a cross is an error, a check mark a
// success, and a line with neither, an empty one included, is plain information. The marks are
// compared byte for byte, so a line must use the same encoding as these literals.
SFTPConsole::Level levelOfEngineLine(const std::string& line) {
    if (line.starts_with("\u2717")) return SFTPConsole::Level::error;
    if (line.starts_with("\u2713")) return SFTPConsole::Level::success;
    return SFTPConsole::Level::info;
}

}  // namespace

SFTPTab::SFTPTab(std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      left_(std::move(left)),
      right_(std::move(right)),
      engine_(std::make_shared<TransferEngine>(GuiExecutor())),
      console_(std::make_shared<SFTPConsole>()) {
    // Run once by hand because a provider already set in the right pane sends no signal; later
    // changes arrive through the connection below.
    applyLabelRule();
    connect(right_.get(), &PaneModel::providerChanged, this, &SFTPTab::applyLabelRule);
    installEngineHooks();
    engineRunningChangedTo(engine_->isRunning());
}

SFTPTab::~SFTPTab() {
    // Dropped without a close (the main window's state discarded on lock):
    // nothing may stay connected or waiting.
    if (!isClosed_) close();
}

void SFTPTab::installEngineHooks() {
    const QPointer<SFTPTab> self(this);
    engine_->onLog = [self](const std::string& line) {
        if (self) self->console_->append(QString::fromStdString(line), levelOfEngineLine(line));
    };
    engine_->onPaneShouldRefresh = [self](const std::shared_ptr<FileProvider>& provider) {
        // A new task starts where joinReloadsInFlight could not add the request to reloads already
        // under way.
        if (self && !self->joinReloadsInFlight(provider)) spawnOnGui(self.data(), reloadPanesShowing(self, provider));
    };
    engine_->resolveConflict = [self](TransferJob job) { return askTab(self, std::move(job)); };
    engine_->onJobsChanged = [self] {
        if (self) emit self->jobsChanged();
    };
    // The queue stores this hook, so a strong pointer captured here would make the queue own
    // itself and never be freed.
    engine_->onIsRunningChanged = [self, engine = std::weak_ptr<TransferEngine>(engine_)] {
        const auto running = engine.lock();
        if (self && running) self->engineRunningChangedTo(running->isRunning());
    };
}

void SFTPTab::engineRunningChangedTo(bool running) {
    // An apply-to-all answer lasts for one run of the queue.
    if (!running) batchPolicy_.reset();
    emit engineRunningChanged();
}

asio::awaitable<ConflictPolicy> SFTPTab::askTab(QPointer<SFTPTab> tab, TransferJob job) {
    // The coroutine body starts when it is first awaited, which can be later than the call that
    // made it, so the tab is looked up here again.
    if (!tab) co_return ConflictPolicy::skip;
    const ConflictPolicy answer = co_await tab->resolveConflict(std::move(job));
    co_return answer;
}

asio::awaitable<void> SFTPTab::reloadPanesShowing(QPointer<SFTPTab> tab, std::shared_ptr<FileProvider> provider) {
    // The panes are reloaded one after the other. If both show the same provider, the right one
    // stays idle until the left is done, and a request arriving meanwhile starts a second task: it
    // marks the left for another round and reloads the right itself.
    for (const Side side : {Side::left, Side::right}) {
        if (!tab) co_return;
        const std::shared_ptr<PaneModel> pane = tab->pane(side);
        if (!provider || pane->provider() != provider) continue;
        PaneReload& reload = side == Side::left ? tab->leftReload_ : tab->rightReload_;
        if (reload.inFlight) {
            reload.again = true;
            continue;
        }
        reload.inFlight = true;
        do {
            // The tab owns this task: were it gone, the task would have ended
            // at either wait below. Requests made while it waits for its turn
            // are answered by the reload that follows.
            co_await waitForReloadTurn(tab, reload.lastEnded);
            // Cleared before the refresh starts, not after: a request that arrives during the
            // refresh may concern files the listing has already passed, and must lead to another
            // round.
            reload.again = false;
            co_await pane->refresh();
            reload.lastEnded = std::chrono::steady_clock::now();
        } while (reload.again);
        reload.inFlight = false;
    }
}

bool SFTPTab::joinReloadsInFlight(const std::shared_ptr<FileProvider>& provider) {
    bool showing = false;
    for (const Side side : {Side::left, Side::right}) {
        if (!provider || pane(side)->provider() != provider) continue;
        // One idle pane is enough to refuse, and nothing has been marked yet at this point.
        // Marking waits for the second loop, so a refusal leaves both flags as they were.
        if (!(side == Side::left ? leftReload_ : rightReload_).inFlight) return false;
        showing = true;
    }
    if (!showing) return false;
    for (const Side side : {Side::left, Side::right}) {
        if (pane(side)->provider() == provider) (side == Side::left ? leftReload_ : rightReload_).again = true;
    }
    return true;
}

asio::awaitable<void> SFTPTab::waitForReloadTurn(QPointer<SFTPTab> tab,
                                                 std::chrono::steady_clock::time_point lastEnded) {
    // Short steps, so that the last reload of a run follows its end closely.
    constexpr std::chrono::milliseconds step{10};
    // With a reload that ended at 1000 ms the turn comes at 1250 ms. A request at 1100 ms waits in
    // steps of 10 ms, and if the queue stops at 1180 ms the loop ends at the next step.
    const auto turn = lastEnded + queueReloadGap;
    while (tab && tab->engine_->isRunning() && std::chrono::steady_clock::now() < turn) co_await guiDelay(step);
}

void SFTPTab::applyLabelRule() {
    // Only a server's provider names the tab; the left pane never does.
    const auto* remote = dynamic_cast<const RemoteSFTPProvider*>(right_->provider().get());
    const QString label = remote ? QString::fromStdString(remote->label()) : QStringLiteral("Local");
    if (label == label_) return;
    label_ = label;
    emit labelChanged();
}

void SFTPTab::setCustomName(std::optional<QString> name) {
    // No name and an empty name are different values here, so going from one to the other is
    // signalled.
    if (name == customName_) return;
    customName_ = std::move(name);
    emit customNameChanged();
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

void SFTPTab::setActiveSide(Side side) {
    if (side == activeSide_) return;
    activeSide_ = side;
    emit activeSideChanged();
}

// Signals even when the side has not changed, so activating the side that is already active still
// brings the keyboard back to it.
void SFTPTab::bumpFocus() {
    ++focusBump_;
    emit focusBumpChanged();
}

void SFTPTab::activate(Side side) {
    setActiveSide(side);
    bumpFocus();
    ensureActivePaneCursor();
}

void SFTPTab::switchActiveSide() { activate(opposite(activeSide_)); }

void SFTPTab::ensureActivePaneCursor() {
    PaneModel& active = *pane(activeSide_);
    if (active.cursorPath() || active.visibleEntries().empty()) return;
    active.setCursorPath(active.visibleEntries().front().path);
}

void SFTPTab::setConflictRequest(std::optional<ConflictRequest> request) {
    // Clearing twice is silent, while a new question is signalled even if it replaces another.
    if (!request && !conflictRequest_) return;
    conflictRequest_ = std::move(request);
    emit conflictRequestChanged();
}

asio::awaitable<ConflictPolicy> SFTPTab::resolveConflict(TransferJob job) {
    if (batchPolicy_) co_return *batchPolicy_;
    auto [sender, receiver] = makeOneShot<ConflictPolicy>();
    // Published in one step: whoever sees the request can answer it.
    // A question still pending is answered skip (the queue asks one at a time).
    conflictContinuation_.reset();
    conflictContinuation_.emplace(std::move(sender));
    // Stored before the request is signalled, so a listener reads the side that belongs to this
    // question.
    conflictOriginSide_ = activeSide_;
    setConflictRequest(ConflictRequest{QUuid::createUuid(), QString::fromStdString(lastPathComponent(job.destPath))});
    // From here on the tab may be gone: only the locals are touched.
    std::error_code error;
    // A sender destroyed without an answer arrives as an error code instead of an exception.
    const ConflictPolicy policy = co_await std::move(receiver).wait(asio::redirect_error(asio::use_awaitable, error));
    // A question dropped unanswered counts as skip.
    if (error) co_return ConflictPolicy::skip;
    co_return policy;
}

void SFTPTab::answerConflict(ConflictPolicy policy, bool applyToAll) {
    // Kept before the waiting job is released, so the next clash in this run finds the answer in
    // resolveConflict and asks nothing.
    if (applyToAll) batchPolicy_ = policy;
    setConflictRequest(std::nullopt);
    if (conflictContinuation_) {
        // The sender leaves the member before it is used, so code resumed by the answer can store
        // its own question there without losing it.
        auto continuation = std::move(*conflictContinuation_);
        conflictContinuation_.reset();
        std::move(continuation).send(policy);
    }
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

void SFTPTab::close() {
    // Set first, so that a session delivered from here on is disconnected by addSession and not
    // put in a list that nobody will empty.
    isClosed_ = true;
    engine_->cancelAll();
    setConflictRequest(std::nullopt);
    if (conflictContinuation_) {
        auto continuation = std::move(*conflictContinuation_);
        conflictContinuation_.reset();
        std::move(continuation).send(ConflictPolicy::skip);
    }
    startClosingSessions(std::exchange(sessions_, {}));
}

// The list is taken by value and lives in the coroutine's frame, which keeps the sessions alive
// after the tab is gone.
asio::awaitable<void> SFTPTab::closeSessionsTask(std::vector<std::shared_ptr<SSHSession>> sessions) {
    for (auto& session : sessions) {
        try {
            co_await session->disconnect();
        } catch (...) {
            // Nothing is reported; the next session still goes.
        }
        // Lets go of this session before the next one is awaited, so a slow disconnect does not
        // hold those already finished.
        session.reset();
    }
}

void SFTPTab::startClosingSessions(std::vector<std::shared_ptr<SSHSession>> sessions) {
    if (sessions.empty()) return;
    asio::co_spawn(SSHEngine::sharedGroup().executor(), closeSessionsTask(std::move(sessions)), asio::detached);
}

}  // namespace orrindel
