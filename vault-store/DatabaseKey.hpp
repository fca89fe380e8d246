#pragma once

#include <vault-store/DatabaseQueue.hpp>

#include <VaultCore/SecureBytes.hpp>

namespace orrindel {

// "PRAGMA key = 'x''<hex>'''": the key in SQLCipher's raw-key form, built in
// guarded memory and never written anywhere else.
SecureBytes rawKeyPragma(const SecureBytes& key);

// A configuration whose preparation step keys each new connection with key.
// The key text lives only until the connection has been prepared.
DatabaseConfiguration keyedConfiguration(const SecureBytes& key);

}  // namespace orrindel
