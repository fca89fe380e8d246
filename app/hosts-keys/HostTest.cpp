#include <app/hosts-keys/HostTest.hpp>

#include <algorithm>

namespace orrindel {

std::optional<HostTestInput> makeTestInput(const HostEditorFields& fields) {
    if (fields.connType != ConnType::ssh || fields.address.empty()) return std::nullopt;
    // The port the save would store: a port the form refuses is not tested
    // on another one.
    const std::optional<std::int64_t> port = parseHostPort(fields.port);
    if (!port) return std::nullopt;
    std::optional<HostTestAuth> auth;
    if (fields.authMode == AuthMode::saved) {
        if (!fields.identityID) return std::nullopt;
        const auto identity = std::find_if(fields.identities.begin(), fields.identities.end(),
                                           [&](const IdentityRecord& record) { return record.id == *fields.identityID; });
        if (identity == fields.identities.end() || identity->authMethod == AuthMethod::prompt) return std::nullopt;
        auth = HostTestSavedIdentity{*fields.identityID};
    } else {
        switch (fields.method) {
        case AuthMethod::password:
            auth = HostTestPassword{fields.username, fields.password};
            break;
        case AuthMethod::key:
            if (!fields.authKeyID) return std::nullopt;
            auth = HostTestKey{fields.username, *fields.authKeyID};
            break;
        case AuthMethod::prompt:
            return std::nullopt;
        }
    }
    return HostTestInput{fields.address, *port, std::move(*auth), fields.jumpHostID};
}

std::string_view untestableHint(const HostEditorFields& fields) {
    if (portRefused(fields)) return portRangeText;
    return "Set a saved password or key to test.";
}

}  // namespace orrindel
