#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstdint>
#include <string_view>

// The fixed values of the ".orrindel" exchange file.
namespace orrindel::VaultFormat {

inline constexpr std::string_view formatTag = "orrindel";
inline constexpr std::int64_t version = 1;
inline constexpr std::string_view kdfAlgorithm = "argon2id";
inline constexpr std::string_view cipherAlgorithm = "xchacha20-poly1305";
inline constexpr std::int64_t defaultMemKiB = 65536;

// Every file is sealed with these; a file may name other costs (within the
// key-derivation bounds of the vault core) and is opened with them.
inline constexpr std::int64_t sealIterations = 3;
inline constexpr std::int64_t sealParallelism = 1;

// "orrindel|v1": binds the ciphertext to this format and version.
ByteView associatedData();

}  // namespace orrindel::VaultFormat
