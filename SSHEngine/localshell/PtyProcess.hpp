#pragma once

#include <SSHEngine/OwnedFd.hpp>

#include <sys/ioctl.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace orrindel {

struct PtyProcess {
    OwnedFd master;  // close-on-exec
    pid_t pid = -1;
};

// Runs `path` with exactly `argv` and `environment` on a new pseudo-terminal
// of `size`, in this process's working directory. The child starts with no
// blocked signals and default signal dispositions, and keeps no descriptor
// but its terminal. A program that cannot be executed ends the child with
// status 127. Throws std::system_error when no terminal or process can be
// created. The caller reaps the child.
PtyProcess spawnOnPty(const std::string& path, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, winsize size);

}  // namespace orrindel
