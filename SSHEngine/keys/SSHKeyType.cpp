/*
 * Maps key types to their names, curves and secret lengths through one constant table, searched by
 * name or indexed by enum value.
 */
#include <SSHEngine/keys/SSHKeyType.hpp>

#include <array>

namespace orrindel {

namespace {

struct TypeInfo {
    SSHKeyType type;
    std::string_view name;
    std::string_view curveName;
    std::size_t secretLength;
};

// Rows must stay in the order of the SSHKeyType enumerators, because infoOf uses the enum value as
// the index: ecdsaP384 is 2 and finds length 48. A P-521 scalar needs 66 bytes, since 65 hold only
// 520 bits.
constexpr std::array<TypeInfo, 4> types = {{
    {SSHKeyType::ed25519, "ssh-ed25519", "", 32},
    {SSHKeyType::ecdsaP256, "ecdsa-sha2-nistp256", "nistp256", 32},
    {SSHKeyType::ecdsaP384, "ecdsa-sha2-nistp384", "nistp384", 48},
    {SSHKeyType::ecdsaP521, "ecdsa-sha2-nistp521", "nistp521", 66},
}};

const TypeInfo& infoOf(SSHKeyType type) noexcept { return types[static_cast<std::size_t>(type)]; }

}  // namespace

std::optional<SSHKeyType> sshKeyTypeNamed(std::string_view name) noexcept {
    for (const auto& info : types) {
        if (info.name == name) {
            return info.type;
        }
    }
    return std::nullopt;
}

std::string_view sshKeyTypeName(SSHKeyType type) noexcept { return infoOf(type).name; }
std::string_view sshKeyCurveName(SSHKeyType type) noexcept { return infoOf(type).curveName; }
std::size_t sshKeySecretLength(SSHKeyType type) noexcept { return infoOf(type).secretLength; }

}  // namespace orrindel
