#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace orrindel {

class PaneModel;

// One file-browser tab: its two panes, identified by a new id. Its title
// follows the right pane's file system: the label of a server's provider,
// "Local" for the local disk or none. Lives on the GUI thread.
//
// So far it holds what the main window creates, names and lists; the
// transfer engine, the console and the pane actions complete it.
class SFTPTab final : public QObject {
    Q_OBJECT
public:
    SFTPTab(std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right, QObject* parent = nullptr);

    const QUuid& id() const noexcept { return id_; }
    const QString& label() const noexcept { return label_; }
    const std::shared_ptr<PaneModel>& left() const noexcept { return left_; }
    const std::shared_ptr<PaneModel>& right() const noexcept { return right_; }

signals:
    void labelChanged();

private:
    void applyLabelRule();

    const QUuid id_;
    QString label_ = QStringLiteral("Local");
    std::shared_ptr<PaneModel> left_;
    std::shared_ptr<PaneModel> right_;
};

}  // namespace orrindel
