#pragma once

#include <sys/types.h>

#include <functional>

namespace orrindel {

// The system calls of the local provider whose failures a test must be able
// to provoke (the test suite runs as root, which no file mode refuses). Each
// behaves like the call it names: -1 with errno set on failure. The defaults
// are the real calls.
struct PosixFileCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<int(const char* path, mode_t mode)> mkdir;
    // renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE)
    std::function<int(const char* from, const char* to)> renameNoReplace;
    std::function<int(const char* from, const char* to)> link;

    PosixFileCalls();
};

}  // namespace orrindel
