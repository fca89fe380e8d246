/*
 * Converts records to SQL argument lists and result rows back to records. Writing goes by
 * position: values() carries no column names, so its order must agree with the column order the
 * statements use, and in several records that differs from the field order. Reading goes by column
 * name through FieldReader, so the order of columns in the row does not matter. A field that
 * cannot be decoded throws DecodingError, and no partly filled record is returned.
 */
#include <vault-store/RecordMapping.hpp>

#include <VaultCore/DecodingError.hpp>

#include <nlohmann/json.hpp>

#include <string>

namespace orrindel {

namespace {

// Compact JSON array of strings: ["a","b"], "[]" when empty.
std::string tagsText(const std::vector<std::string>& tags) { return nlohmann::json(tags).dump(); }

// Enums are stored as their raw text, the same form that FieldReader::enumeration looks up when
// the row is read back.
template <RawTextEnum E>
SqlValue enumText(E value) {
    return std::string(rawValue(value));
}

// Reads the fields of one row strictly, naming table and column on failure.
// Values never appear in the message: some columns hold passwords.
class FieldReader {
public:
    // Keeps a reference to the row and a view of the table name, so it must not outlive either;
    // the read functions use it as a local. The table name serves only the error messages.
    FieldReader(const Row& row, std::string_view table) : row_(row), table_(table) {}

    // required() has already refused a missing column and NULL. Other types are not converted: a
    // stored integer 22 fails here instead of becoming "22". An empty text is accepted.
    std::string text(std::string_view column) const {
        const int index = required(column);
        if (row_.type(index) != ColumnType::text) fail(column, "is not text");
        return row_.text(index);
    }

    std::optional<std::string> optionalText(std::string_view column) const {
        const int index = row_.columnIndex(column);
        // A column absent from the row counts the same as NULL. The index is tested first so that
        // type() is not called with a negative index. A stored empty text is still a value, not
        // nothing.
        if (index < 0 || row_.type(index) == ColumnType::null) return std::nullopt;
        if (row_.type(index) != ColumnType::text) fail(column, "is not text");
        return row_.text(index);
    }

    // Strict about the type: a real 22.0 or the text "22" fails. The range is not checked, so the
    // number is returned as stored.
    std::int64_t integer(std::string_view column) const {
        const int index = required(column);
        if (row_.type(index) != ColumnType::integer) fail(column, "is not an integer");
        return row_.integer(index);
    }

    // Nothing is returned only for NULL or an absent column; a stored 0 comes back as 0, so
    // callers can tell the two apart.
    std::optional<std::int64_t> optionalInteger(std::string_view column) const {
        const int index = row_.columnIndex(column);
        if (index < 0 || row_.type(index) == ColumnType::null) return std::nullopt;
        if (row_.type(index) != ColumnType::integer) fail(column, "is not an integer");
        return row_.integer(index);
    }

    // Any number other than 0 is true.
    bool flag(std::string_view column) const {
        const int index = required(column);
        // Integer and real are both accepted, so 2 and 0.5 read as true. Text and blobs reach the
        // default branch, which needs no return because fail() does not return.
        switch (row_.type(index)) {
            case ColumnType::integer:
                return row_.integer(index) != 0;
            case ColumnType::real:
                return row_.real(index) != 0.0;
            default:
                fail(column, "is not a number");
        }
    }

    template <RawTextEnum E>
    E enumeration(std::string_view column) const {
        // text() deals with a missing, NULL or non-text column first. A text that matches no enum
        // value is an error rather than a default, so a raw value must stay known for as long as
        // rows hold it.
        const auto value = fromRawValue<E>(text(column));
        if (!value) fail(column, "holds an unknown value");
        return *value;
    }

    std::vector<std::string> tags(std::string_view column) const {
        // With exceptions off, malformed input yields a discarded value, for which is_array() is
        // false, so the next test covers both bad syntax and a wrong shape. It also keeps the
        // parser's own message, which can quote the input, out of the error.
        const auto json = nlohmann::json::parse(text(column), nullptr, /*allow_exceptions=*/false);
        if (!json.is_array()) fail(column, "is not a JSON array of strings");
        std::vector<std::string> tags;
        tags.reserve(json.size());
        for (const auto& element : json) {
            // One wrong element refuses the whole list: ["a", 1] fails instead of reading as
            // ["a"]. An empty array skips the loop and gives no tags.
            if (!element.is_string()) fail(column, "is not a JSON array of strings");
            tags.push_back(element.get<std::string>());
        }
        return tags;
    }

private:
    int required(std::string_view column) const {
        const int index = row_.columnIndex(column);
        // A negative index means the row has no such column. This must be settled before the NULL
        // test, which needs a valid index.
        if (index < 0) fail(column, "is missing");
        if (row_.type(index) == ColumnType::null) fail(column, "is NULL");
        return index;
    }

    // Being noreturn lets the callers use the index or value after their checks without an else
    // branch. Only table, column and problem go into the text; callers must not pass a stored
    // value as the problem.
    [[noreturn]] void fail(std::string_view column, std::string_view problem) const {
        throw DecodingError("cannot read " + std::string(table_) + "." + std::string(column) + ": the column " +
                            std::string(problem));
    }

    const Row& row_;
    std::string_view table_;
};

}  // namespace

SqlArguments RecordMapping<VaultRecord>::values(const VaultRecord& r) {
    return {r.id, r.name, enumText(r.color), r.sortOrder, r.createdAt, r.updatedAt};
}

// Designated initializers have to follow the declaration order of the record's fields and are
// evaluated in that order, so with several bad columns the first one listed is reported.
VaultRecord RecordMapping<VaultRecord>::read(const Row& row) {
    const FieldReader f(row, VaultRecord::tableName);
    return VaultRecord{
        .id = f.text("id"),
        .name = f.text("name"),
        .color = f.enumeration<VaultColor>("color"),
        .sortOrder = f.integer("sort_order"),
        .createdAt = f.text("created_at"),
        .updatedAt = f.text("updated_at"),
    };
}

// This order differs from the one in read(): passphrase and certificate come before privatePem.
// Swapping privatePem and publicLine would raise no type error, only put each text in the other's
// column.
SqlArguments RecordMapping<KeyRecord>::values(const KeyRecord& r) {
    return {r.id,          r.name,       enumText(r.type), r.passphrase,
            r.certificate, r.privatePem, r.publicLine,     enumText(r.passphrasePolicy),
            r.createdAt,   r.updatedAt};
}

// Only passphrase and certificate may be NULL; a NULL in another column makes the key unreadable.
KeyRecord RecordMapping<KeyRecord>::read(const Row& row) {
    const FieldReader f(row, KeyRecord::tableName);
    return KeyRecord{
        .id = f.text("id"),
        .name = f.text("name"),
        .type = f.enumeration<KeyType>("type"),
        .privatePem = f.text("private_pem"),
        .publicLine = f.text("public_line"),
        .passphrase = f.optionalText("passphrase"),
        .passphrasePolicy = f.enumeration<PassphrasePolicy>("passphrase_policy"),
        .certificate = f.optionalText("certificate"),
        .createdAt = f.text("created_at"),
        .updatedAt = f.text("updated_at"),
    };
}

SqlArguments RecordMapping<IdentityRecord>::values(const IdentityRecord& r) {
    return {r.id, r.label, r.username, r.password, enumText(r.authMethod), r.keyId, r.createdAt, r.updatedAt};
}

// Each column is decoded by itself: auth_method is not checked against the presence of key_id or
// password.
IdentityRecord RecordMapping<IdentityRecord>::read(const Row& row) {
    const FieldReader f(row, IdentityRecord::tableName);
    return IdentityRecord{
        .id = f.text("id"),
        .label = f.text("label"),
        .username = f.text("username"),
        .authMethod = f.enumeration<AuthMethod>("auth_method"),
        .keyId = f.optionalText("key_id"),
        .password = f.optionalText("password"),
        .createdAt = f.text("created_at"),
        .updatedAt = f.text("updated_at"),
    };
}

// The tag list shares one text column. An empty list is written as "[]" and not as NULL, because
// read() requires text there.
SqlArguments RecordMapping<HostRecord>::values(const HostRecord& r) {
    return {r.id,
            r.label,
            r.address,
            r.port,
            tagsText(r.tags),
            r.vaultId,
            enumText(r.connType),
            r.identityId,
            r.jumpHostId,
            r.groupId,
            r.initialCommands,
            r.sortOrder,
            r.createdAt,
            r.updatedAt};
}

// identity_id, jump_host_id and group_id may be NULL, and whether the rows they name exist is not
// checked here. Damaged tags make the whole host fail to read instead of loading it without tags.
HostRecord RecordMapping<HostRecord>::read(const Row& row) {
    const FieldReader f(row, HostRecord::tableName);
    return HostRecord{
        .id = f.text("id"),
        .vaultId = f.text("vault_id"),
        .label = f.text("label"),
        .connType = f.enumeration<ConnType>("conn_type"),
        .address = f.text("address"),
        .port = f.integer("port"),
        .identityId = f.optionalText("identity_id"),
        .jumpHostId = f.optionalText("jump_host_id"),
        .groupId = f.optionalText("group_id"),
        .initialCommands = f.text("initial_commands"),
        .tags = f.tags("tags"),
        .sortOrder = f.integer("sort_order"),
        .createdAt = f.text("created_at"),
        .updatedAt = f.text("updated_at"),
    };
}

SqlArguments RecordMapping<HostGroupRecord>::values(const HostGroupRecord& r) {
    return {r.id, r.name, r.vaultId, r.parentId, r.sortOrder, r.createdAt, r.updatedAt};
}

// A NULL parent_id gives a group at the top level of its vault, while vault_id is required at any
// depth.
HostGroupRecord RecordMapping<HostGroupRecord>::read(const Row& row) {
    const FieldReader f(row, HostGroupRecord::tableName);
    return HostGroupRecord{
        .id = f.text("id"),
        .vaultId = f.text("vault_id"),
        .parentId = f.optionalText("parent_id"),
        .name = f.text("name"),
        .sortOrder = f.integer("sort_order"),
        .createdAt = f.text("created_at"),
        .updatedAt = f.text("updated_at"),
    };
}

SqlArguments RecordMapping<ForwardingRuleRecord>::values(const ForwardingRuleRecord& r) {
    return {r.id,       enumText(r.type), r.enabled,  r.hostId,    r.bindAddr,
            r.bindPort, r.destAddr,       r.destPort, r.createdAt, r.updatedAt};
}

// dest_addr and dest_port are optional independently, so a rule with just one of them still reads.
// ruleSignature later writes the absent ones as empty text and 0.
ForwardingRuleRecord RecordMapping<ForwardingRuleRecord>::read(const Row& row) {
    const FieldReader f(row, ForwardingRuleRecord::tableName);
    return ForwardingRuleRecord{
        .id = f.text("id"),
        .hostId = f.text("host_id"),
        .type = f.enumeration<ForwardingType>("type"),
        .bindAddr = f.text("bind_addr"),
        .bindPort = f.integer("bind_port"),
        .destAddr = f.optionalText("dest_addr"),
        .destPort = f.optionalInteger("dest_port"),
        .enabled = f.flag("enabled"),
        .createdAt = f.text("created_at"),
        .updatedAt = f.text("updated_at"),
    };
}

// fingerprint stands before keyType here, the reverse of read(). Both are texts, so a mix-up would
// go unnoticed when writing.
SqlArguments RecordMapping<KnownHostRecord>::values(const KnownHostRecord& r) {
    return {r.id, r.hostname, r.port, r.fingerprint, r.keyType, r.publicKey, r.firstSeen};
}

// key_type is read as plain text and not as an enum, so a key of an unfamiliar type still loads.
KnownHostRecord RecordMapping<KnownHostRecord>::read(const Row& row) {
    const FieldReader f(row, KnownHostRecord::tableName);
    return KnownHostRecord{
        .id = f.text("id"),
        .hostname = f.text("hostname"),
        .port = f.integer("port"),
        .keyType = f.text("key_type"),
        .fingerprint = f.text("fingerprint"),
        .publicKey = f.text("public_key"),
        .firstSeen = f.text("first_seen"),
    };
}

SqlArguments RecordMapping<TombstoneRecord>::values(const TombstoneRecord& r) { return {r.entity, r.id, r.deletedAt}; }

// All three columns are required; a tombstone with a NULL deleted_at fails to read.
TombstoneRecord RecordMapping<TombstoneRecord>::read(const Row& row) {
    const FieldReader f(row, TombstoneRecord::tableName);
    return TombstoneRecord{
        .entity = f.text("entity"),
        .id = f.text("id"),
        .deletedAt = f.text("deleted_at"),
    };
}

}  // namespace orrindel
