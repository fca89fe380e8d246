/*
 * Moves vault payloads to and from sealed files: reading stops at the decoded, still sealed
 * envelope, while writing goes from payload to finished file in one call.
 */
#include <vault-store/exchange/ExchangeFile.hpp>

#include <vault-format/VaultFormatCodec.hpp>

#include <VaultCore/AtomicFile.hpp>
#include <VaultCore/FileBytes.hpp>
#include <VaultCore/PasswordForms.hpp>

#include <system_error>
#include <utility>

#include <limits.h>
#include <unistd.h>

namespace orrindel::ExchangeFile {

VaultEnvelope readEnvelope(const std::filesystem::path& path) {
    return VaultFormatCodec::decodeEnvelope(readFileBytes(path, maxFileBytes));
}

void writeSealed(const VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB, std::string exportedAt,
                 std::optional<std::string> device, std::optional<std::string> appVersion,
                 const std::filesystem::path& destination) {
    const SecureBytes sealing = PasswordForms::sealing(passphrase);
    const auto envelope = VaultFormatCodec::seal(payload, PasswordForms::text(sealing), memKiB, std::move(exportedAt), std::move(device),
                                                 std::move(appVersion));
    // Sealing and encoding finish before the destination is touched, so a codec error cannot
    // damage an existing file.
    writePrivateFileAtomically(destination, VaultFormatCodec::encodeEnvelope(envelope));
}

std::optional<std::string> deviceName() {
    // The zeroed extra byte is never offered to gethostname, so even a cut-off name stays
    // terminated.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

}  // namespace orrindel::ExchangeFile
