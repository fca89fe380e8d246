// Any bytes as the decoded body of a private-key file: reading the container
// and its private section either refuses them with PrivateKeyParseError or
// answers a key. Encrypted sections are opened with the passphrase "fuzz"
// when their KDF asks for few rounds (the seeds do), so that mutations of
// the ciphertext reach the decrypted section's reader.
#include <SSHEngine/keys/OpenSSHKeyContainer.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <SSHEngine/keys/SSHWire.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace orrindel;

namespace {

constexpr std::uint32_t kFastRounds = 4;

bool fewRounds(const OpenSSHKeyContainer& container)
{
    try {
        SSHWireReader options(container.kdfOptions);
        options.readString();
        return options.readUInt32() <= kFastRounds;
    } catch (const PrivateKeyParseError&) {
        return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const OpenSSHKeyContainer container = readOpenSSHContainer(ByteView(data, size));
        std::optional<std::string_view> passphrase;
        if (container.isEncrypted() && fewRounds(container)) passphrase = "fuzz";
        SSHPrivateKeyImporter::decodePrivateSection(container, passphrase);
    } catch (const PrivateKeyParseError&) {
    }
    return 0;
}
