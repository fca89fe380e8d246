// Any bytes given as an exchange file: decodeEnvelope either refuses them as
// malformed or answers an envelope that survives encoding unchanged. Opening
// is left out on purpose: it derives a key, which is slow by design.
#include <vault-format/VaultFormatCodec.hpp>

#include <cstdint>
#include <cstdlib>

using namespace orrindel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VaultEnvelope envelope;
    try {
        envelope = VaultFormatCodec::decodeEnvelope(ByteView(data, size));
    } catch (const VaultFormatCodec::CodecError& error) {
        if (error != VaultFormatCodec::CodecError::malformed()) std::abort();
        return 0;
    }
    if (VaultFormatCodec::decodeEnvelope(VaultFormatCodec::encodeEnvelope(envelope)) != envelope) std::abort();
    return 0;
}
