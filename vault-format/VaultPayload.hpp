#pragma once

#include <VaultCore/Bytes.hpp>
#include <VaultCore/ModelEnumerations.hpp>
#include <VaultCore/SecretText.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The plain content of an exchange file: a copy of the whole store. Each row
// type mirrors one record type of the store field for field (same names, same
// order), so converting is a plain copy; only a host's initialCommands is
// optional here. Timestamps are the store's text, unchanged.
//
// A payload holds passwords, private keys and key passphrases in the clear;
// it exists in that form only in memory.
namespace orrindel {

struct PayloadVault {
    std::string id{};
    std::string name{};
    VaultColor color{};
    std::int64_t sortOrder{};
    std::string createdAt{};
    std::string updatedAt{};

    bool operator==(const PayloadVault&) const = default;
};

struct PayloadIdentity {
    std::string id{};
    std::string label{};
    std::string username{};
    AuthMethod authMethod{};
    std::optional<std::string> keyId{};
    std::optional<SecretText> password{};
    std::string createdAt{};
    std::string updatedAt{};

    bool operator==(const PayloadIdentity&) const = default;
};

struct PayloadKey {
    std::string id{};
    std::string name{};
    KeyType type{};
    SecretText privatePem{};
    std::string publicLine{};
    std::optional<SecretText> passphrase{};
    PassphrasePolicy passphrasePolicy{};
    std::optional<std::string> certificate{};
    std::string createdAt{};
    std::string updatedAt{};

    bool operator==(const PayloadKey&) const = default;
};

struct PayloadHost {
    std::string id{};
    std::string vaultId{};
    std::string label{};
    ConnType connType{};
    std::string address{};
    std::int64_t port{};
    std::optional<std::string> identityId{};
    std::optional<std::string> jumpHostId{};
    std::optional<std::string> groupId{};
    std::optional<std::string> initialCommands{};
    std::vector<std::string> tags{};
    std::int64_t sortOrder{};
    std::string createdAt{};
    std::string updatedAt{};

    bool operator==(const PayloadHost&) const = default;
};

struct PayloadHostGroup {
    std::string id{};
    std::string vaultId{};
    std::optional<std::string> parentId{};
    std::string name{};
    std::int64_t sortOrder{};
    std::string createdAt{};
    std::string updatedAt{};

    bool operator==(const PayloadHostGroup&) const = default;
};

struct PayloadForwardingRule {
    std::string id{};
    std::string hostId{};
    ForwardingType type{};
    std::string bindAddr{};
    std::int64_t bindPort{};
    std::optional<std::string> destAddr{};
    std::optional<std::int64_t> destPort{};
    bool enabled{};
    std::string createdAt{};
    std::string updatedAt{};

    bool operator==(const PayloadForwardingRule&) const = default;
};

struct PayloadKnownHost {
    std::string id{};
    std::string hostname{};
    std::int64_t port{};
    std::string keyType{};  // the SSH algorithm name, free text
    std::string fingerprint{};
    std::string publicKey{};
    std::string firstSeen{};

    bool operator==(const PayloadKnownHost&) const = default;
};

struct PayloadTombstone {
    std::string entity{};  // table name of the deleted row
    std::string id{};
    std::string deletedAt{};

    bool operator==(const PayloadTombstone&) const = default;
};

// One settings value, written as a bare JSON value. Equal only with the same
// alternative and an equal value, so a NaN equals nothing. Reading tries a
// flag, then a number that is a signed 64-bit integer, then any other number
// (as a double), then a string.
using JSONScalar = std::variant<std::string, std::int64_t, double, bool>;

struct VaultPayload {
    std::int64_t schemaVersion{};
    std::string installId{};
    std::vector<PayloadVault> vaults{};
    std::vector<PayloadIdentity> identities{};
    std::vector<PayloadKey> keys{};
    std::vector<PayloadHost> hosts{};
    std::vector<PayloadForwardingRule> forwardingRules{};
    std::vector<PayloadKnownHost> knownHosts{};
    std::vector<PayloadTombstone> tombstones{};
    std::map<std::string, JSONScalar> settings{};
    std::vector<PayloadHostGroup> groups{};  // absent in older files: read as empty

    bool operator==(const VaultPayload&) const = default;
};

// The payload's JSON text as it is sealed into a file: compact, members sorted,
// optional members without a value left out. It holds every secret of the
// payload in the clear; the caller wipes it. Throws JsonWriteError for a
// settings double that is not finite and for text that is not UTF-8.
std::string encodePayloadJson(const VaultPayload& payload);

// Throws DecodingError for anything that is not a complete payload.
VaultPayload decodePayloadJson(ByteView json);

}  // namespace orrindel
