#pragma once

namespace orrindel {

// libssh's log level and log callback belong to the calling thread: every
// thread that calls libssh sets them once, to no log and a callback that
// drops everything, so nothing reaches stderr.
void silenceLibsshLogging() noexcept;

}  // namespace orrindel
