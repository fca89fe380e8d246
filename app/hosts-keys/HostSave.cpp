/*
 * Saving a host happens in two steps: the form's fields are first turned into a plan, then the
 * plan is applied to the database. Planning touches no database; it settles the ids, the
 * references and what is to happen to the host's own login. Applying works on copies of the
 * planned records, since rows may have gone since the form was filled, and checks references just
 * before writing them. The login goes first, then the host, then the rules, and one timestamp from
 * the plan marks every row written.
 */
#include <app/hosts-keys/HostSave.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/TombstoneRepository.hpp>

#include <VaultCore/Uuid.hpp>

#include <algorithm>
#include <tuple>

namespace orrindel {

namespace {

std::string loginLabel(const HostEditorFields& fields) {
    std::string label = fields.address.empty() ? fields.username : fields.username + "@" + fields.address;
    return label.empty() ? std::string("login") : label;
}

// Returns the id the host will refer to and records in the plan what happens to the host's own
// login. A saved login is only referred to, so the plan's login write stays at none.
std::optional<std::string> planLogin(const HostEditorFields& fields, HostSavePlan& plan) {
    if (fields.authMode == AuthMode::saved) return fields.identityID;
    if (fields.method == AuthMethod::prompt) {
        if (fields.hostOwnedIdentityID) {
            plan.loginWrite = HostSavePlan::LoginWrite::remove;
            plan.login.id = *fields.hostOwnedIdentityID;
        }
        // Prompting stores nothing: the host gets no login id, and a login it owned before is
        // marked for removal.
        return std::nullopt;
    }
    const bool key = fields.method == AuthMethod::key;
    plan.loginWrite = fields.hostOwnedIdentityID ? HostSavePlan::LoginWrite::update : HostSavePlan::LoginWrite::insert;
    // The initializer is positional, so its order must follow the record's fields. Key and
    // password exclude each other: choosing a key writes no password, and the other way round.
    plan.login = IdentityRecord{fields.hostOwnedIdentityID.value_or(newUuidText()),
                                loginLabel(fields),
                                fields.username,
                                fields.method,
                                key ? fields.authKeyID : std::nullopt,
                                key ? std::nullopt : std::optional<SecretText>(fields.password),
                                fields.authCreatedAt,
                                {}};
    // Only an update needs a spare id; an insert already has a fresh one.
    if (fields.hostOwnedIdentityID) plan.replacementLoginId = newUuidText();
    return plan.login.id;
}

// The form has no group field: a new host goes into the group it was
// opened for, an edited one stays in its own. A group of another vault than
// the one chosen is dropped when the plan is written.
std::optional<std::string> planGroup(const HostEditorSubject& subject) {
    if (subject.existing && subject.existing->groupId) return subject.existing->groupId;
    return subject.preferredGroupID;
}

template <MappedRecord R>
bool rowExists(Connection& db, const std::string& id) {
    return fetchRecord<R>(db, {id}).has_value();
}

template <MappedRecord R>
void dropIfMissing(Connection& db, std::optional<std::string>& reference) {
    if (reference && !rowExists<R>(db, *reference)) reference.reset();
}

// Takes the host by reference because a login inserted in place of a vanished one has a new id,
// which the host must then carry.
void writeLogin(Connection& db, const HostSavePlan& plan, HostRecord& host) {
    using LoginWrite = HostSavePlan::LoginWrite;
    if (plan.loginWrite == LoginWrite::none) return;
    if (plan.loginWrite == LoginWrite::remove) {
        removeWithTombstone<IdentityRecord>(db, plan.login.id, plan.now);
        return;
    }
    IdentityRecord login = plan.login;
    // The chosen key may have been deleted since the form was filled; the login is then written
    // without one.
    dropIfMissing<KeyRecord>(db, login.keyId);
    login.updatedAt = plan.now;
    if (plan.loginWrite == LoginWrite::update) {
        if (updateRecordIfPresent(db, login)) return;
        login.id = plan.replacementLoginId;
        host.identityId = login.id;
    }
    login.createdAt = plan.now;
    insertRecord(db, login);
}

// The fields a user edits; the stamps are the store's.
bool sameRuleFields(const ForwardingRuleRecord& a, const ForwardingRuleRecord& b) {
    return std::tie(a.hostId, a.type, a.bindAddr, a.bindPort, a.destAddr, a.destPort, a.enabled) ==
           std::tie(b.hostId, b.type, b.bindAddr, b.bindPort, b.destAddr, b.destPort, b.enabled);
}

// Only what changed is written: an untouched rule keeps its row and its
// stamps, so that a merge does not take it for newer than a deletion or an
// edit made in another copy of the vault.
void writeRules(Connection& db, const HostSavePlan& plan) {
    std::vector<ForwardingRuleRecord> stored = fetchAllRecords<ForwardingRuleRecord>(db);
    // The fetch covers the rules of all hosts. Without this filter the deletion loop below would
    // remove those of the other hosts.
    std::erase_if(stored, [&](const ForwardingRuleRecord& rule) { return rule.hostId != plan.host.id; });
    const auto find = [](const std::vector<ForwardingRuleRecord>& rules, const std::string& id) {
        const auto found =
            std::find_if(rules.begin(), rules.end(), [&](const ForwardingRuleRecord& rule) { return rule.id == id; });
        return found == rules.end() ? nullptr : &*found;
    };
    // With A, B and C stored and A, a changed C and a new D planned, B is deleted here; the next
    // loop skips A, updates C and inserts D.
    for (const ForwardingRuleRecord& rule : stored) {
        if (!find(plan.rules, rule.id)) removeWithTombstone<ForwardingRuleRecord>(db, rule.id, plan.now);
    }
    for (ForwardingRuleRecord rule : plan.rules) {
        const ForwardingRuleRecord* before = find(stored, rule.id);
        if (before && sameRuleFields(*before, rule)) continue;
        rule.updatedAt = plan.now;
        if (before) {
            updateRecord(db, rule);
        } else {
            // Also reached by a rule that was stored when the form opened but has gone since: it
            // is inserted again under its old id with a new creation stamp.
            rule.createdAt = plan.now;
            insertRecord(db, rule);
        }
    }
}

}  // namespace

HostSavePlan planHostSave(const HostEditorFields& fields, const HostEditorSubject& subject, std::string now) {
    HostSavePlan plan;
    plan.now = std::move(now);
    plan.newHost = !subject.existing;
    const bool ssh = fields.connType == ConnType::ssh;
    const bool localShell = fields.connType == ConnType::localshell;

    std::optional<std::string> identityId;
    if (ssh) identityId = planLogin(fields, plan);

    HostRecord& host = plan.host;
    host.id = subject.recordID;
    host.vaultId = fields.vaultID;
    host.label = fields.label;
    host.connType = fields.connType;
    host.address = localShell ? std::string() : fields.address;
    // Port text that doesn't parse falls back to 22, whatever the kind of host.
    host.port = localShell ? 22 : parseHostPort(fields.port).value_or(22);
    host.identityId = identityId;
    if (ssh) host.jumpHostId = fields.jumpHostID;
    host.groupId = planGroup(subject);
    host.initialCommands = fields.initialCommands;
    // The plan's host starts out blank and these values aren't taken from the form, so an edit has
    // to carry them over from the existing record or it would write defaults over them.
    if (subject.existing) {
        host.tags = subject.existing->tags;
        host.sortOrder = subject.existing->sortOrder;
        host.createdAt = subject.existing->createdAt;
    }
    if (ssh) plan.rules = fields.rules;
    return plan;
}

void applyHostSave(Connection& db, const HostSavePlan& plan) {
    HostRecord host = plan.host;
    // Must precede the identity check below: a login that is still to be inserted would count as
    // missing there, and the host would lose its reference to it.
    writeLogin(db, plan, host);

    dropIfMissing<IdentityRecord>(db, host.identityId);
    dropIfMissing<HostRecord>(db, host.jumpHostId);
    // A group lies in one vault: a host moved to another vault goes to the
    // top level there.
    if (host.groupId) {
        const auto group = fetchRecord<HostGroupRecord>(db, {*host.groupId});
        if (!group || group->vaultId != host.vaultId) host.groupId.reset();
    }
    host.updatedAt = plan.now;
    if (plan.newHost) {
        host.createdAt = plan.now;
        insertRecord(db, host);
    } else {
        updateRecord(db, host);
    }
    // Comes last so that a new host's row exists before rules naming it are inserted.
    writeRules(db, plan);
}

}  // namespace orrindel
