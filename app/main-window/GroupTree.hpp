#pragma once

#include <vault-records/VaultRecords.hpp>

#include <string>
#include <vector>

namespace orrindel {

// How sibling groups are ordered, wherever groups are listed: by sortOrder,
// then by the name's canonically composed (NFC) form compared code point by
// code point — case-sensitive and without a locale, so "Beta" comes before
// "alpha". Names that compose to the same text are equal.
//
// The key is the NFC form as UTF-8, whose byte order is the code-point
// order (UTF-16 unit order is not, past the basic plane).
std::string groupNameKey(const std::string& name);
bool groupOrderLess(const HostGroupRecord& a, const HostGroupRecord& b);

// The identifiers of every group below groupID, depth first, each group
// after its own subgroups (so they can be deleted in this order), siblings
// in list order. Follows parentId over all of `groups`, whatever their
// vault; a parent chain that loops back is followed once, never forever.
std::vector<std::string> descendantGroups(const std::vector<HostGroupRecord>& groups, const std::string& groupID);

}  // namespace orrindel
