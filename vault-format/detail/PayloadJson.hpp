#pragma once

#include <vault-format/VaultPayload.hpp>
#include <vault-format/detail/SecretJson.hpp>

namespace orrindel::detail {

// As encodePayloadJson, into memory that is wiped when released.
SecretString writePayloadJson(const VaultPayload& payload);

}  // namespace orrindel::detail
