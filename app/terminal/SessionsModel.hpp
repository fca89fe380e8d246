#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

namespace orrindel {

// The terminal tabs of the application. For now it holds no tabs: terminal
// sessions arrive with the terminal workspace.
class SessionsModel : public QObject {
    Q_OBJECT
public:
    explicit SessionsModel(QObject* parent = nullptr);

    std::optional<QUuid> activeTabID() const noexcept { return activeTabID_; }

    // Closes the tab with this id; the last remaining tab becomes active, or none.
    void close(const QUuid& id);

signals:
    void activeTabIDChanged();

protected:
    void setActiveTabID(std::optional<QUuid> id);

private:
    std::optional<QUuid> activeTabID_;
};

}  // namespace orrindel
