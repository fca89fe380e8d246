#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orrindel {

// One value bound to a statement parameter. Values only ever reach SQLite
// through bound parameters, never through the statement text.
class SqlValue {
public:
    using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

    SqlValue(std::nullptr_t = nullptr) : storage_(nullptr) {}
    SqlValue(std::int64_t value) : storage_(value) {}
    SqlValue(int value) : storage_(std::int64_t{value}) {}
    SqlValue(double value) : storage_(value) {}
    SqlValue(bool value) : storage_(std::int64_t{value ? 1 : 0}) {}
    SqlValue(std::string value) : storage_(std::move(value)) {}
    SqlValue(std::string_view value) : storage_(std::string(value)) {}
    SqlValue(const char* value) : storage_(std::string(value)) {}
    template <class T>
    SqlValue(const std::optional<T>& value) : SqlValue(value ? SqlValue(*value) : SqlValue(nullptr)) {}

    const Storage& storage() const noexcept { return storage_; }

private:
    Storage storage_;
};

using SqlArguments = std::vector<SqlValue>;

}  // namespace orrindel
