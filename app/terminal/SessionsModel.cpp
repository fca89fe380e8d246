/*
 * Keeps the ordered list of open tabs and the id of the active one, and signals changes to both.
 * duplicate() goes through open(), so a copy is started and placed like a new tab. In open() and
 * close() the list changes first, then tabsChanged is emitted, then the active id moves, so a slot
 * called directly by tabsChanged can still see the previous active id. Tabs are shared pointers,
 * so a caller may hold one that has left the list.
 */
#include <app/terminal/SessionsModel.hpp>

#include <app/platform/TrimmedName.hpp>
#include <app/terminal/TerminalController.hpp>

#include <algorithm>
#include <utility>

namespace orrindel {

SessionsModel::SessionsModel(QObject* parent) : SessionsModel(TerminalTabServices{}, parent) {}

SessionsModel::SessionsModel(TerminalTabServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

SessionsModel::~SessionsModel() = default;

std::shared_ptr<TerminalTab> SessionsModel::tab(const QUuid& id) const {
    const auto found =
        std::find_if(tabs_.begin(), tabs_.end(), [&id](const auto& candidate) { return candidate->id() == id; });
    return found == tabs_.end() ? nullptr : *found;
}

void SessionsModel::setActiveTabID(std::optional<QUuid> id) {
    if (id == activeTabID_) return;
    activeTabID_ = id;
    emit activeTabIDChanged();
}

std::shared_ptr<TerminalTab> SessionsModel::open(const QString& title, TerminalTab::Source source,
                                                 std::optional<int> after) {
    auto tab = std::make_shared<TerminalTab>(title, std::move(source), services_);
    // Its banner and connect begin before it is placed.
    tab->start();
    const QUuid id = tab->id();
    // The lambda holds the id rather than the tab, so this connection does not keep the tab alive.
    connect(&tab->controller(), &TerminalController::connectedChanged, this,
            [this, id] { emit tabConnectedChanged(id); });
    // With three tabs, after = 0 inserts at index 1 and after = 2 at the end; -1 and 3 append as
    // well.
    const bool inside = after && *after >= 0 && static_cast<std::size_t>(*after) < tabs_.size();
    tabs_.insert(inside ? tabs_.begin() + *after + 1 : tabs_.end(), tab);
    emit tabsChanged();
    setActiveTabID(id);
    return tab;
}

void SessionsModel::close(const QUuid& id) {
    // This shared pointer keeps the tab alive through its close() and the erase below.
    const auto closing = tab(id);
    if (closing) closing->close();
    const auto removed = std::erase_if(tabs_, [&id](const auto& candidate) { return candidate->id() == id; });
    if (removed > 0) emit tabsChanged();
    // Closing a tab that is not active leaves the active id alone.
    if (activeTabID_ == id) {
        // The last tab wins, not the closed tab's neighbour.
        setActiveTabID(tabs_.empty() ? std::nullopt : std::optional<QUuid>(tabs_.back()->id()));
    }
}

void SessionsModel::rename(const QUuid& id, const QString& text) {
    const QString trimmed = trimmedName(text);
    if (trimmed.isEmpty()) return;
    const auto renamed = tab(id);
    if (!renamed) return;
    renamed->setTitle(trimmed);
    emit tabsChanged();
}

void SessionsModel::duplicate(const QUuid& id) {
    const auto found =
        std::find_if(tabs_.begin(), tabs_.end(), [&id](const auto& candidate) { return candidate->id() == id; });
    if (found == tabs_.end()) return;
    // Copied out of the list, because the insertion in open() can invalidate found.
    const auto original = *found;
    open(original->title(), original->source(), static_cast<int>(found - tabs_.begin()));
}

}  // namespace orrindel
