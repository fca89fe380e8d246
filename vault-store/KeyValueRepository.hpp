#pragma once

#include <vault-store/DatabaseQueue.hpp>

#include <VaultCore/DecodingError.hpp>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orrindel {

// A value that has no JSON form (a NaN, an infinity, text that is not UTF-8).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The two key-value tables; no other table name ever reaches the SQL text.
enum class KeyValueTable { appSetting, meta };

// Plain texts, or JSON texts of any value nlohmann-json can convert, under
// text keys. No timestamps, no tombstones. Operations take asio completion
// tokens; handlers receive (std::exception_ptr[, result]).
class KeyValueRepository {
public:
    KeyValueRepository(std::shared_ptr<DatabaseQueue> dbQueue, KeyValueTable table)
        : dbQueue_(std::move(dbQueue)), table_(table) {}

    // Replaces any value already stored under key.
    template <class Token>
    auto set(std::string value, std::string key, Token&& token) const {
        return dbQueue_->asyncWrite([table = table_, value = std::move(value),
                                     key = std::move(key)](Connection& db) { setText(db, table, key, value); },
                                    std::forward<Token>(token));
    }

    // Completes with std::optional<std::string>.
    template <class Token>
    auto get(std::string key, Token&& token) const {
        return dbQueue_->asyncRead(
            [table = table_, key = std::move(key)](Connection& db) { return getText(db, table, key); },
            std::forward<Token>(token));
    }

    // Stores value as compact JSON; fails with EncodingError for a value JSON
    // cannot hold, writing nothing.
    template <class T, class Token>
    auto setEncoded(const T& value, std::string key, Token&& token) const {
        return dbQueue_->asyncWrite([table = table_, json = nlohmann::json(value),
                                     key = std::move(key)](Connection& db) { setText(db, table, key, encode(json)); },
                                    std::forward<Token>(token));
    }

    // Completes with std::optional<T>; a stored text that is not JSON of type
    // T fails with DecodingError.
    template <class T, class Token>
    auto getDecoded(std::string key, Token&& token) const {
        return dbQueue_->asyncRead(
            [table = table_, key = std::move(key)](Connection& db) -> std::optional<T> {
                const auto text = getText(db, table, key);
                if (!text) return std::nullopt;
                try {
                    return nlohmann::json::parse(*text).template get<T>();
                } catch (const nlohmann::json::exception& error) {
                    throw DecodingError(std::string("stored value is not the expected JSON: ") + error.what());
                }
            },
            std::forward<Token>(token));
    }

    // A key without a row is no error.
    template <class Token>
    auto remove(std::string key, Token&& token) const {
        return dbQueue_->asyncWrite(
            [table = table_, key = std::move(key)](Connection& db) { removeKey(db, table, key); },
            std::forward<Token>(token));
    }

private:
    static void setText(Connection& db, KeyValueTable table, const std::string& key, const std::string& value);
    static std::optional<std::string> getText(Connection& db, KeyValueTable table, const std::string& key);
    static void removeKey(Connection& db, KeyValueTable table, const std::string& key);
    static std::string encode(const nlohmann::json& json);

    std::shared_ptr<DatabaseQueue> dbQueue_;
    KeyValueTable table_;
};

}  // namespace orrindel
