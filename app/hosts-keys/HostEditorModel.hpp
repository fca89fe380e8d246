#pragma once

#include <app/hosts-keys/HostEditorState.hpp>
#include <app/hosts-keys/HostSave.hpp>

#include <vault-store/VaultDatabase.hpp>

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

// The state of the host editor sheet: the fields as seeded and edited, the
// reload of keys, logins and this host's rules when the sheet is first
// shown, and the save.
//
// The save writes everything in one transaction: either all of it is
// stored and onSaved runs, or nothing is and the error text is set, with
// every field kept. onSaved belongs to the main window, so it runs even
// when the sheet was closed while the write ran; nothing else reaches a
// closed editor.
class HostEditorModel final : public QObject {
    Q_OBJECT
public:
    static inline const QString saveFailedText = QStringLiteral("Couldn't save the host.");

    HostEditorModel(VaultDatabase database, HostEditorInputs inputs, std::function<void()> onSaved,
                    QObject* parent = nullptr);

    const VaultDatabase& database() const noexcept { return database_; }
    const HostEditorFields& fields() const noexcept { return fields_; }
    const std::vector<VaultRecord>& vaults() const noexcept { return vaults_; }
    const std::vector<HostRecord>& hosts() const noexcept { return hosts_; }
    const HostEditorSubject& subject() const noexcept { return subject_; }
    bool isNew() const noexcept { return !subject_.existing; }

    bool canSave() const { return canSaveHost(fields_); }
    bool saving() const noexcept { return saving_; }
    // Empty, or the line saying the last save failed.
    const QString& errorText() const noexcept { return errorText_; }

    void setLabel(std::string label);
    void setConnType(ConnType type);
    void setAddress(std::string address);
    void setPort(std::string port);
    void setVaultID(std::string vaultID);
    void setInitialCommands(std::string commands);
    void setAuthMode(AuthMode mode);
    // A change of method runs preselectKey.
    void setMethod(AuthMethod method);
    void setUsername(std::string username);
    void setPassword(SecretText password);
    void setAuthKeyID(std::optional<std::string> keyID);
    void setIdentityID(std::optional<std::string> identityID);
    void setJumpHostID(std::optional<std::string> hostID);
    void setRules(std::vector<ForwardingRuleRecord> rules);
    // What a key sheet hands back once it has stored a key. A reload that
    // read the keys before that key was stored keeps it listed.
    void adoptSavedKey(const KeyRecord& key);
    // What the rule sheet hands back; and the delete button of a row. Both
    // change the list only: the save writes it.
    void upsertRule(ForwardingRuleRecord rule);
    void deleteRule(const std::string& ruleID);

    // Re-reads keys, logins and this host's rules, one after another, then
    // runs preselectKey. A failed read keeps the keys or logins as they
    // were and leaves no rules.
    void reloadLists();

    // Ignored unless canSave holds and no save is running.
    void save();

    // The sheet is gone: later answers of the reload and the save are
    // dropped (a successful save still runs onSaved).
    void close();
    bool closed() const noexcept { return closed_; }

signals:
    void changed();
    void listsReloaded();
    void savingChanged();
    void saveFailed();
    void saveSucceeded();

private:
    template <class T, class V>
    void assign(T& field, V&& value);
    void applyLists(std::optional<std::vector<KeyRecord>> keys,
                    std::optional<std::vector<IdentityRecord>> identities,
                    std::vector<ForwardingRuleRecord> rules);
    void finishSave(bool written);

    friend struct HostEditorListsReload;

    VaultDatabase database_;
    std::vector<VaultRecord> vaults_;
    std::vector<HostRecord> hosts_;
    HostEditorSubject subject_;
    std::function<void()> onSaved_;
    HostEditorFields fields_;
    std::vector<KeyRecord> adoptedKeys_;
    bool saving_ = false;
    bool closed_ = false;
    QString errorText_;
};

}  // namespace orrindel
