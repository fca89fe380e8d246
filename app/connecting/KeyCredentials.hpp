#pragma once

#include <SSHEngine/SSHAuth.hpp>
#include <vault-records/VaultRecords.hpp>

namespace orrindel {

// The credential a connection offers for a stored key: the key alone, or
// the key with its certificate when the record holds a non-blank one.
//
// Reads only the private key text, the stored passphrase (whatever the
// passphrase policy says) and the certificate; throws the importer's
// PrivateKeyParseError unchanged, the key's error first. An encrypted key
// costs a bcrypt derivation: run it off the GUI thread.
SSHAuth sshAuth(const KeyRecord& key);

}  // namespace orrindel
