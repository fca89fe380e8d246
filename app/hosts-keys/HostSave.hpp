#pragma once

#include <app/hosts-keys/HostEditorState.hpp>

#include <vault-records/VaultRecords.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orrindel {

class Connection;

// Everything one save of the host editor writes, fixed when the button is
// pressed, so that the write itself reads no editor state.
struct HostSavePlan {
    enum class LoginWrite { none, insert, update, remove };

    LoginWrite loginWrite = LoginWrite::none;
    // insert and update: the row as written; remove: `login.id` names it.
    IdentityRecord login;
    // The id an updated login takes when its row is gone meanwhile: it is
    // inserted anew rather than leaving the host without its login.
    std::string replacementLoginId;
    HostRecord host;
    bool newHost = false;
    // The host's rules as the form lists them: empty for telnet and local
    // shells, whose stored rules are therefore all deleted.
    std::vector<ForwardingRuleRecord> rules;
    // The one stamp of this save, in the store's form.
    std::string now;
};

// What the editor identifies the host by, fixed for the sheet's lifetime.
struct HostEditorSubject {
    std::optional<HostRecord> existing;
    std::string recordID;
    std::optional<std::string> preferredGroupID;
};

// The plan for the fields as they stand. New ids (a new login) are made
// here.
HostSavePlan planHostSave(const HostEditorFields& fields, const HostEditorSubject& subject, std::string now);

// Runs the plan inside the caller's write transaction, in this order: the
// host's own login (insert, update or delete with its tombstone), the host
// (insert or update), then the rule diff against the host's stored rules
// (deletions with tombstones in store order, then updates and inserts in
// list order; a rule whose fields are as stored is not written, and keeps
// its stamps). A reference that names no row any more (saved login, jump
// host, the key of the login, a group) is written as absent, as the
// schema's ON DELETE SET NULL would have done; a group of another vault is
// dropped too. Any other failure throws and the caller's transaction rolls
// everything back.
void applyHostSave(Connection& db, const HostSavePlan& plan);

}  // namespace orrindel
