#pragma once

#include <app/hosts-keys/KeyFiles.hpp>
#include <app/ui/ManagerPaneParts.hpp>

#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;

namespace orrindel {

class BusySpinner;
class GenerateKeySheet;
class KeyFormSheet;
class ThemeManager;

// The fingerprint a key row shows: "SHA256:…" of the public line's second
// space-separated field when it is strict Base64, else "—".
QString keyFingerprintLine(const std::string& publicLine);

// Who uses a key: the logins whose key id is the key's (whatever their
// method), and the hosts whose login is one of them, both in the order
// given; and the warning the delete confirmation shows (empty when no
// login uses the key).
struct KeyDeleteImpact {
    std::vector<IdentityRecord> identities;
    std::vector<HostRecord> hosts;
    QString text;
};
KeyDeleteImpact keyDeleteImpact(const KeyRecord& key, const std::vector<IdentityRecord>& identities,
                                const std::vector<HostRecord>& hosts);

// The warning when the logins or hosts could not be read.
QString keyUsageUnknownText(const KeyRecord& key);

// One listed key: its symbol, name and fingerprint, its type and the edit
// and delete buttons. Return (or a double click) edits, Delete deletes, the
// context menu (also from the keyboard) offers both.
class KeyRow final : public ManagerPaneRow {
    Q_OBJECT
public:
    KeyRow(KeyRecord key, QString fingerprint, ThemeManager& theme, QWidget* parent = nullptr);

    const KeyRecord& key() const noexcept { return key_; }
    QLabel* nameLabel() const noexcept { return name_; }
    QLabel* fingerprintLabel() const noexcept { return fingerprint_; }
    CapsuleLabel* badge() const noexcept { return badge_; }
    QPushButton* editButton() const noexcept { return edit_; }
    QPushButton* deleteButton() const noexcept { return delete_; }

signals:
    void editRequested(const KeyRecord& key);
    void deleteRequested(const KeyRecord& key);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMenu(const QPoint& globalPosition);

    KeyRecord key_;
    QLabel* symbol_;
    QLabel* name_;
    QLabel* fingerprint_;
    CapsuleLabel* badge_;
    QPushButton* edit_;
    QPushButton* delete_;
};

// The pane of stored private keys: lists them, adds them (the key form,
// pasted or read from a chosen file, or the generation sheet), edits them
// and deletes them after saying which logins and hosts use them.
//
// Every load — when the pane is shown, after a sheet saved, after a delete
// — calls onChange once it has finished, also when the read failed (the
// list is then empty). A key used by no login is deleted without asking;
// otherwise, or when the logins or hosts cannot be read, the alert "Delete
// this key?" asks first. Deleting a key leaves the logins that used it
// without a key.
class KeyManagerView final : public QWidget {
    Q_OBJECT
public:
    KeyManagerView(VaultDatabase database, std::function<void()> onChange, ThemeManager& theme,
                   KeySheetServices services = {}, QWidget* parent = nullptr);

    void load();
    // "Choose File…": the picker, the read off the GUI thread, then the key
    // form prefilled with the file's name and text. A file that cannot be
    // read as text opens nothing.
    void pickKeyFile();
    void newKey();
    void generate();
    void edit(const KeyRecord& key);
    void requestDelete(const KeyRecord& key);
    void deleteKey(const KeyRecord& key);

    const std::vector<KeyRecord>& keys() const noexcept { return keys_; }
    const std::optional<KeyRecord>& pendingDelete() const noexcept { return pendingDelete_; }
    const QString& deleteImpact() const noexcept { return deleteImpact_; }

    QPushButton* generateButton() const noexcept { return generate_; }
    QPushButton* chooseFileButton() const noexcept { return chooseFile_; }
    QPushButton* newKeyButton() const noexcept { return newKey_; }
    EmptyState* emptyState() const noexcept { return empty_; }
    ManagerList* list() const noexcept { return list_; }
    std::vector<KeyRow*> rows() const;
    KeyFormSheet* keyForm() const;
    GenerateKeySheet* generateSheet() const;
    QMessageBox* deleteAlert() const;

signals:
    // After every load, with keys() as loaded.
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct KeyManagerTasks;

    void applyKeys(std::vector<KeyRecord> keys);
    void openKeyForm(std::optional<KeyRecord> existing, const QString& name, const QString& pem);
    void confirmDelete(const KeyRecord& key, const QString& impact);
    void finishFileRead(std::optional<QString> text, const QString& fileName);
    bool sheetOpen() const;
    void paintHeader();

    VaultDatabase database_;
    std::function<void()> onChange_;
    ThemeManager& theme_;
    KeySheetServices givenServices_;
    KeySheetServices services_;
    std::vector<KeyRecord> keys_;
    std::optional<KeyRecord> pendingDelete_;
    QString deleteImpact_;
    QPointer<KeyFormSheet> keyForm_;
    QPointer<GenerateKeySheet> generateSheet_;
    QPointer<QMessageBox> deleteAlert_;

    QPushButton* generate_ = nullptr;
    QPushButton* chooseFile_ = nullptr;
    QPushButton* newKey_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    EmptyState* empty_ = nullptr;
    ManagerList* list_ = nullptr;
};

}  // namespace orrindel
