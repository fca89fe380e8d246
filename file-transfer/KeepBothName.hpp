#pragma once

#include <string>
#include <string_view>

namespace orrindel {

// The path beside `path` that keeps both files: its name with " (number)"
// before the extension, in the same folder ("/home/u/report.pdf", 1 gives
// "/home/u/report (1).pdf"; "archive.tar.gz" gives "archive.tar (1).gz").
// The extension is pathExtension's; a name without one (".profile",
// "notes.") is numbered at its end.
std::string keepBothName(std::string_view path, unsigned number = 1);

}  // namespace orrindel
