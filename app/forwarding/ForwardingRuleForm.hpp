#pragma once

#include <vault-records/VaultRecords.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orrindel {

// The option text of a host picker: the host's label, " · " and its address.
QString hostPickerRowText(const HostRecord& host);

// A port as typed in the rule sheet: one optional sign, then ASCII digits
// and nothing else (no spaces), within a signed 64-bit integer. No range
// check: 0, negative ports and ports above 65535 are kept as typed and
// refused only when the rule starts.
std::optional<std::int64_t> parseRulePort(std::string_view text);

// What the rule sheet edits. Ports are text until the rule is saved.
struct ForwardingRuleForm {
    std::string ruleID;
    std::string createdAt;
    std::string hostID;
    ForwardingType type = ForwardingType::local;
    std::string bindAddr;
    std::string bindPort;
    std::string destAddr;
    std::string destPort;
    bool enabled = false;
};

// The form a stored rule opens with, on the given host (not the rule's own
// hostId): a bind port below 1 shows as empty, a destination port as it is.
ForwardingRuleForm ruleForm(const ForwardingRuleRecord& rule, const std::string& hostID);

// A host, a bind port that parses; unless dynamic, a destination host and a
// destination port that parses. Nothing is trimmed.
bool isValid(const ForwardingRuleForm& form);

// The record a valid form saves: an empty bind address becomes the loopback
// address, a dynamic rule has no destination, updatedAt is left for the
// store. Nothing for an invalid form.
std::optional<ForwardingRuleRecord> ruleFromForm(const ForwardingRuleForm& form);

// The caption of the bind address and the line explaining a rule type.
QString bindCaption(ForwardingType type);
QString ruleExplanation(ForwardingType type);

}  // namespace orrindel
