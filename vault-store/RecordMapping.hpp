#pragma once

#include <vault-records/VaultRecords.hpp>
#include <vault-store/SqlValue.hpp>
#include <vault-store/Statement.hpp>

#include <array>
#include <concepts>
#include <string_view>

namespace orrindel {

// Row ⇄ record. `values` gives the column values in the record's codingKeys
// order; `read` finds columns by name, ignores unknown ones and throws
// DecodingError for a row the record cannot hold (a missing or NULL required
// column, an unknown enumeration text, a non-numeric flag, tags that are not a
// JSON array of strings).
template <class R>
struct RecordMapping;

// Every table but tombstone is keyed by its text column "id".
struct IdKeyedMapping {
    static constexpr std::array<std::string_view, 1> primaryKey{"id"};
};

template <>
struct RecordMapping<VaultRecord> : IdKeyedMapping {
    static SqlArguments values(const VaultRecord& record);
    static VaultRecord read(const Row& row);
};

template <>
struct RecordMapping<KeyRecord> : IdKeyedMapping {
    static SqlArguments values(const KeyRecord& record);
    static KeyRecord read(const Row& row);
};

template <>
struct RecordMapping<IdentityRecord> : IdKeyedMapping {
    static SqlArguments values(const IdentityRecord& record);
    static IdentityRecord read(const Row& row);
};

template <>
struct RecordMapping<HostRecord> : IdKeyedMapping {
    static SqlArguments values(const HostRecord& record);
    static HostRecord read(const Row& row);
};

template <>
struct RecordMapping<HostGroupRecord> : IdKeyedMapping {
    static SqlArguments values(const HostGroupRecord& record);
    static HostGroupRecord read(const Row& row);
};

template <>
struct RecordMapping<ForwardingRuleRecord> : IdKeyedMapping {
    static SqlArguments values(const ForwardingRuleRecord& record);
    static ForwardingRuleRecord read(const Row& row);
};

template <>
struct RecordMapping<KnownHostRecord> : IdKeyedMapping {
    static SqlArguments values(const KnownHostRecord& record);
    static KnownHostRecord read(const Row& row);
};

template <>
struct RecordMapping<TombstoneRecord> {
    static constexpr std::array<std::string_view, 2> primaryKey{"entity", "id"};
    static SqlArguments values(const TombstoneRecord& record);
    static TombstoneRecord read(const Row& row);
};

template <class R>
concept MappedRecord = requires(const R& record, const Row& row) {
    { R::tableName } -> std::convertible_to<std::string_view>;
    R::codingKeys;
    RecordMapping<R>::primaryKey;
    { RecordMapping<R>::values(record) } -> std::same_as<SqlArguments>;
    { RecordMapping<R>::read(row) } -> std::same_as<R>;
};

}  // namespace orrindel
