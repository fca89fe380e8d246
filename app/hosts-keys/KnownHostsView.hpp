#pragma once

#include <app/ui/ManagerPaneParts.hpp>

#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace orrindel {

class ThemeManager;

// A known host's title: the host name as stored, ":" and the port in
// decimal without grouping ("::1:22", "example.org:2222").
QString knownHostTitle(const KnownHostRecord& host);

// One trusted host key: its title, its fingerprint (selectable, also by
// keyboard), its key type and the button that forgets it.
class KnownHostRow final : public ManagerPaneRow {
public:
    KnownHostRow(KnownHostRecord host, ThemeManager& theme, QWidget* parent = nullptr);

    const KnownHostRecord& host() const noexcept { return host_; }
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* fingerprintLabel() const noexcept { return fingerprint_; }
    CapsuleLabel* keyTypeCapsule() const noexcept { return keyType_; }
    QPushButton* forgetButton() const noexcept { return forget_; }

private:
    KnownHostRecord host_;
    QLabel* title_;
    QLabel* fingerprint_;
    CapsuleLabel* keyType_;
    QPushButton* forget_;
};

// The pane of trusted host keys, in the order the store returns them;
// forgetting one deletes it (leaving its tombstone) without asking, so
// that the next connection to that host, port and key type asks again. A
// failed read shows the empty state; a failed delete leaves the row.
class KnownHostsView final : public QWidget {
    Q_OBJECT
public:
    KnownHostsView(VaultDatabase database, ThemeManager& theme, QWidget* parent = nullptr);

    void load();
    void forget(const KnownHostRecord& host);

    const std::vector<KnownHostRecord>& hosts() const noexcept { return hosts_; }
    EmptyState* emptyState() const noexcept { return empty_; }
    ManagerList* list() const noexcept { return list_; }
    std::vector<KnownHostRow*> rows() const;

signals:
    // After every load, with hosts() as loaded.
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct KnownHostsTasks;

    void applyHosts(std::vector<KnownHostRecord> hosts);

    VaultDatabase database_;
    ThemeManager& theme_;
    std::vector<KnownHostRecord> hosts_;
    EmptyState* empty_ = nullptr;
    ManagerList* list_ = nullptr;
};

}  // namespace orrindel
