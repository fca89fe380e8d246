#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orrindel {

// How a wrapping key is derived from a password. Byte strings are kept as
// their standard padded Base64 text, exactly as stored.
struct KdfParams {
    std::string algo;
    std::int64_t memKiB = 0;
    std::int64_t iterations = 0;
    std::int64_t parallelism = 0;
    std::string salt;

    bool operator==(const KdfParams&) const = default;
};

// How the master key (or an exchange payload) is sealed.
struct WrapParams {
    std::string algo;
    std::string nonce;

    bool operator==(const WrapParams&) const = default;
};

// "keyslot.json": the only place the master key exists at rest.
struct KeyslotFile {
    std::int64_t version = 0;
    KdfParams kdf;
    WrapParams wrap;
    std::string wrappedMasterKey;
    std::string createdAt;

    bool operator==(const KeyslotFile&) const = default;
};

// JSON members are named as the fields above. Reading requires every member
// with its JSON type (integers for the integer members, strings for the rest)
// and ignores unknown members; any violation throws DecodingError.
void to_json(nlohmann::json& json, const KdfParams& params);
void from_json(const nlohmann::json& json, KdfParams& params);
void to_json(nlohmann::json& json, const WrapParams& params);
void from_json(const nlohmann::json& json, WrapParams& params);
void to_json(nlohmann::json& json, const KeyslotFile& file);
void from_json(const nlohmann::json& json, KeyslotFile& file);

// Pretty-printed, members sorted by name, one member a line.
std::string encodeKeyslotJson(const KeyslotFile& file);
// Throws DecodingError for text that is not a complete keyslot object.
KeyslotFile decodeKeyslotJson(std::string_view text);

// Writes the file atomically, readable by its owner only; throws
// std::system_error.
void writeKeyslotFile(const std::filesystem::path& path, const KeyslotFile& file);
// Throws std::system_error when the file cannot be read, DecodingError when
// its contents are no keyslot.
KeyslotFile readKeyslotFile(const std::filesystem::path& path);

}  // namespace orrindel
