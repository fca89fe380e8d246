#pragma once

#include <vault-format/VaultPayload.hpp>
#include <vault-records/VaultRecords.hpp>

#include <vector>

// Store records ⇄ exchange rows. Both sides have the same fields in the same
// order, so every conversion is a field-for-field copy: nothing is generated,
// re-stamped or checked. The one difference is a host's initial commands:
// the store keeps an empty text where the exchange file has no value.
namespace orrindel {

PayloadVault asPayload(const VaultRecord& record);
PayloadHostGroup asPayload(const HostGroupRecord& record);
PayloadKey asPayload(const KeyRecord& record);
PayloadIdentity asPayload(const IdentityRecord& record);
// An empty initialCommands becomes no value.
PayloadHost asPayload(const HostRecord& record);
PayloadForwardingRule asPayload(const ForwardingRuleRecord& record);
PayloadKnownHost asPayload(const KnownHostRecord& record);
PayloadTombstone asPayload(const TombstoneRecord& record);

VaultRecord asRecord(const PayloadVault& row);
HostGroupRecord asRecord(const PayloadHostGroup& row);
KeyRecord asRecord(const PayloadKey& row);
IdentityRecord asRecord(const PayloadIdentity& row);
// No initialCommands becomes the empty text.
HostRecord asRecord(const PayloadHost& row);
ForwardingRuleRecord asRecord(const PayloadForwardingRule& row);
KnownHostRecord asRecord(const PayloadKnownHost& row);
TombstoneRecord asRecord(const PayloadTombstone& row);

// Whole lists, in their order.
template <class Record>
auto asPayload(const std::vector<Record>& records) {
    std::vector<decltype(asPayload(records.front()))> rows;
    rows.reserve(records.size());
    for (const Record& record : records) rows.push_back(asPayload(record));
    return rows;
}

template <class Row>
auto asRecord(const std::vector<Row>& rows) {
    std::vector<decltype(asRecord(rows.front()))> records;
    records.reserve(rows.size());
    for (const Row& row : rows) records.push_back(asRecord(row));
    return records;
}

}  // namespace orrindel
