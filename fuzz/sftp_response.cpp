// Any bytes as the body of one SFTP packet from a server: the decoder either
// refuses them as a bad message or answers a response whose size follows
// from the bytes it was given, never from the counts they claim.
#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPResponse.hpp>

#include <cstdint>
#include <cstdlib>
#include <variant>

using namespace orrindel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SFTPResponse response;
    try {
        response = SFTPResponse::decode(ByteView(data, size));
    } catch (const SFTPError& error) {
        if (error.status() != SFTPStatus::badMessage) std::abort();
        return 0;
    }
    if (const auto* name = std::get_if<SFTPResponse::Name>(&response.value)) {
        if (name->entries.capacity() * SFTPResponse::kMinNameEntrySize > size) std::abort();
    }
    if (const auto* version = std::get_if<SFTPResponse::Version>(&response.value)) {
        // Each pair is two counted strings.
        if (version->extensions.size() * 8 > size) std::abort();
    }
    return 0;
}
