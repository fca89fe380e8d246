#pragma once

#include <VaultCore/Bytes.hpp>

#include <libssh/libssh.h>

#include <string>

namespace orrindel {

// The public half of a libssh key (a certificate for a certified key) in
// SSH wire form; empty when libssh cannot export it.
Bytes publicKeyBlob(ssh_key key);

// The algorithm name a wire blob starts with ("ssh-ed25519", …); empty when
// the blob has no complete first string.
std::string publicKeyBlobType(ByteView blob);

}  // namespace orrindel
