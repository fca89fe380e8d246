// Any bytes given as a payload's plain JSON: the reader either refuses them
// with DecodingError or answers a payload that survives writing unchanged.
#include <vault-format/VaultPayload.hpp>

#include <VaultCore/DecodingError.hpp>

#include <cstdint>
#include <cstdlib>

using namespace orrindel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VaultPayload payload;
    try {
        payload = decodePayloadJson(ByteView(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    if (decodePayloadJson(bytesOf(encodePayloadJson(payload))) != payload) std::abort();
    return 0;
}
