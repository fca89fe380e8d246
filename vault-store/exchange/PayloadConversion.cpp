/*
 * Copies rows between the store's record types and the exchange file's payload types, one overload
 * pair per entity, chosen by argument type. Fields are matched by position, not by name. Many
 * neighbours are texts, so two swapped fields would still compile and silently store values in the
 * wrong place.
 */
#include <vault-store/exchange/PayloadConversion.hpp>

#include <optional>
#include <string>

namespace orrindel {

PayloadVault asPayload(const VaultRecord& r) { return {r.id, r.name, r.color, r.sortOrder, r.createdAt, r.updatedAt}; }

PayloadHostGroup asPayload(const HostGroupRecord& r) {
    return {r.id, r.vaultId, r.parentId, r.name, r.sortOrder, r.createdAt, r.updatedAt};
}

// The private key and passphrase are copied as they stand in the record; sealing happens later,
// when the payload is written.
PayloadKey asPayload(const KeyRecord& r) {
    return {r.id,          r.name,      r.type,     r.privatePem, r.publicLine, r.passphrase, r.passphrasePolicy,
            r.certificate, r.createdAt, r.updatedAt};
}

PayloadIdentity asPayload(const IdentityRecord& r) {
    return {r.id, r.label, r.username, r.authMethod, r.keyId, r.password, r.createdAt, r.updatedAt};
}

PayloadHost asPayload(const HostRecord& r) {
    std::optional<std::string> initialCommands;
    // Empty text and no value mean the same here: "" leaves as nullopt and comes back through
    // asRecord as "".
    if (!r.initialCommands.empty()) initialCommands = r.initialCommands;
    // groupId and initialCommands come before tags here, although the schema added their columns
    // last; follow the struct order, not the table's.
    return {r.id,         r.vaultId, r.label,         r.connType, r.address,   r.port,      r.identityId,
            r.jumpHostId, r.groupId, initialCommands, r.tags,     r.sortOrder, r.createdAt, r.updatedAt};
}

PayloadForwardingRule asPayload(const ForwardingRuleRecord& r) {
    return {r.id,       r.hostId,   r.type,    r.bindAddr,  r.bindPort,
            r.destAddr, r.destPort, r.enabled, r.createdAt, r.updatedAt};
}

PayloadKnownHost asPayload(const KnownHostRecord& r) {
    return {r.id, r.hostname, r.port, r.keyType, r.fingerprint, r.publicKey, r.firstSeen};
}

PayloadTombstone asPayload(const TombstoneRecord& r) { return {r.entity, r.id, r.deletedAt}; }

VaultRecord asRecord(const PayloadVault& r) { return {r.id, r.name, r.color, r.sortOrder, r.createdAt, r.updatedAt}; }

HostGroupRecord asRecord(const PayloadHostGroup& r) {
    return {r.id, r.vaultId, r.parentId, r.name, r.sortOrder, r.createdAt, r.updatedAt};
}

KeyRecord asRecord(const PayloadKey& r) {
    return {r.id,          r.name,      r.type,     r.privatePem, r.publicLine, r.passphrase, r.passphrasePolicy,
            r.certificate, r.createdAt, r.updatedAt};
}

IdentityRecord asRecord(const PayloadIdentity& r) {
    return {r.id, r.label, r.username, r.authMethod, r.keyId, r.password, r.createdAt, r.updatedAt};
}

// The column is NOT NULL, so a missing value must become text before it reaches the database.
HostRecord asRecord(const PayloadHost& r) {
    return {r.id,   r.vaultId,    r.label,      r.connType, r.address,
            r.port, r.identityId, r.jumpHostId, r.groupId,  r.initialCommands.value_or(""),
            r.tags, r.sortOrder,  r.createdAt,  r.updatedAt};
}

ForwardingRuleRecord asRecord(const PayloadForwardingRule& r) {
    return {r.id,       r.hostId,   r.type,    r.bindAddr,  r.bindPort,
            r.destAddr, r.destPort, r.enabled, r.createdAt, r.updatedAt};
}

// Keeps the id from the file; a merge may replace it afterwards, when the same host, port and key
// type is already stored or the id is taken.
KnownHostRecord asRecord(const PayloadKnownHost& r) {
    return {r.id, r.hostname, r.port, r.keyType, r.fingerprint, r.publicKey, r.firstSeen};
}

TombstoneRecord asRecord(const PayloadTombstone& r) { return {r.entity, r.id, r.deletedAt}; }

}  // namespace orrindel
