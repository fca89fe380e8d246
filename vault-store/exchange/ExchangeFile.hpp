#pragma once

#include <vault-format/VaultEnvelope.hpp>
#include <vault-format/VaultPayload.hpp>

#include <VaultCore/Bytes.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The file side shared by exports and backups.
namespace orrindel::ExchangeFile {

// The decoded envelope of the file at path; throws std::system_error or
// VaultFormatCodec::CodecError::malformed().
VaultEnvelope readEnvelope(const std::filesystem::path& path);

// Seals payload under the NFC form of passphrase (fresh salt and nonce),
// encodes the envelope and replaces destination with it atomically, readable
// by its owner only. Throws the codec's errors or std::system_error; an
// existing destination then stays as it was and no partial file is left.
void writeSealed(const VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB, std::string exportedAt,
                 std::optional<std::string> device, std::optional<std::string> appVersion,
                 const std::filesystem::path& destination);

}  // namespace orrindel::ExchangeFile
