#include <vault-store/exchange/ExchangeFile.hpp>

#include <vault-format/VaultFormatCodec.hpp>

#include <VaultCore/AtomicFile.hpp>
#include <VaultCore/FileBytes.hpp>
#include <VaultCore/PasswordForms.hpp>

#include <system_error>
#include <utility>

namespace orrindel::ExchangeFile {

VaultEnvelope readEnvelope(const std::filesystem::path& path) {
    return VaultFormatCodec::decodeEnvelope(readFileBytes(path));
}

void writeSealed(const VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB, std::string exportedAt,
                 std::optional<std::string> device, std::optional<std::string> appVersion,
                 const std::filesystem::path& destination) {
    const SecureBytes sealing = PasswordForms::sealing(passphrase);
    const auto envelope = VaultFormatCodec::seal(payload, PasswordForms::text(sealing), memKiB, std::move(exportedAt), std::move(device),
                                                 std::move(appVersion));
    writePrivateFileAtomically(destination, VaultFormatCodec::encodeEnvelope(envelope));
}

}  // namespace orrindel::ExchangeFile
