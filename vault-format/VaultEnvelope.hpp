#pragma once

#include <VaultCore/KeyslotFile.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orrindel {

// The whole ".orrindel" file: what it is, when and where it was made, how it
// was sealed, and the sealed payload (Base64 of ciphertext and tag). Only the
// ciphertext is authenticated; the descriptive members can change freely.
struct VaultEnvelope {
    std::string format{};
    std::int64_t version{};
    std::string exportedAt{};
    std::optional<std::string> device{};
    std::optional<std::string> appVersion{};
    KdfParams kdf{};
    WrapParams cipher{};
    std::string payload{};

    bool operator==(const VaultEnvelope&) const = default;
};

}  // namespace orrindel
