// Any text as a private-key file: inspecting and importing it either refuse
// it with PrivateKeyParseError or answer a key; nothing else is thrown.
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orrindel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        SSHPrivateKeyImporter::inspect(text);
    } catch (const PrivateKeyParseError&) {
    }
    try {
        // Without a passphrase an encrypted key stops before its KDF, which
        // is slow by design.
        SSHPrivateKeyImporter::parseDetailed(text, std::nullopt);
    } catch (const PrivateKeyParseError&) {
    }
    return 0;
}
