/*
 * Turns the main window's lists into the form's starting fields, then decides what those fields
 * allow and how keys, rules and jump hosts change them. seedHostEditor runs first and fills
 * HostEditorFields; the other functions work on the fields or the lists they are handed and keep
 * no state of their own. preselectKey and adoptSavedKey both look in fields.keys, so reloaded keys
 * must be put there before a preselection is asked for. The seeded fields hold no rules: those
 * have to be filled in afterwards.
 */
#include <app/hosts-keys/HostEditorState.hpp>

#include <SSHEngine/keys/Utf8.hpp>
#include <VaultCore/Uuid.hpp>

#include <algorithm>

namespace orrindel {

namespace {

constexpr std::int64_t defaultPort = 22;
constexpr std::int64_t highestPort = 65535;

std::optional<std::string> firstKeyID(const std::vector<KeyRecord>& keys) {
    if (keys.empty()) return std::nullopt;
    return keys.front().id;
}

void seedLogin(HostEditorFields& fields, const HostEditorInputs& inputs, const std::string& identityId) {
    const auto login = std::find_if(inputs.identities.begin(), inputs.identities.end(),
                                    [&](const IdentityRecord& identity) { return identity.id == identityId; });
    // The id names no loaded login. Only the method is set here, so identityID keeps that id and
    // the mode stays at its inline default.
    if (login == inputs.identities.end()) {
        fields.method = AuthMethod::prompt;
        return;
    }
    // The edited host counts too when it is in the list, so a count of 1 means no other host uses
    // the login and 2 means one other does.
    const auto users = std::count_if(inputs.hosts.begin(), inputs.hosts.end(),
                                     [&](const HostRecord& host) { return host.identityId == login->id; });
    const bool shared = users >= 2;
    fields.authMode = shared ? AuthMode::saved : AuthMode::inlineLogin;
    // These are filled in for a shared login as well; only hostOwnedIdentityID tells whether the
    // login is this host's own.
    fields.method = login->authMethod;
    fields.username = login->username;
    fields.password = login->password.value_or(SecretText());
    fields.authCreatedAt = login->createdAt;
    // A login without a key leaves the first key, which seedHostEditor has already chosen.
    if (login->keyId) fields.authKeyID = login->keyId;
    if (!shared) fields.hostOwnedIdentityID = login->id;
}

}  // namespace

HostEditorFields seedHostEditor(const HostEditorInputs& inputs) {
    HostEditorFields fields;
    fields.identities = inputs.identities;
    fields.keys = inputs.keys;
    fields.authKeyID = firstKeyID(inputs.keys);
    if (!inputs.existing) {
        // With neither a preferred vault nor a loaded one, vaultID stays empty and canSaveHost
        // refuses the form.
        if (inputs.preferredVaultID) {
            fields.vaultID = *inputs.preferredVaultID;
        } else if (!inputs.vaults.empty()) {
            fields.vaultID = inputs.vaults.front().id;
        }
        return fields;
    }

    const HostRecord& host = *inputs.existing;
    fields.label = host.label;
    fields.connType = host.connType;
    fields.address = host.address;
    fields.port = std::to_string(host.port);
    fields.vaultID = host.vaultId;
    fields.identityID = host.identityId;
    fields.jumpHostID = host.jumpHostId;
    fields.initialCommands = host.initialCommands;
    // The struct starts at password, which only a new host keeps. This comes before seedLogin,
    // which replaces it with the login's own method.
    fields.method = AuthMethod::prompt;
    if (host.identityId) seedLogin(fields, inputs, *host.identityId);
    return fields;
}

std::optional<std::int64_t> parseHostPort(std::string_view text) {
    const std::string_view trimmed = trimWhitespace(text);
    if (trimmed.empty()) return defaultPort;
    std::size_t at = 0;
    bool negative = false;
    if (trimmed[0] == '+' || trimmed[0] == '-') {
        negative = trimmed[0] == '-';
        at = 1;
    }
    if (at == trimmed.size()) return std::nullopt;
    // For "99999" the value runs 9, 99, 999, 9999 and then stops at 65536, which the range check
    // refuses. The cap also keeps a long run of digits from overflowing.
    std::int64_t value = 0;
    for (; at < trimmed.size(); ++at) {
        const char c = trimmed[at];
        if (c < '0' || c > '9') return std::nullopt;
        // Past the highest port the exact value no longer matters.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), highestPort + 1);
    }
    // "-0" is refused for its sign and "+0" for being below 1, while "007" gives 7.
    if (negative || value < 1 || value > highestPort) return std::nullopt;
    return value;
}

bool portRefused(const HostEditorFields& fields) {
    return fields.connType != ConnType::localshell && !parseHostPort(fields.port);
}

bool canSaveHost(const HostEditorFields& fields) {
    if (fields.label.empty() || fields.vaultID.empty()) return false;
    if (fields.connType != ConnType::localshell) {
        if (fields.address.empty() || portRefused(fields)) return false;
    }
    // Telnet needs nothing more, and a local shell gets here without its address or port having
    // been looked at.
    if (fields.connType != ConnType::ssh) return true;
    if (fields.authMode == AuthMode::saved) return true;
    // Only the presence of an id is checked, not that the key is still listed; preselectKey sees
    // to that.
    if (fields.method == AuthMethod::key) return fields.authKeyID.has_value();
    return true;
}

void preselectKey(HostEditorFields& fields) {
    if (fields.method != AuthMethod::key) return;
    if (fields.authKeyID && std::any_of(fields.keys.begin(), fields.keys.end(),
                                        [&](const KeyRecord& key) { return key.id == *fields.authKeyID; })) {
        return;
    }
    fields.authKeyID = firstKeyID(fields.keys);
}

void adoptSavedKey(HostEditorFields& fields, const KeyRecord& key) {
    const bool listed = std::any_of(fields.keys.begin(), fields.keys.end(),
                                    [&](const KeyRecord& listedKey) { return listedKey.id == key.id; });
    // A key that is already listed keeps its place and its listed copy; only the choice moves to
    // it.
    if (!listed) fields.keys.insert(fields.keys.begin(), key);
    fields.authKeyID = key.id;
    fields.method = AuthMethod::key;
}

bool isJumpHostCandidate(const HostRecord& host, const std::string& recordID) {
    return host.connType == ConnType::ssh && host.id != recordID;
}

std::vector<HostRecord> jumpHostCandidates(const std::vector<HostRecord>& hosts, const std::string& recordID) {
    std::vector<HostRecord> candidates;
    std::copy_if(hosts.begin(), hosts.end(), std::back_inserter(candidates),
                 [&](const HostRecord& host) { return isJumpHostCandidate(host, recordID); });
    return candidates;
}

ForwardingRuleRecord blankRule(const std::string& hostID) {
    ForwardingRuleRecord rule;
    rule.id = newUuidText();
    rule.hostId = hostID;
    rule.type = ForwardingType::local;
    rule.bindAddr = "127.0.0.1";
    rule.bindPort = 0;
    rule.enabled = false;
    return rule;
}

void upsertRule(std::vector<ForwardingRuleRecord>& rules, ForwardingRuleRecord rule) {
    // The search is finished before the rule is moved from, since the lambda reads rule.id.
    const auto same = std::find_if(rules.begin(), rules.end(),
                                   [&](const ForwardingRuleRecord& listed) { return listed.id == rule.id; });
    if (same != rules.end()) {
        *same = std::move(rule);
    } else {
        rules.push_back(std::move(rule));
    }
}

void deleteRule(std::vector<ForwardingRuleRecord>& rules, const std::string& ruleID) {
    std::erase_if(rules, [&](const ForwardingRuleRecord& rule) { return rule.id == ruleID; });
}

std::string ruleSummary(const ForwardingRuleRecord& rule) {
    std::string summary = rule.bindAddr + ":" + std::to_string(rule.bindPort);
    if (rule.type == ForwardingType::dynamic) return summary + " (SOCKS)";
    summary += " \u2192 ";
    summary += rule.destAddr.value_or("?");
    summary += ":" + std::to_string(rule.destPort.value_or(0));
    return summary;
}

}  // namespace orrindel
