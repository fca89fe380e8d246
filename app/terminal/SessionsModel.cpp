#include <app/terminal/SessionsModel.hpp>

namespace orrindel {

SessionsModel::SessionsModel(QObject* parent) : QObject(parent) {}

void SessionsModel::close(const QUuid& id) {
    if (activeTabID_ == id) setActiveTabID(std::nullopt);
}

void SessionsModel::setActiveTabID(std::optional<QUuid> id) {
    if (id == activeTabID_) return;
    activeTabID_ = id;
    emit activeTabIDChanged();
}

}  // namespace orrindel
