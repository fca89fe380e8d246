/*
 * Gives typed, checked access to the members of one JSON object. The public readers find a value
 * through optional() or required(), then pass it to a check that either converts it or ends in
 * fail(). An instance owns nothing and is meant to live briefly beside the JSON it reads.
 */
#pragma once

#include <VaultCore/DecodingError.hpp>
#include <VaultCore/JsonInteger.hpp>
#include <VaultCore/ModelEnumerations.hpp>
#include <VaultCore/SecretText.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel::detail {

// Reads the members of one JSON object by the format's presence rules: a
// required member must be present and not null; a missing or null optional
// member is nothing; a present member of the wrong JSON type fails; members
// nobody asks for are ignored. Every failure throws DecodingError.
template <class Json>
class JsonMembers {
public:
    JsonMembers(const Json& object, std::string_view what) : object_(object), what_(what) {
        // Checked first because a lookup in a non-object finds nothing, so optional members would
        // quietly read as absent.
        if (!object.is_object()) throw DecodingError(std::string(what) + " is not a JSON object");
    }

    // Treats missing and null alike. The pointer leads into the document and is valid only as long
    // as that is.
    const Json* optional(std::string_view name) const {
        const auto found = object_.find(name);
        if (found == object_.end() || found->is_null()) return nullptr;
        return &*found;
    }

    const Json& required(std::string_view name) const {
        if (const Json* value = optional(name)) return *value;
        // A null value is also reported as missing. fail() never returns, so no return statement
        // is needed here.
        fail(name, "is missing");
    }

    std::string text(std::string_view name) const { return textOf(required(name), name); }

    std::optional<std::string> optionalText(std::string_view name) const {
        if (const Json* value = optional(name)) return textOf(*value, name);
        return std::nullopt;
    }

    // A stored secret, straight into text that is wiped when released.
    SecretText secret(std::string_view name) const { return secretOf(required(name), name); }

    std::optional<SecretText> optionalSecret(std::string_view name) const {
        if (const Json* value = optional(name)) return secretOf(*value, name);
        return std::nullopt;
    }

    std::int64_t integer(std::string_view name) const { return integerOf(required(name), name); }

    std::optional<std::int64_t> optionalInteger(std::string_view name) const {
        if (const Json* value = optional(name)) return integerOf(*value, name);
        return std::nullopt;
    }

    bool flag(std::string_view name) const {
        const Json& value = required(name);
        // Nothing is converted: 0, 1 and "true" all fail.
        if (!value.is_boolean()) fail(name, "is not true or false");
        return value.template get<bool>();
    }

    std::vector<std::string> textList(std::string_view name) const {
        const Json& value = required(name);
        if (!value.is_array()) fail(name, "is not an array");
        std::vector<std::string> texts;
        texts.reserve(value.size());
        // A null element fails too, and the error gives the list's name, not the position.
        for (const Json& element : value) texts.push_back(textOf(element, name));
        return texts;
    }

    template <RawTextEnum E>
    E enumeration(std::string_view name) const {
        // A value that is not a string fails in text(); an unknown string is left to
        // decodeRawValue.
        return decodeRawValue<E>(text(name));
    }

    const Json& array(std::string_view name) const {
        const Json& value = required(name);
        if (!value.is_array()) fail(name, "is not an array");
        return value;
    }

    // Builds messages such as: host member "port" is missing. Only names go in, never the value,
    // which may be a secret.
    [[noreturn]] void fail(std::string_view name, std::string_view problem) const {
        throw DecodingError(std::string(what_) + " member \"" + std::string(name) + "\" " + std::string(problem));
    }

private:
    std::string textOf(const Json& value, std::string_view name) const {
        if (!value.is_string()) fail(name, "is not a string");
        // string_t may differ from std::string, so the characters are copied by pointer and
        // length, which also keeps embedded zero bytes.
        const auto& text = value.template get_ref<const typename Json::string_t&>();
        return std::string(text.data(), text.size());
    }

    SecretText secretOf(const Json& value, std::string_view name) const {
        if (!value.is_string()) fail(name, "is not a string");
        const auto& text = value.template get_ref<const typename Json::string_t&>();
        // Passes a view of the document's own string, so no std::string copy of the secret is
        // made.
        return SecretText(std::string_view(text.data(), text.size()));
    }

    std::int64_t integerOf(const Json& value, std::string_view name) const {
        // exactInt64 decides what counts as an integer; an empty result becomes the error below.
        if (const auto number = exactInt64(value)) return *number;
        fail(name, "is not a 64-bit integer");
    }

    // A reference, so the JSON must outlive this reader.
    const Json& object_;
    // A view as well: pass a literal or other text that lives as long as the reader.
    std::string_view what_;
};

}  // namespace orrindel::detail
