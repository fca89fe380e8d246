#pragma once

#include <string_view>

namespace orrindel {

// Stops the program after an internal impossibility. The message goes to
// stderr unchanged so it can be recognised in crash reports and death tests.
[[noreturn]] void fatalError(std::string_view message);

}  // namespace orrindel
