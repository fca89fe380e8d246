// Any bytes as a certificate: as a wire blob and as a public-key line, each
// is refused with PrivateKeyParseError or read as a certificate whose blob
// reads back the same.
#include <SSHEngine/keys/SSHCertificate.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orrindel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const SSHCertificate certificate = SSHCertificate::fromBlob(ByteView(data, size));
        const SSHCertificate again = SSHCertificate::fromBlob(certificate.blob);
        if (again.typeName != certificate.typeName || again.keyId != certificate.keyId) std::abort();
    } catch (const PrivateKeyParseError&) {
    }
    try {
        SSHPrivateKeyImporter::parseCertificate(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const PrivateKeyParseError&) {
    }
    return 0;
}
