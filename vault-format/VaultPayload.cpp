/*
 * Turns a VaultPayload into JSON text and back again. On the way out, a toJson overload for each
 * row type builds an object, listJson gathers rows into arrays, and the whole tree is written in
 * one go. On the way in, the text is parsed first, then payloadFrom walks the tree through
 * JsonMembers, which throws DecodingError at the first member that does not fit. The two
 * directions share no table of members, so a name or type changed in a toJson overload must be
 * changed in the matching reader as well. The tree and its strings use the SecretJson and
 * SecretString types, because the payload carries passwords and private keys.
 */
#include <vault-format/VaultPayload.hpp>

#include <vault-format/detail/JsonMembers.hpp>
#include <vault-format/detail/PayloadJson.hpp>

#include <cmath>
#include <limits>
#include <utility>

namespace orrindel {

namespace {

using detail::SecretJson;
using detail::SecretString;
using Members = detail::JsonMembers<SecretJson>;

// ---- writing ----

SecretJson text(const std::string& value) { return SecretString(value.data(), value.size()); }
// Goes from the secret's view straight to SecretString, so no ordinary std::string holds the
// secret in between.
SecretJson text(const SecretText& value) { return SecretString(value.view().data(), value.size()); }

// Enumerations are stored as their raw text; JsonMembers::enumeration turns that text back with
// decodeRawValue.
template <RawTextEnum E>
SecretJson text(E value) {
    const std::string_view raw = rawValue(value);
    return SecretString(raw.data(), raw.size());
}

// Tests for presence, not for emptiness: an optional holding "" is written as an empty string and
// reads back as present, while nullopt leaves no member and reads back as nullopt.
template <class Text>
void putOptional(SecretJson& object, const char* name, const std::optional<Text>& value) {
    if (value) object[name] = text(*value);
}

// The order of the assignments is free, since members are sorted in the output; the names are what
// vaultFrom looks up.
SecretJson toJson(const PayloadVault& row) {
    SecretJson json = SecretJson::object();
    json["id"] = text(row.id);
    json["name"] = text(row.name);
    json["color"] = text(row.color);
    json["sortOrder"] = row.sortOrder;
    json["createdAt"] = text(row.createdAt);
    json["updatedAt"] = text(row.updatedAt);
    return json;
}

SecretJson toJson(const PayloadIdentity& row) {
    SecretJson json = SecretJson::object();
    json["id"] = text(row.id);
    json["label"] = text(row.label);
    json["username"] = text(row.username);
    json["authMethod"] = text(row.authMethod);
    putOptional(json, "keyId", row.keyId);
    // An absent password adds no member at all, so the reader can tell it from an empty one.
    putOptional(json, "password", row.password);
    json["createdAt"] = text(row.createdAt);
    json["updatedAt"] = text(row.updatedAt);
    return json;
}

SecretJson toJson(const PayloadKey& row) {
    SecretJson json = SecretJson::object();
    json["id"] = text(row.id);
    json["name"] = text(row.name);
    json["type"] = text(row.type);
    json["privatePem"] = text(row.privatePem);
    json["publicLine"] = text(row.publicLine);
    putOptional(json, "passphrase", row.passphrase);
    json["passphrasePolicy"] = text(row.passphrasePolicy);
    putOptional(json, "certificate", row.certificate);
    json["createdAt"] = text(row.createdAt);
    json["updatedAt"] = text(row.updatedAt);
    return json;
}

SecretJson toJson(const PayloadHost& row) {
    SecretJson json = SecretJson::object();
    json["id"] = text(row.id);
    json["vaultId"] = text(row.vaultId);
    json["label"] = text(row.label);
    json["connType"] = text(row.connType);
    json["address"] = text(row.address);
    json["port"] = row.port;
    putOptional(json, "identityId", row.identityId);
    putOptional(json, "jumpHostId", row.jumpHostId);
    putOptional(json, "groupId", row.groupId);
    putOptional(json, "initialCommands", row.initialCommands);
    // Starts from an explicit array so that a host without tags gets []. A default SecretJson is
    // null, which the reader would report as a missing member.
    SecretJson tags = SecretJson::array();
    for (const auto& tag : row.tags) tags.push_back(text(tag));
    json["tags"] = std::move(tags);
    json["sortOrder"] = row.sortOrder;
    json["createdAt"] = text(row.createdAt);
    json["updatedAt"] = text(row.updatedAt);
    return json;
}

SecretJson toJson(const PayloadHostGroup& row) {
    SecretJson json = SecretJson::object();
    json["id"] = text(row.id);
    json["vaultId"] = text(row.vaultId);
    putOptional(json, "parentId", row.parentId);
    json["name"] = text(row.name);
    json["sortOrder"] = row.sortOrder;
    json["createdAt"] = text(row.createdAt);
    json["updatedAt"] = text(row.updatedAt);
    return json;
}

SecretJson toJson(const PayloadForwardingRule& row) {
    SecretJson json = SecretJson::object();
    json["id"] = text(row.id);
    json["hostId"] = text(row.hostId);
    json["type"] = text(row.type);
    json["bindAddr"] = text(row.bindAddr);
    json["bindPort"] = row.bindPort;
    putOptional(json, "destAddr", row.destAddr);
    // putOptional goes through text(), which handles strings, secrets and enumerations, so this
    // optional number is tested by hand.
    if (row.destPort) json["destPort"] = *row.destPort;
    json["enabled"] = row.enabled;
    json["createdAt"] = text(row.createdAt);
    json["updatedAt"] = text(row.updatedAt);
    return json;
}

SecretJson toJson(const PayloadKnownHost& row) {
    SecretJson json = SecretJson::object();
    json["id"] = text(row.id);
    json["hostname"] = text(row.hostname);
    json["port"] = row.port;
    json["keyType"] = text(row.keyType);
    json["fingerprint"] = text(row.fingerprint);
    json["publicKey"] = text(row.publicKey);
    json["firstSeen"] = text(row.firstSeen);
    return json;
}

SecretJson toJson(const PayloadTombstone& row) {
    SecretJson json = SecretJson::object();
    json["entity"] = text(row.entity);
    json["id"] = text(row.id);
    json["deletedAt"] = text(row.deletedAt);
    return json;
}

// Keeps each alternative in its own JSON type, because that type is all scalarFrom has to choose
// the alternative again.
SecretJson toJson(const JSONScalar& scalar) {
    return std::visit(
        [](const auto& value) -> SecretJson {
            using T = std::decay_t<decltype(value)>;
            // The tree's string type is SecretString, so a std::string needs the conversion that
            // numbers and flags do without.
            if constexpr (std::is_same_v<T, std::string>) {
                return text(value);
            } else if constexpr (std::is_same_v<T, double>) {
                // The library would quietly write null; JSON has no such number.
                if (!std::isfinite(value)) throw JsonWriteError("settings value is not a finite number");
                return value;
            } else {
                return value;
            }
        },
        scalar);
}

// The element type selects the toJson overload. An empty vector still gives [], which matters
// because the reader requires nearly every list to be present.
template <class Row>
SecretJson listJson(const std::vector<Row>& rows) {
    SecretJson json = SecretJson::array();
    for (const Row& row : rows) json.push_back(toJson(row));
    return json;
}

SecretJson toJson(const VaultPayload& payload) {
    SecretJson json = SecretJson::object();
    json["schemaVersion"] = payload.schemaVersion;
    json["installId"] = text(payload.installId);
    json["vaults"] = listJson(payload.vaults);
    json["identities"] = listJson(payload.identities);
    json["keys"] = listJson(payload.keys);
    json["hosts"] = listJson(payload.hosts);
    json["forwardingRules"] = listJson(payload.forwardingRules);
    json["knownHosts"] = listJson(payload.knownHosts);
    json["tombstones"] = listJson(payload.tombstones);
    // Made an object up front so that a payload without settings writes {} and not null, which
    // payloadFrom would reject.
    SecretJson settings = SecretJson::object();
    for (const auto& [key, value] : payload.settings) settings[SecretString(key.data(), key.size())] = toJson(value);
    json["settings"] = std::move(settings);
    // Written even when empty, although the reader accepts a payload without it.
    json["groups"] = listJson(payload.groups);
    return json;
}

// ---- reading ----

PayloadVault vaultFrom(const SecretJson& json) {
    // The second argument only names the row kind in error messages.
    const Members m(json, "vault");
    // The braces fill the fields by position, so this order must follow the struct's declaration.
    // Many neighbours are plain strings, and two of them swapped would still compile. Braced
    // initialisers run left to right, so the first bad member in this order is the one reported.
    return PayloadVault{m.text("id"),         m.text("name"),         m.enumeration<VaultColor>("color"),
                        m.integer("sortOrder"), m.text("createdAt"), m.text("updatedAt")};
}

PayloadIdentity identityFrom(const SecretJson& json) {
    const Members m(json, "identity");
    return PayloadIdentity{m.text("id"),
                           m.text("label"),
                           m.text("username"),
                           m.enumeration<AuthMethod>("authMethod"),
                           m.optionalText("keyId"),
                           m.optionalSecret("password"),
                           m.text("createdAt"),
                           m.text("updatedAt")};
}

PayloadKey keyFrom(const SecretJson& json) {
    const Members m(json, "key");
    // privatePem and passphrase use the secret readers because their fields are SecretText; the
    // public line and the certificate are read as plain text.
    return PayloadKey{m.text("id"),
                      m.text("name"),
                      m.enumeration<KeyType>("type"),
                      m.secret("privatePem"),
                      m.text("publicLine"),
                      m.optionalSecret("passphrase"),
                      m.enumeration<PassphrasePolicy>("passphrasePolicy"),
                      m.optionalText("certificate"),
                      m.text("createdAt"),
                      m.text("updatedAt")};
}

PayloadHost hostFrom(const SecretJson& json) {
    const Members m(json, "host");
    // The identity, jump host and group identifiers are taken as they stand; whether such rows
    // exist in the payload is not checked here.
    return PayloadHost{m.text("id"),
                       m.text("vaultId"),
                       m.text("label"),
                       m.enumeration<ConnType>("connType"),
                       m.text("address"),
                       m.integer("port"),
                       m.optionalText("identityId"),
                       m.optionalText("jumpHostId"),
                       m.optionalText("groupId"),
                       m.optionalText("initialCommands"),
                       m.textList("tags"),
                       m.integer("sortOrder"),
                       m.text("createdAt"),
                       m.text("updatedAt")};
}

PayloadHostGroup groupFrom(const SecretJson& json) {
    const Members m(json, "host group");
    return PayloadHostGroup{m.text("id"),           m.text("vaultId"),     m.optionalText("parentId"), m.text("name"),
                            m.integer("sortOrder"), m.text("createdAt"), m.text("updatedAt")};
}

PayloadForwardingRule ruleFrom(const SecretJson& json) {
    const Members m(json, "forwarding rule");
    // destAddr and destPort are read independently of the rule's type, so either may be absent
    // without failing the decode.
    return PayloadForwardingRule{m.text("id"),
                                 m.text("hostId"),
                                 m.enumeration<ForwardingType>("type"),
                                 m.text("bindAddr"),
                                 m.integer("bindPort"),
                                 m.optionalText("destAddr"),
                                 m.optionalInteger("destPort"),
                                 m.flag("enabled"),
                                 m.text("createdAt"),
                                 m.text("updatedAt")};
}

PayloadKnownHost knownHostFrom(const SecretJson& json) {
    const Members m(json, "known host");
    // keyType is read as text and not as an enumeration, so an algorithm name unknown to this
    // program still decodes.
    return PayloadKnownHost{m.text("id"),          m.text("hostname"),  m.integer("port"),     m.text("keyType"),
                            m.text("fingerprint"), m.text("publicKey"), m.text("firstSeen")};
}

PayloadTombstone tombstoneFrom(const SecretJson& json) {
    const Members m(json, "tombstone");
    // entity is likewise free text, so a tombstone for an unfamiliar table does not stop the
    // decode.
    return PayloadTombstone{m.text("entity"), m.text("id"), m.text("deletedAt")};
}

JSONScalar scalarFrom(const SecretJson& json) {
    if (json.is_boolean()) return json.get<bool>();
    // is_number_integer() is also true for unsigned values, so they are excluded here and
    // range-checked below. The parser stores -5 as signed and 5 as unsigned.
    if (json.is_number_integer() && !json.is_number_unsigned()) return json.get<std::int64_t>();
    if (json.is_number_unsigned()) {
        const auto number = json.get<std::uint64_t>();
        // Compared as unsigned, so the cast below cannot overflow: 9223372036854775807 stays an
        // integer, while 9223372036854775808 falls through and becomes a double, possibly losing
        // low digits.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return static_cast<double>(number);
    }
    if (json.is_number_float()) return json.get<double>();
    if (json.is_string()) {
        // Borrows the string by reference, so only the resulting std::string is a new copy.
        const auto& value = json.get_ref<const SecretString&>();
        return std::string(value.data(), value.size());
    }
    // Reached by null, arrays and objects. A null setting is therefore an error, unlike a null
    // optional member of a row.
    throw DecodingError("unsupported settings scalar");
}

// Row is given by the caller and Read is deduced. The argument must already be known to be an
// array, which JsonMembers::array ensures; one bad element throws and the whole list is dropped.
template <class Row, class Read>
std::vector<Row> listFrom(const SecretJson& array, Read read) {
    std::vector<Row> rows;
    rows.reserve(array.size());
    for (const SecretJson& element : array) rows.push_back(read(element));
    return rows;
}

VaultPayload payloadFrom(const SecretJson& json) {
    const Members m(json, "payload");
    VaultPayload payload;
    // The version is only carried along; no choice below depends on it.
    payload.schemaVersion = m.integer("schemaVersion");
    payload.installId = m.text("installId");
    payload.vaults = listFrom<PayloadVault>(m.array("vaults"), vaultFrom);
    payload.identities = listFrom<PayloadIdentity>(m.array("identities"), identityFrom);
    payload.keys = listFrom<PayloadKey>(m.array("keys"), keyFrom);
    payload.hosts = listFrom<PayloadHost>(m.array("hosts"), hostFrom);
    payload.forwardingRules = listFrom<PayloadForwardingRule>(m.array("forwardingRules"), ruleFrom);
    payload.knownHosts = listFrom<PayloadKnownHost>(m.array("knownHosts"), knownHostFrom);
    payload.tombstones = listFrom<PayloadTombstone>(m.array("tombstones"), tombstoneFrom);
    const SecretJson& settings = m.required("settings");
    // required() has already turned away a missing or null member; this rejects other types, such
    // as an array, before the keys are walked.
    if (!settings.is_object()) m.fail("settings", "is not an object");
    for (const auto& [key, value] : settings.items()) {
        payload.settings.emplace(std::string(key.data(), key.size()), scalarFrom(value));
    }
    // Files from before host groups existed have no such member.
    if (m.optional("groups") != nullptr) {
        // array() throws for an absent member, hence the test before it. A null counts as absent
        // and leaves the list empty, but a value such as a string still fails.
        payload.groups = listFrom<PayloadHostGroup>(m.array("groups"), groupFrom);
    }
    return payload;
}

}  // namespace

namespace detail {

// Returns the text as a SecretString, for callers that can do without a plain std::string.
SecretString writePayloadJson(const VaultPayload& payload) { return writeCompactJson(toJson(payload)); }

}  // namespace detail

std::string encodePayloadJson(const VaultPayload& payload) {
    // The text is built as a SecretString and copied once at the end, so the returned value is the
    // only ordinary string made here.
    const SecretString json = detail::writePayloadJson(payload);
    return std::string(json.data(), json.size());
}

VaultPayload decodePayloadJson(ByteView json) {
    SecretJson parsed;
    try {
        // The whole range must be one JSON value: empty input and trailing text both fail to
        // parse.
        parsed = SecretJson::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception&) {
        // The library's message quotes the text it stopped at, which may be
        // part of a password.
        throw DecodingError("payload is not valid JSON");
    }
    // Outside the try block, so the DecodingError naming the offending member reaches the caller
    // unchanged. Valid JSON that is not an object, such as [], fails here.
    return payloadFrom(parsed);
}

}  // namespace orrindel
