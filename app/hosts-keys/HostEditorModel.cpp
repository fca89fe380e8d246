/*
 * Holds the fields of one host while it is edited and announces changes by signals. Edits go into
 * fields_ and emit changed(); reloadLists() reads the lists in a coroutine and merges them in
 * applyLists(); save() turns the fields into a plan, writes it on the database queue and ends in
 * finishSave(). Both asynchronous paths hold the model by QPointer and check closed_, so a result
 * that arrives after close() or destruction changes no fields and emits no outcome.
 */
#include <app/hosts-keys/HostEditorModel.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/platform/StoreReads.hpp>

#include <VaultCore/Uuid.hpp>

#include <asio/bind_executor.hpp>
#include <asio/use_awaitable.hpp>

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace orrindel {

// The reload as a named coroutine: it takes its inputs as parameters, so
// they live in its frame.
struct HostEditorListsReload {
    // The model is first used after the last read, so one check there is enough: no co_await lies
    // between it and applyLists(), and the model cannot vanish in between. The database and the
    // host id are parameters by value and do not depend on the model staying alive.
    static asio::awaitable<void> run(QPointer<HostEditorModel> model, VaultDatabase database, std::string hostID) {
        std::optional<std::vector<KeyRecord>> keys = co_await fetchAllRows<KeyRecord>(database);
        std::optional<std::vector<IdentityRecord>> identities = co_await fetchAllRows<IdentityRecord>(database);
        std::optional<std::vector<ForwardingRuleRecord>> rules = co_await fetchAllRows<ForwardingRuleRecord>(database);
        if (!model || model->closed()) co_return;
        std::vector<ForwardingRuleRecord> ownRules;
        if (rules) {
            std::copy_if(rules->begin(), rules->end(), std::back_inserter(ownRules),
                         [&](const ForwardingRuleRecord& rule) { return rule.hostId == hostID; });
        }
        model->applyLists(std::move(keys), std::move(identities), std::move(ownRules));
    }
};

// The record id is settled here, the existing one or a fresh UUID, so that reloads and the save
// refer to the same host. The inputs are not moved from, because seedHostEditor() needs them
// whole.
HostEditorModel::HostEditorModel(VaultDatabase database, HostEditorInputs inputs, std::function<void()> onSaved,
                                 QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      vaults_(inputs.vaults),
      hosts_(inputs.hosts),
      subject_{inputs.existing, inputs.existing ? inputs.existing->id : newUuidText(), inputs.preferredGroupID},
      onSaved_(std::move(onSaved)),
      fields_(seedHostEditor(inputs)) {}

// Setting an equal value emits nothing, so a view that writes back what it was just shown does not
// set off another round of updates.
template <class T, class V>
void HostEditorModel::assign(T& field, V&& value) {
    if (field == value) return;
    field = std::forward<V>(value);
    emit changed();
}

void HostEditorModel::setLabel(std::string label) { assign(fields_.label, std::move(label)); }
void HostEditorModel::setConnType(ConnType type) { assign(fields_.connType, type); }
void HostEditorModel::setAddress(std::string address) { assign(fields_.address, std::move(address)); }
void HostEditorModel::setPort(std::string port) { assign(fields_.port, std::move(port)); }
void HostEditorModel::setVaultID(std::string vaultID) { assign(fields_.vaultID, std::move(vaultID)); }
void HostEditorModel::setInitialCommands(std::string commands) {
    assign(fields_.initialCommands, std::move(commands));
}
void HostEditorModel::setAuthMode(AuthMode mode) { assign(fields_.authMode, mode); }
void HostEditorModel::setUsername(std::string username) { assign(fields_.username, std::move(username)); }
void HostEditorModel::setPassword(SecretText password) { assign(fields_.password, std::move(password)); }
void HostEditorModel::setAuthKeyID(std::optional<std::string> keyID) { assign(fields_.authKeyID, std::move(keyID)); }
void HostEditorModel::setIdentityID(std::optional<std::string> identityID) {
    assign(fields_.identityID, std::move(identityID));
}
void HostEditorModel::setJumpHostID(std::optional<std::string> hostID) {
    assign(fields_.jumpHostID, std::move(hostID));
}

// Does not use assign(), because preselectKey() has to run before changed() is emitted; listeners
// then see the method and the key selection together.
void HostEditorModel::setMethod(AuthMethod method) {
    if (fields_.method == method) return;
    fields_.method = method;
    preselectKey(fields_);
    emit changed();
}

// Replaces the list without comparing, so changed() is emitted even for an equal one.
void HostEditorModel::setRules(std::vector<ForwardingRuleRecord> rules) {
    fields_.rules = std::move(rules);
    emit changed();
}

void HostEditorModel::adoptSavedKey(const KeyRecord& key) {
    // Kept apart from fields_.keys, which a reload replaces; applyLists() uses this copy to put
    // the key back if the read missed it.
    adoptedKeys_.push_back(key);
    // The qualifier is needed: inside the class the plain name finds the member function, which
    // hides the free one. The same goes for the two rule methods below.
    orrindel::adoptSavedKey(fields_, key);
    emit changed();
}

void HostEditorModel::upsertRule(ForwardingRuleRecord rule) {
    orrindel::upsertRule(fields_.rules, std::move(rule));
    emit changed();
}

void HostEditorModel::deleteRule(const std::string& ruleID) {
    orrindel::deleteRule(fields_.rules, ruleID);
    emit changed();
}

void HostEditorModel::reloadLists() {
    spawnOnGui(this, HostEditorListsReload::run(QPointer<HostEditorModel>(this), database_, subject_.recordID));
}

void HostEditorModel::applyLists(std::optional<std::vector<KeyRecord>> keys,
                                 std::optional<std::vector<IdentityRecord>> identities,
                                 std::vector<ForwardingRuleRecord> rules) {
    // Without a key list the present keys stay as they are; the identities below are treated the
    // same way.
    if (keys) {
        // A key stored by a key sheet while the reads ran may be missing
        // from them: it stays listed first, as it was adopted.
        for (const KeyRecord& adopted : adoptedKeys_) {
            const bool read = std::any_of(keys->begin(), keys->end(),
                                          [&](const KeyRecord& key) { return key.id == adopted.id; });
            // Each missing key goes to the very front, so with A adopted before B and both
            // missing, the list starts B, A.
            if (!read) keys->insert(keys->begin(), adopted);
        }
        fields_.keys = std::move(*keys);
    }
    if (identities) fields_.identities = std::move(*identities);
    fields_.rules = std::move(rules);
    // Runs after the new keys are in place and before the signals, so listeners find the selection
    // already matched to the new list.
    preselectKey(fields_);
    emit listsReloaded();
    emit changed();
}

// The plan is made before the write starts, so edits made while it runs are not part of it.
// saving_ turns away a second save until finishSave() clears it.
void HostEditorModel::save() {
    if (saving_ || closed_ || !canSave()) return;
    HostSavePlan plan = planHostSave(fields_, subject_, database_.timestampText());
    saving_ = true;
    errorText_.clear();
    emit savingChanged();

    // Holds its own copy of onSaved, so a successful write is reported even if the model is gone
    // by then.
    auto done = [model = QPointer<HostEditorModel>(this), onSaved = onSaved_](std::exception_ptr failure) {
        const bool written = !failure;
        if (written && onSaved) onSaved();
        if (model) model->finishSave(written);
    };
    database_.dbQueue()->asyncWrite([plan = std::move(plan)](Connection& db) { applyHostSave(db, plan); },
                                    asio::bind_executor(GuiExecutor(), std::move(done)));
}

// The error text is set before savingChanged(), so a listener that reads it on that signal gets
// the new state. On a closed model only saving_ is reset.
void HostEditorModel::finishSave(bool written) {
    saving_ = false;
    if (closed_) return;
    if (!written) errorText_ = saveFailedText;
    emit savingChanged();
    if (written) {
        emit saveSucceeded();
    } else {
        emit saveFailed();
    }
}

// Cancels nothing: a write under way still completes and calls onSaved. It stops new saves and
// keeps late results from being applied or signalled.
void HostEditorModel::close() { closed_ = true; }

}  // namespace orrindel
