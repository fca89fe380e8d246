#pragma once

#include <stdexcept>

namespace orrindel {

// A stored text (file, column) that does not have the expected shape: a
// missing member, a wrong JSON type, an unknown enumeration text.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orrindel
