#pragma once

#include <vault-format/VaultEnvelope.hpp>
#include <vault-format/VaultPayload.hpp>

#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The file side shared by exports and backups.
namespace orrindel::ExchangeFile {

// The largest exchange file read: a whole store with thousands of hosts and
// keys takes a few MiB; anything near this is no exchange file.
inline constexpr std::size_t maxFileBytes = std::size_t{256} * 1024 * 1024;

// The decoded envelope of the regular file at path, read only when it holds
// at most maxFileBytes; throws std::system_error (EINVAL for anything but a
// regular file, EFBIG for a larger one) or
// VaultFormatCodec::CodecError::malformed().
VaultEnvelope readEnvelope(const std::filesystem::path& path);

// Seals payload under the NFC form of passphrase (fresh salt and nonce),
// encodes the envelope and replaces destination with it atomically, readable
// by its owner only. Throws the codec's errors or std::system_error; an
// existing destination then stays as it was and no partial file is left.
void writeSealed(const VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB, std::string exportedAt,
                 std::optional<std::string> device, std::optional<std::string> appVersion,
                 const std::filesystem::path& destination);

// This computer's name as files record it where they were made (the host
// name); nothing when the system reports none.
std::optional<std::string> deviceName();

}  // namespace orrindel::ExchangeFile
