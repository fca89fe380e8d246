#pragma once

#include <app/hosts-keys/HostEditorState.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orrindel {

// The credential a connection test tries: an inline password or key login
// as the form holds it, or a saved login by its id.
struct HostTestPassword {
    std::string username;
    SecretText password;
    friend bool operator==(const HostTestPassword&, const HostTestPassword&) = default;
};
struct HostTestKey {
    std::string username;
    std::string keyID;
    friend bool operator==(const HostTestKey&, const HostTestKey&) = default;
};
struct HostTestSavedIdentity {
    std::string identityID;
    friend bool operator==(const HostTestSavedIdentity&, const HostTestSavedIdentity&) = default;
};
using HostTestAuth = std::variant<HostTestPassword, HostTestKey, HostTestSavedIdentity>;

// One connection test as the host editor asks for it.
struct HostTestInput {
    std::string address;
    std::int64_t port = 22;
    HostTestAuth auth;
    std::optional<std::string> jumpHostID;
    friend bool operator==(const HostTestInput&, const HostTestInput&) = default;
};

// The one-line outcome of a test.
struct HostTestResult {
    enum class Kind { ok, failure };
    Kind kind = Kind::failure;
    std::string text;

    static HostTestResult ok(std::string text) { return {Kind::ok, std::move(text)}; }
    static HostTestResult failure(std::string text) { return {Kind::failure, std::move(text)}; }
    friend bool operator==(const HostTestResult&, const HostTestResult&) = default;
};

// Connects once with the input, disconnects and tells how it went; never
// throws. Runs on the GUI thread between its waits.
using TestConnection = std::function<asio::awaitable<HostTestResult>(HostTestInput)>;

// The test the form describes, or none when it can't be tested: not SSH, no
// address, a port the form refuses, or a login that can't be tried
// (ask each time, a key login without a key, a saved login that is gone or
// asks each time).
std::optional<HostTestInput> makeTestInput(const HostEditorFields& fields);

// What the test row says while the form can't be tested: why the port is
// refused when it is, else which logins can be tested.
std::string_view untestableHint(const HostEditorFields& fields);

}  // namespace orrindel
