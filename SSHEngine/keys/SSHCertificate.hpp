#pragma once

#include <VaultCore/Bytes.hpp>

#include <string>

namespace orrindel {

// An OpenSSH certificate for an Ed25519 or ECDSA key, as read from its
// public-key line.
struct SSHCertificate {
    std::string typeName;  // e.g. "ssh-ed25519-cert-v01@openssh.com"
    std::string keyId;
    Bytes blob;            // the certificate in SSH wire form

    // Reads and checks the whole blob. Throws
    // PrivateKeyParseError::malformed("not an OpenSSH certificate") for any
    // other type, a truncated blob or a curve that does not match the type.
    static SSHCertificate fromBlob(ByteView blob);
};

}  // namespace orrindel
