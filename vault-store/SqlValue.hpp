#pragma once

#include <VaultCore/SecretText.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orrindel {

// One value bound to a statement parameter. Values only ever reach SQLite
// through bound parameters, never through the statement text. Some are
// secrets (a login's password, a key's passphrase): text is wiped when the
// value lets it go.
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
    SqlValue(const SecretText& value) : storage_(std::string(value.view())) {}
    template <class T>
    SqlValue(const std::optional<T>& value) : SqlValue(value ? SqlValue(*value) : SqlValue(nullptr)) {}

    SqlValue(const SqlValue&) = default;
    SqlValue(SqlValue&& other) noexcept : storage_(std::move(other.storage_)) { other.wipe(); }
    SqlValue& operator=(const SqlValue& other) {
        if (this != &other) {
            wipe();
            storage_ = other.storage_;
        }
        return *this;
    }
    SqlValue& operator=(SqlValue&& other) noexcept {
        if (this != &other) {
            wipe();
            storage_ = std::move(other.storage_);
            other.wipe();
        }
        return *this;
    }
    ~SqlValue() { wipe(); }

    const Storage& storage() const noexcept { return storage_; }

private:
    void wipe() noexcept;

    Storage storage_;
};

using SqlArguments = std::vector<SqlValue>;

}  // namespace orrindel
