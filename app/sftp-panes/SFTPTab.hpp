#pragma once

#include <asio/awaitable.hpp>

#include <QObject>
#include <QString>
#include <QUuid>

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
// So far it holds what the main window creates, names, lists and closes;
// the console and the pane actions complete it.
class SFTPTab final : public QObject {
    Q_OBJECT
public:
    SFTPTab(std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right, QObject* parent = nullptr);
    ~SFTPTab() override;

    const QUuid& id() const noexcept { return id_; }
    const QString& label() const noexcept { return label_; }
    const std::shared_ptr<PaneModel>& left() const noexcept { return left_; }
    const std::shared_ptr<PaneModel>& right() const noexcept { return right_; }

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

private:
    void applyLabelRule();

    const QUuid id_;
    QString label_ = QStringLiteral("Local");
    std::optional<QString> customName_;
    std::shared_ptr<PaneModel> left_;
    std::shared_ptr<PaneModel> right_;
    const std::shared_ptr<TransferEngine> engine_;
    std::vector<std::shared_ptr<SSHSession>> sessions_;
    bool isClosed_ = false;
};

}  // namespace orrindel
