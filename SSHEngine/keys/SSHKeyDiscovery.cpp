/*
 * Lists the private keys in one folder by trying to parse each candidate file without a
 * passphrase. The scan collects and sorts the directory entries, drops names that cannot be keys,
 * then hands each remaining path to discover, which reads, filters and parses it. How the parse
 * ends decides the outcome: a key makes the entry importable, a need for a passphrase makes it
 * encrypted, and other parse errors leave the file out.
 */
#include <SSHEngine/keys/SSHKeyDiscovery.hpp>

#include <SSHEngine/keys/GuardedBytes.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <SSHEngine/keys/Utf8.hpp>

#include <VaultCore/FileBytes.hpp>

#include <algorithm>
#include <array>
#include <system_error>

namespace orrindel::SSHKeyDiscovery {

namespace {

constexpr std::array<std::string_view, 3> skippedNames = {"known_hosts", "config", "authorized_keys"};

bool isSkippedName(std::string_view name) {
    return name.starts_with('.') || name.ends_with(".pub") ||
           std::find(skippedNames.begin(), skippedNames.end(), name) != skippedNames.end();
}

// A FIFO or a device planted in the folder must not stall the scan, nor a
// huge file fill memory: the capped reader refuses all of them.
std::optional<GuardedBytes> readKeyFile(const std::filesystem::path& path) {
    try {
        return readFileBytes<GuardedBytes>(path, maxKeyFileSize);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<DiscoveredKey> discover(const std::filesystem::path& path, const std::string& name) {
    const auto contents = readKeyFile(path);
    if (!contents) {
        return std::nullopt;
    }
    const std::string_view text = textOf(*contents);
    // A cheap filter ahead of the parser. The marker also matches other PEM private keys, so
    // passing it only means that the importer gets to decide.
    if (!isValidUtf8(text) || text.find("PRIVATE KEY") == std::string_view::npos) {
        return std::nullopt;
    }
    try {
        // With no passphrase an encrypted key fails before any key derivation runs, so a scan
        // never pays for bcrypt.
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
    // A failed open or increment sets error and ends the loop.
    for (const std::filesystem::directory_iterator end; !error && iterator != end; iterator.increment(error)) {
        entries.emplace_back(iterator->path().filename().string(), iterator->path());
    }
    if (error) {
        // A listing that fails halfway gives nothing, rather than a partial list that looks
        // complete.
        return {};
    }
    // Pairs compare by name first, which gives the byte order: "Z" sorts before "a".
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
