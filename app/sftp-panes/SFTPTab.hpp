#pragma once

#include <app/sftp-panes/PaneAction.hpp>

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace orrindel {

class PaneModel;

// One file-browser tab: its two panes, identified by a new id. Its title
// follows the right pane's file system: the label of a server's provider,
// "Local" for the local disk or none. Lives on the GUI thread.
//
// One side has the keyboard (activeSide): pane actions apply to it, and each
// increment of focusBump asks its pane to take the keyboard. A pane action,
// posted by the keyboard or the function row, waits in actionRequest until
// the active side's column carries it out and clears it.
//
// So far it holds what the main window creates, names and lists, the active
// side and the posted action; the transfer engine and the console complete
// it.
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

signals:
    void labelChanged();
    // activeSide or focusBump
    void activeSideChanged();
    void actionRequestChanged();

private:
    void applyLabelRule();

    const QUuid id_;
    QString label_ = QStringLiteral("Local");
    std::shared_ptr<PaneModel> left_;
    std::shared_ptr<PaneModel> right_;
    Side activeSide_ = Side::left;
    std::int64_t focusBump_ = 0;
    std::optional<ActionRequest> actionRequest_;
};

}  // namespace orrindel
