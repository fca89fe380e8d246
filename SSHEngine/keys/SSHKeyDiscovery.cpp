#include <SSHEngine/keys/SSHKeyDiscovery.hpp>

#include <SSHEngine/keys/GuardedBytes.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <SSHEngine/keys/Utf8.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <system_error>

namespace orrindel::SSHKeyDiscovery {

namespace {

constexpr std::array<std::string_view, 3> skippedNames = {"known_hosts", "config", "authorized_keys"};

bool isSkippedName(std::string_view name) {
    return name.starts_with('.') || name.ends_with(".pub") ||
           std::find(skippedNames.begin(), skippedNames.end(), name) != skippedNames.end();
}

// The whole file when it is a regular file (symbolic links followed) of at
// most maxKeyFileSize bytes. Opened without blocking so that a FIFO planted
// in the folder cannot stall the scan, and checked on the open descriptor so
// that what is checked is what is read.
std::optional<GuardedBytes> readKeyFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<GuardedBytes> contents;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uintmax_t>(status.st_size) <= maxKeyFileSize) {
        // One byte more than announced shows a file that grew while read.
        GuardedBytes buffer(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t filled = 0;
        ssize_t count = 0;
        while (filled < buffer.size() && (count = ::read(fd, buffer.data() + filled, buffer.size() - filled)) != 0) {
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            filled += static_cast<std::size_t>(count);
        }
        if (count >= 0 && filled < buffer.size()) {
            buffer.resize(filled);
            contents = std::move(buffer);
        }
    }
    ::close(fd);
    return contents;
}

std::optional<DiscoveredKey> discover(const std::filesystem::path& path, const std::string& name) {
    const auto contents = readKeyFile(path);
    if (!contents) {
        return std::nullopt;
    }
    const std::string_view text = textOf(*contents);
    if (!isValidUtf8(text) || text.find("PRIVATE KEY") == std::string_view::npos) {
        return std::nullopt;
    }
    try {
        const ParsedPrivateKey parsed = SSHPrivateKeyImporter::parseDetailed(text, std::nullopt);
        return DiscoveredKey{path, name, DiscoveredKey::Status::importable, parsed.openSSHPublicKey,
                             parsed.algorithm()};
    } catch (const PrivateKeyParseError& error) {
        using Kind = PrivateKeyParseError::Kind;
        if (error.kind() == Kind::passphraseRequired || error.kind() == Kind::encryptedKeyUnsupported) {
            return DiscoveredKey{path, name, DiscoveredKey::Status::encrypted, std::nullopt, std::nullopt};
        }
        return std::nullopt;
    }
}

}  // namespace

std::vector<DiscoveredKey> scan(const std::filesystem::path& directory) {
    std::vector<std::pair<std::string, std::filesystem::path>> entries;
    std::error_code error;
    std::filesystem::directory_iterator iterator(directory, error);
    for (const std::filesystem::directory_iterator end; !error && iterator != end; iterator.increment(error)) {
        entries.emplace_back(iterator->path().filename().string(), iterator->path());
    }
    if (error) {
        return {};
    }
    std::sort(entries.begin(), entries.end());

    std::vector<DiscoveredKey> keys;
    for (const auto& [name, path] : entries) {
        if (isSkippedName(name)) {
            continue;
        }
        if (auto key = discover(path, name)) {
            keys.push_back(std::move(*key));
        }
    }
    return keys;
}

}  // namespace orrindel::SSHKeyDiscovery
