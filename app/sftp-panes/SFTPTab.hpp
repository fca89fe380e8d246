#pragma once

#include <app/sftp-panes/PaneAction.hpp>

#include <file-transfer/TransferJob.hpp>

#include <SSHEngine/OneShot.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orrindel {

class FileProvider;
class PaneModel;
class SFTPConsole;
class SSHSession;
class TransferEngine;

// One file-browser tab: its two panes, its own transfer queue on the GUI
// thread and its console, its title, the side that has the keyboard, the
// pane action posted for the active pane, the file-exists question the
// queue waits on, and the SSH sessions opened for its panes. Its title
// follows the right pane's file system: the label of a server's provider,
// else "Local"; the name the user gives its chip is kept beside it.
//
// Lives on the GUI thread. close() ends everything it started: transfers,
// the pending question, the sessions; a tab destroyed without it closes
// itself. The queue's hooks hold the tab weakly and do nothing (or answer
// skip) once it is gone.
class SFTPTab final : public QObject {
    Q_OBJECT
public:
    enum class Side { left, right };
    using PaneAction = orrindel::PaneAction;

    // A pane action waiting for the active pane; a new id for every post,
    // so posting the same action twice is two changes.
    struct ActionRequest {
        QUuid id;
        PaneAction action;
        friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
    };

    // The file-exists question shown to the user; a new id per question.
    struct ConflictRequest {
        QUuid id;
        // The last component of the waiting job's destination, "" when none.
        QString fileName;
    };

    static constexpr Side opposite(Side side) noexcept { return side == Side::left ? Side::right : Side::left; }

    SFTPTab(std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right, QObject* parent = nullptr);
    ~SFTPTab() override;

    const QUuid& id() const noexcept { return id_; }
    const QString& label() const noexcept { return label_; }
    const std::shared_ptr<PaneModel>& left() const noexcept { return left_; }
    const std::shared_ptr<PaneModel>& right() const noexcept { return right_; }
    const std::shared_ptr<PaneModel>& pane(Side side) const noexcept { return side == Side::left ? left_ : right_; }

    // The name given in the tab strip, shown instead of the label; the tab
    // itself never reads it.
    const std::optional<QString>& customName() const noexcept { return customName_; }
    void setCustomName(std::optional<QString> name);

    // The tab's transfer queue; its hooks and notifications run on the GUI
    // thread.
    const std::shared_ptr<TransferEngine>& engine() const noexcept { return engine_; }
    const std::shared_ptr<SFTPConsole>& console() const noexcept { return console_; }

    // The latest pane action posted and not yet carried out; the active
    // pane's column performs it and clears it.
    const std::optional<ActionRequest>& actionRequest() const noexcept { return actionRequest_; }
    void postAction(PaneAction action);
    void clearActionRequest();

    // Making a side active is, in this order: setActiveSide, bumpFocus,
    // ensureActivePaneCursor; activate does the three.
    Side activeSide() const noexcept { return activeSide_; }
    void activate(Side side);
    void setActiveSide(Side side);
    // Each new value asks the active pane to take the keyboard.
    std::int64_t focusBump() const noexcept { return focusBump_; }
    void bumpFocus();
    // Makes the other side active.
    void switchActiveSide();
    // Puts the active pane's cursor on its first row when it has no cursor
    // and shows rows; never moves an existing cursor.
    void ensureActivePaneCursor();

    // The question pending, and the side that was active when it was asked.
    const std::optional<ConflictRequest>& conflictRequest() const noexcept { return conflictRequest_; }
    Side conflictOriginSide() const noexcept { return conflictOriginSide_; }
    // The apply-to-all answer of the queue's current run.
    const std::optional<ConflictPolicy>& batchPolicy() const noexcept { return batchPolicy_; }
    // The answer for a job whose destination exists: the apply-to-all answer
    // at once, else a question published as conflictRequest and answered
    // once through answerConflict (skip when the tab closes first).
    asio::awaitable<ConflictPolicy> resolveConflict(TransferJob job);
    // The user's answer; with applyToAll it also answers the rest of the run.
    void answerConflict(ConflictPolicy policy, bool applyToAll);

    // The SSH sessions opened for the panes, in the order they were added.
    const std::vector<std::shared_ptr<SSHSession>>& sessions() const noexcept { return sessions_; }
    // Keeps a session the tab's close will disconnect; once the tab is
    // closed, disconnects it at once instead.
    void addSession(std::shared_ptr<SSHSession> session);

    // Ends the tab: cancels its transfers, answers a pending question skip
    // and disconnects its sessions in order in the background. Returns at
    // once; a second call finds nothing left.
    void close();
    // Set by close, never cleared.
    bool isClosed() const noexcept { return isClosed_; }

    // A reload the queue asked for is running or waiting for its turn.
    bool hasPendingReloads() const noexcept { return leftReload_.inFlight || rightReload_.inFlight; }
    // While the queue runs, the reloads it asks for of one pane start at
    // least this long after the previous one ended; once it stops, a waiting
    // reload starts at once.
    static constexpr std::chrono::milliseconds queueReloadGap{250};

    // Disconnects the sessions one after another, in order, each awaited;
    // outcomes are not reported. Holds nothing of any tab.
    static asio::awaitable<void> closeSessionsTask(std::vector<std::shared_ptr<SSHSession>> sessions);
    // Runs closeSessionsTask on the engine's event-loop group; returns at once.
    static void startClosingSessions(std::vector<std::shared_ptr<SSHSession>> sessions);

signals:
    void labelChanged();
    void customNameChanged();
    void actionRequestChanged();
    void activeSideChanged();
    void focusBumpChanged();
    void conflictRequestChanged();
    // The queue started or stopped working (its one running-flag hook is the
    // tab's).
    void engineRunningChanged();
    // The queue's jobs changed (added, progressed, finished or removed).
    void jobsChanged();

private:
    // Reloads of one pane asked for by the queue: one at a time, and the
    // requests that arrive meanwhile make one more.
    struct PaneReload {
        bool inFlight = false;
        bool again = false;
        std::chrono::steady_clock::time_point lastEnded{};
    };

    void applyLabelRule();
    void installEngineHooks();
    void engineRunningChangedTo(bool running);
    void setConflictRequest(std::optional<ConflictRequest> request);
    static asio::awaitable<ConflictPolicy> askTab(QPointer<SFTPTab> tab, TransferJob job);
    static asio::awaitable<void> reloadPanesShowing(QPointer<SFTPTab> tab, std::shared_ptr<FileProvider> provider);
    // Where every pane showing `provider` has a reload running or waiting
    // for its turn, asks each for one more and answers true: a copy of many
    // small files then costs no task per file. False where a task must start.
    bool joinReloadsInFlight(const std::shared_ptr<FileProvider>& provider);
    // Waits, while the queue runs, until queueReloadGap has passed since
    // `lastEnded`.
    static asio::awaitable<void> waitForReloadTurn(QPointer<SFTPTab> tab,
                                                   std::chrono::steady_clock::time_point lastEnded);

    const QUuid id_;
    QString label_ = QStringLiteral("Local");
    std::optional<QString> customName_;
    std::shared_ptr<PaneModel> left_;
    std::shared_ptr<PaneModel> right_;
    std::optional<ActionRequest> actionRequest_;
    Side activeSide_ = Side::left;
    std::int64_t focusBump_ = 0;
    Side conflictOriginSide_ = Side::left;
    const std::shared_ptr<TransferEngine> engine_;
    const std::shared_ptr<SFTPConsole> console_;
    std::optional<ConflictRequest> conflictRequest_;
    std::optional<OneShotSender<ConflictPolicy>> conflictContinuation_;
    std::optional<ConflictPolicy> batchPolicy_;
    std::vector<std::shared_ptr<SSHSession>> sessions_;
    bool isClosed_ = false;
    PaneReload leftReload_;
    PaneReload rightReload_;
};

}  // namespace orrindel
