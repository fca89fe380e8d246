#pragma once

#include <VaultCore/Bytes.hpp>

#include <string>

namespace orrindel::HostKeyFingerprint {

// "SHA256:" and the unpadded standard Base64 of the SHA-256 digest of a
// public key's wire blob: always 50 characters. Any input, even empty.
std::string sha256(ByteView publicKeyBlob);

}  // namespace orrindel::HostKeyFingerprint
