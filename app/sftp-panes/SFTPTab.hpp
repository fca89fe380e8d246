#pragma once

#include <app/sftp-panes/PaneAction.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orrindel {

class PaneModel;
class SSHSession;
class TransferEngine;

// One file-browser tab: its two panes, identified by a new id, its own
// transfer queue on the GUI thread and the SSH sessions opened for its
// panes. Its title follows the right pane's file system: the label of a
// server's provider, else "Local"; the name the user gives its chip is kept
// beside it. Lives on the GUI thread.
//
// One side has the keyboard (activeSide): pane actions apply to it, and each
// increment of focusBump asks its pane to take the keyboard. A pane action,
// posted by the keyboard or the function row, waits in actionRequest until
// the active side's column carries it out and clears it.
//
// So far it holds what the main window creates, names, lists and closes,
// the active side and the posted action; the console completes it.
class SFTPTab final : public QObject {
    Q_OBJECT
public:
    enum class Side { left, right };

    // Every post is a new request, also of the same action.
    struct ActionRequest {
        QUuid id;
        PaneAction action;
        friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
    };

    SFTPTab(std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right, QObject* parent = nullptr);
    ~SFTPTab() override;

    const QUuid& id() const noexcept { return id_; }
    const QString& label() const noexcept { return label_; }
    const std::shared_ptr<PaneModel>& left() const noexcept { return left_; }
    const std::shared_ptr<PaneModel>& right() const noexcept { return right_; }
    const std::shared_ptr<PaneModel>& pane(Side side) const noexcept { return side == Side::left ? left_ : right_; }

    Side activeSide() const noexcept { return activeSide_; }
    std::int64_t focusBump() const noexcept { return focusBump_; }
    // Makes `side` the active one: sets it, increments focusBump, then gives
    // its pane a cursor when it has none.
    void activate(Side side);
    // Activates the other side.
    void switchActiveSide();
    // The active pane's cursor goes on its first row shown when it has none
    // and rows are shown; an existing cursor never moves.
    void ensureActivePaneCursor();

    const std::optional<ActionRequest>& actionRequest() const noexcept { return actionRequest_; }
    void postAction(PaneAction action);
    void clearActionRequest();

    // The name given in the tab strip, shown instead of the label; the tab
    // itself never reads it.
    const std::optional<QString>& customName() const noexcept { return customName_; }
    void setCustomName(std::optional<QString> name);

    // The tab's transfer queue; its hooks and notifications run on the GUI
    // thread.
    const std::shared_ptr<TransferEngine>& engine() const noexcept { return engine_; }

    // The SSH sessions opened for the panes, in the order they were added.
    const std::vector<std::shared_ptr<SSHSession>>& sessions() const noexcept { return sessions_; }
    // Keeps a session the tab's close will disconnect; once the tab is
    // closed, disconnects it at once instead.
    void addSession(std::shared_ptr<SSHSession> session);

    // Set by the tab's close, never cleared.
    bool isClosed() const noexcept { return isClosed_; }
    void markClosed() noexcept { isClosed_ = true; }
    // Hands over the sessions, leaving none.
    std::vector<std::shared_ptr<SSHSession>> takeSessions();

    // Disconnects the sessions one after another, in order, each awaited;
    // outcomes are not reported. Holds nothing of any tab.
    static asio::awaitable<void> closeSessionsTask(std::vector<std::shared_ptr<SSHSession>> sessions);
    // Runs closeSessionsTask on the engine's event-loop group; returns at once.
    static void startClosingSessions(std::vector<std::shared_ptr<SSHSession>> sessions);

signals:
    void labelChanged();
    void customNameChanged();
    // activeSide or focusBump
    void activeSideChanged();
    void actionRequestChanged();

private:
    void applyLabelRule();

    const QUuid id_;
    QString label_ = QStringLiteral("Local");
    std::optional<QString> customName_;
    std::shared_ptr<PaneModel> left_;
    std::shared_ptr<PaneModel> right_;
    Side activeSide_ = Side::left;
    std::int64_t focusBump_ = 0;
    std::optional<ActionRequest> actionRequest_;
    const std::shared_ptr<TransferEngine> engine_;
    std::vector<std::shared_ptr<SSHSession>> sessions_;
    bool isClosed_ = false;
};

}  // namespace orrindel
