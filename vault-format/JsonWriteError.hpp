#pragma once

#include <stdexcept>

namespace orrindel {

// A value that JSON cannot carry: a settings double that is not finite, or
// text that is not valid UTF-8.
class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orrindel
