#pragma once

#include <VaultCore/Bytes.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orrindel {

// Standard alphabet ("+" and "/"), no line breaks; "=" fill unless padded is
// false.
std::string base64Encode(ByteView bytes, bool padded = true);

// Accepts only the canonical padded form: whitespace, missing or extra fill,
// other characters or non-zero trailing bits answer nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace orrindel
