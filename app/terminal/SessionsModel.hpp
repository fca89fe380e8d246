#pragma once

#include <app/terminal/TerminalTab.hpp>

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace orrindel {

// The application's terminal tabs, in the order they were opened (a
// duplicate right behind the tab it copies), and which one is active. It
// belongs to the application, not to a window: a lock leaves the tabs and
// their connections running. Every tab is made through open(), which starts,
// places and activates it in one step. GUI thread only.
class SessionsModel : public QObject {
    Q_OBJECT
public:
    explicit SessionsModel(QObject* parent = nullptr);
    explicit SessionsModel(TerminalTabServices services, QObject* parent = nullptr);
    ~SessionsModel() override;

    const std::vector<std::shared_ptr<TerminalTab>>& tabs() const noexcept { return tabs_; }
    // The first tab with this id, or null.
    std::shared_ptr<TerminalTab> tab(const QUuid& id) const;

    // Need not name a tab of the list: the tab strip sets it when a chip is
    // chosen, open() and close() keep it.
    std::optional<QUuid> activeTabID() const noexcept { return activeTabID_; }
    void setActiveTabID(std::optional<QUuid> id);

    // Makes a tab, starts it, puts it right behind the tab at `after` (at the
    // end when `after` is absent or outside the list) and makes it active.
    std::shared_ptr<TerminalTab> open(const QString& title, TerminalTab::Source source,
                                      std::optional<int> after = std::nullopt);
    // Closes the first tab with this id and removes every tab with it. When
    // it was the active one, the last remaining tab becomes active, or none.
    void close(const QUuid& id);
    // The title without spaces and tabs at either end; an empty result, or
    // an id of no tab, changes nothing.
    void rename(const QUuid& id, const QString& text);
    // Opens a copy of the tab right behind it, with its current title and the
    // very same source: an SSH copy offers the same credential, asks the same
    // verifier and goes through the same jump chain, nothing resolved again.
    void duplicate(const QUuid& id);

signals:
    // Tabs were opened, closed or renamed.
    void tabsChanged();
    void activeTabIDChanged();
    // A tab's connection came up or ended.
    void tabConnectedChanged(const QUuid& id);

private:
    const TerminalTabServices services_;
    std::vector<std::shared_ptr<TerminalTab>> tabs_;
    std::optional<QUuid> activeTabID_;
};

}  // namespace orrindel
