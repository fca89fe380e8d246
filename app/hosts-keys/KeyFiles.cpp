#include <app/hosts-keys/KeyFiles.hpp>

#include <SSHEngine/keys/GuardedBytes.hpp>
#include <SSHEngine/keys/SSHKeyDiscovery.hpp>
#include <SSHEngine/keys/Utf8.hpp>
#include <VaultCore/FileBytes.hpp>

#include <system_error>

namespace orrindel {

KeySheetServices KeySheetServices::resolved() const {
    KeySheetServices services = *this;
    if (!services.picker) services.picker = std::make_shared<DialogKeyFilePicker>();
    if (!services.queue) services.queue = std::make_shared<DetachedBackgroundQueue>();
    return services;
}

std::optional<QString> readKeyFileText(const std::filesystem::path& path) {
    GuardedBytes bytes;
    try {
        bytes = readFileBytes<GuardedBytes>(path, SSHKeyDiscovery::maxKeyFileSize);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    const std::string_view text = textOf(bytes);
    if (!isValidUtf8(text)) return std::nullopt;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace orrindel
