#include <vault-store/exchange/ExchangeFile.hpp>

#include <vault-format/VaultFormatCodec.hpp>

#include <VaultCore/AtomicFile.hpp>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace orrindel::ExchangeFile {

Bytes readBytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    Bytes bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "read " + path.string());
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

VaultEnvelope readEnvelope(const std::filesystem::path& path) {
    return VaultFormatCodec::decodeEnvelope(readBytes(path));
}

void writeSealed(const VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB, std::string exportedAt,
                 std::optional<std::string> device, std::optional<std::string> appVersion,
                 const std::filesystem::path& destination) {
    const auto envelope = VaultFormatCodec::seal(payload, passphrase, memKiB, std::move(exportedAt), std::move(device),
                                                 std::move(appVersion));
    writePrivateFileAtomically(destination, VaultFormatCodec::encodeEnvelope(envelope));
}

}  // namespace orrindel::ExchangeFile
