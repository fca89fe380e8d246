#pragma once

#include <vault-records/VaultRecords.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

// How the host logs in: a login set up in the form (`inlineLogin`) or a
// saved login chosen by id. View state only, never stored.
enum class AuthMode { inlineLogin, saved };

// What the main window hands the host editor: the lists it has loaded (all
// vaults), the host being edited or none, and for a new host the vault and
// group it was opened for.
struct HostEditorInputs {
    std::vector<VaultRecord> vaults;
    std::vector<HostRecord> hosts;
    std::vector<IdentityRecord> identities;
    std::vector<KeyRecord> keys;
    std::optional<HostRecord> existing;
    std::optional<std::string> preferredVaultID;
    std::optional<std::string> preferredGroupID;
};

// Everything the form edits. Texts are kept exactly as typed.
struct HostEditorFields {
    std::string label;
    ConnType connType = ConnType::ssh;
    std::string address;
    std::string port = "22";
    std::string vaultID;
    std::optional<std::string> identityID;
    std::optional<std::string> jumpHostID;
    std::vector<IdentityRecord> identities;
    std::vector<KeyRecord> keys;
    std::vector<ForwardingRuleRecord> rules;
    AuthMode authMode = AuthMode::inlineLogin;
    AuthMethod method = AuthMethod::password;
    std::string username;
    SecretText password;
    std::optional<std::string> authKeyID;
    // The login only this host uses: the save rewrites it in place.
    std::optional<std::string> hostOwnedIdentityID;
    std::string authCreatedAt;
    std::string initialCommands;
};

// The fields a new host starts with, or those of the edited host. An edited
// host's login that no other loaded host uses opens inline as the host's
// own; one that two or more hosts use opens as a saved login; a missing
// login, or none, opens inline as "ask each time".
HostEditorFields seedHostEditor(const HostEditorInputs& inputs);

// The port as typed: trimmed of spaces and line breaks, empty meaning 22,
// otherwise an optional sign and decimal digits giving 1 to 65535. Nothing
// for anything else.
std::optional<std::int64_t> parseHostPort(std::string_view text);

// What the form says under a port it refuses, and in the test row.
inline constexpr std::string_view portRangeText = "Port must be a number from 1 to 65535.";

// Whether the form shows a port (every kind but a local shell) that
// parseHostPort refuses.
bool portRefused(const HostEditorFields& fields);

// Whether the form may be saved: a label and a vault; unless a local shell,
// an address and a valid port; for an inline key login, a key. No text is
// trimmed for this.
bool canSaveHost(const HostEditorFields& fields);

// For an inline key login, keeps a chosen key that is still listed and
// otherwise chooses the first key (none when there are none).
void preselectKey(HostEditorFields& fields);

// A key a key sheet has just stored: listed first unless already listed,
// chosen, and made the method of the inline login.
void adoptSavedKey(HostEditorFields& fields, const KeyRecord& key);

// A host this one may be reached through: another SSH host, of any vault.
bool isJumpHostCandidate(const HostRecord& host, const std::string& recordID);
std::vector<HostRecord> jumpHostCandidates(const std::vector<HostRecord>& hosts, const std::string& recordID);

// The rule "Add rule…" opens: a new id, on this host, local, listening on
// the loopback address with no port chosen, no destination, disabled.
ForwardingRuleRecord blankRule(const std::string& hostID);

// The rule the rule sheet hands back replaces the one with its id, in
// place, or joins the end of the list.
void upsertRule(std::vector<ForwardingRuleRecord>& rules, ForwardingRuleRecord rule);
void deleteRule(std::vector<ForwardingRuleRecord>& rules, const std::string& ruleID);

// One line for a rule: "127.0.0.1:8080 → db:5432", "127.0.0.1:1080 (SOCKS)".
std::string ruleSummary(const ForwardingRuleRecord& rule);

}  // namespace orrindel
