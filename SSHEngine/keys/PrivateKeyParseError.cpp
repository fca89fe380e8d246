#include <SSHEngine/keys/PrivateKeyParseError.hpp>

#include <utility>

namespace orrindel {

namespace {

std::string describe(PrivateKeyParseError::Kind kind, const std::string& text) {
    using Kind = PrivateKeyParseError::Kind;
    switch (kind) {
    case Kind::unsupportedKeyType:
        return "unsupported key type: " + text;
    case Kind::malformed:
        return "malformed key: " + text;
    case Kind::unsupportedFormat:
        return "not an OpenSSH private key";
    case Kind::encryptedKeyUnsupported:
        return "unsupported key encryption";
    case Kind::passphraseRequired:
        return "passphrase required";
    case Kind::wrongPassphrase:
        return "wrong passphrase";
    }
    return {};
}

}  // namespace

PrivateKeyParseError::PrivateKeyParseError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)), description_(describe(kind_, text_)) {}

PrivateKeyParseError PrivateKeyParseError::unsupportedKeyType(std::string keyType) {
    return {Kind::unsupportedKeyType, std::move(keyType)};
}
PrivateKeyParseError PrivateKeyParseError::malformed(std::string detail) { return {Kind::malformed, std::move(detail)}; }
PrivateKeyParseError PrivateKeyParseError::unsupportedFormat() { return {Kind::unsupportedFormat, {}}; }
PrivateKeyParseError PrivateKeyParseError::encryptedKeyUnsupported() { return {Kind::encryptedKeyUnsupported, {}}; }
PrivateKeyParseError PrivateKeyParseError::passphraseRequired() { return {Kind::passphraseRequired, {}}; }
PrivateKeyParseError PrivateKeyParseError::wrongPassphrase() { return {Kind::wrongPassphrase, {}}; }

}  // namespace orrindel
