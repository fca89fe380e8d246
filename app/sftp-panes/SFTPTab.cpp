#include <app/sftp-panes/SFTPTab.hpp>

#include <app/sftp-panes/PaneModel.hpp>

#include <file-transfer/RemoteSFTPProvider.hpp>

#include <utility>

namespace orrindel {

SFTPTab::SFTPTab(std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right, QObject* parent)
    : QObject(parent), id_(QUuid::createUuid()), left_(std::move(left)), right_(std::move(right)) {
    applyLabelRule();
    connect(right_.get(), &PaneModel::providerChanged, this, &SFTPTab::applyLabelRule);
}

void SFTPTab::applyLabelRule() {
    // Only a server's provider names the tab; the left pane never does.
    const auto* remote = dynamic_cast<const RemoteSFTPProvider*>(right_->provider().get());
    const QString label = remote ? QString::fromStdString(remote->label()) : QStringLiteral("Local");
    if (label == label_) return;
    label_ = label;
    emit labelChanged();
}

void SFTPTab::activate(Side side) {
    activeSide_ = side;
    ++focusBump_;
    emit activeSideChanged();
    ensureActivePaneCursor();
}

void SFTPTab::switchActiveSide() { activate(activeSide_ == Side::left ? Side::right : Side::left); }

void SFTPTab::ensureActivePaneCursor() {
    PaneModel& active = *pane(activeSide_);
    if (active.cursorPath() || active.visibleEntries().empty()) return;
    active.setCursorPath(active.visibleEntries().front().path);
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

}  // namespace orrindel
