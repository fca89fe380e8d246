/*
 * Builds the associated data once, in a static that the returned view points into.
 */
#include <vault-format/VaultFormat.hpp>

#include <string>

namespace orrindel::VaultFormat {

ByteView associatedData() {
    static const Bytes bytes = bytesOf(std::string(formatTag) + "|v" + std::to_string(version));
    return bytes;
}

}  // namespace orrindel::VaultFormat
