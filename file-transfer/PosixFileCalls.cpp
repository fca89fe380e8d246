/*
 * Binds each replaceable call to the real system call, so a default-constructed set works on the
 * disk.
 */
#include <file-transfer/PosixFileCalls.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {

PosixFileCalls::PosixFileCalls()
    : open([](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }),
      mkdir([](const char* path, mode_t mode) { return ::mkdir(path, mode); }),
      renameNoReplace([](const char* from, const char* to) {
          // The kernel checks and moves in one step, failing with EEXIST if the target exists.
          return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
      }),
      link([](const char* from, const char* to) { return ::link(from, to); })
{
}

}  // namespace orrindel
