/*
 * Builds the host-key algorithm list for the key exchange from one fixed table of key types. The
 * table also names the types that HostKeyVerifier::knownKeyTypes looks up, and its order decides
 * the order within both parts of the list: the known types first, then the rest.
 */
#include <SSHEngine/HostKeyAlgorithms.hpp>

#include <algorithm>
#include <array>

namespace orrindel {
namespace {

constexpr std::array<std::string_view, 5> kKeyTypes{
    "ssh-ed25519", "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256", "ssh-rsa"};

// RSA keys are named "ssh-rsa" in key lines but signed with SHA-2 on the wire.
std::vector<std::string_view> algorithmsFor(std::string_view keyType)
{
    if (keyType == "ssh-rsa") return {"rsa-sha2-512", "rsa-sha2-256"};
    return {keyType};
}

}  // namespace

std::span<const std::string_view> verifiableHostKeyTypes()
{
    return kKeyTypes;
}

std::string hostKeyAlgorithmPreference(const std::vector<std::string>& knownKeyTypes)
{
    // Walking the table instead of the argument drops names the engine does not list, ignores
    // duplicates and keeps the table's order.
    std::vector<std::string_view> known;
    for (const auto type : kKeyTypes) {
        if (std::find(knownKeyTypes.begin(), knownKeyTypes.end(), type) != knownKeyTypes.end()) known.push_back(type);
    }
    if (known.empty()) return {};
    std::vector<std::string_view> order;
    const auto add = [&order](std::string_view type) {
        for (const auto algorithm : algorithmsFor(type)) {
            if (std::find(order.begin(), order.end(), algorithm) == order.end()) order.push_back(algorithm);
        }
    };
    // With only "ssh-rsa" known, this pass adds rsa-sha2-512 and rsa-sha2-256; the next adds
    // ssh-ed25519 and the three ecdsa names and skips both RSA ones.
    for (const auto type : known) add(type);
    for (const auto type : kKeyTypes) add(type);
    std::string list;
    for (const auto algorithm : order) {
        if (!list.empty()) list += ',';
        list += algorithm;
    }
    return list;
}

}  // namespace orrindel
