#pragma once

#include <VaultCore/DecodingError.hpp>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orrindel {

// The kinds the vault keeps. Each case's raw text is what database columns and
// exchange files hold, so the texts below must never change.

enum class VaultColor { purple, teal, coral, pink, blue, green, amber, gray };
enum class AuthMethod { password, key, prompt };
enum class KeyType { ed25519, ecdsaP256, ecdsaP384, ecdsaP521, rsa4096 };
enum class PassphrasePolicy { stored, prompt, none };
enum class ConnType { ssh, telnet, localshell };
enum class ForwardingType { local, remote, dynamic };

// Case ⇄ raw text, in declaration order.
template <class E>
struct EnumRawTexts;

template <class E>
concept RawTextEnum = requires { EnumRawTexts<E>::table; };

template <>
struct EnumRawTexts<VaultColor> {
    static constexpr std::array<std::pair<VaultColor, std::string_view>, 8> table{{
        {VaultColor::purple, "purple"},
        {VaultColor::teal, "teal"},
        {VaultColor::coral, "coral"},
        {VaultColor::pink, "pink"},
        {VaultColor::blue, "blue"},
        {VaultColor::green, "green"},
        {VaultColor::amber, "amber"},
        {VaultColor::gray, "gray"},
    }};
};

template <>
struct EnumRawTexts<AuthMethod> {
    static constexpr std::array<std::pair<AuthMethod, std::string_view>, 3> table{{
        {AuthMethod::password, "password"},
        {AuthMethod::key, "key"},
        {AuthMethod::prompt, "prompt"},
    }};
};

template <>
struct EnumRawTexts<KeyType> {
    static constexpr std::array<std::pair<KeyType, std::string_view>, 5> table{{
        {KeyType::ed25519, "ed25519"},
        {KeyType::ecdsaP256, "ecdsa-p256"},
        {KeyType::ecdsaP384, "ecdsa-p384"},
        {KeyType::ecdsaP521, "ecdsa-p521"},
        {KeyType::rsa4096, "rsa-4096"},
    }};
};

template <>
struct EnumRawTexts<PassphrasePolicy> {
    static constexpr std::array<std::pair<PassphrasePolicy, std::string_view>, 3> table{{
        {PassphrasePolicy::stored, "stored"},
        {PassphrasePolicy::prompt, "prompt"},
        {PassphrasePolicy::none, "none"},
    }};
};

template <>
struct EnumRawTexts<ConnType> {
    static constexpr std::array<std::pair<ConnType, std::string_view>, 3> table{{
        {ConnType::ssh, "ssh"},
        {ConnType::telnet, "telnet"},
        {ConnType::localshell, "localshell"},
    }};
};

template <>
struct EnumRawTexts<ForwardingType> {
    static constexpr std::array<std::pair<ForwardingType, std::string_view>, 3> table{{
        {ForwardingType::local, "local"},
        {ForwardingType::remote, "remote"},
        {ForwardingType::dynamic, "dynamic"},
    }};
};

template <RawTextEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, text] : EnumRawTexts<E>::table) {
        if (candidate == value) return text;
    }
    return {};
}

// Exact, case-sensitive match of a raw text; anything else is nothing.
template <RawTextEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [candidate, raw] : EnumRawTexts<E>::table) {
        if (raw == text) return candidate;
    }
    return std::nullopt;
}

// As fromRawValue, for reading stored rows and files: an unknown text makes
// the whole row or file unreadable.
template <RawTextEnum E>
E decodeRawValue(std::string_view text) {
    if (const auto value = fromRawValue<E>(text)) return *value;
    throw DecodingError("unknown enumeration text \"" + std::string(text) + "\"");
}

template <RawTextEnum E>
constexpr auto allCases() {
    constexpr auto& table = EnumRawTexts<E>::table;
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
    return cases;
}

namespace detail {
void setEnumJsonText(nlohmann::json& json, std::string_view text);
// The text of a JSON string; DecodingError for any other JSON value.
std::string enumJsonText(const nlohmann::json& json);
}  // namespace detail

// nlohmann-json hooks, found by argument-dependent lookup; more specialised
// than the library's own enumeration hooks, which would write integers.
template <RawTextEnum E>
void to_json(nlohmann::json& json, E value) {
    detail::setEnumJsonText(json, rawValue(value));
}

template <RawTextEnum E>
void from_json(const nlohmann::json& json, E& value) {
    value = decodeRawValue<E>(detail::enumJsonText(json));
}

}  // namespace orrindel
