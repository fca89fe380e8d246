/*
 * Silences libssh for the calling thread twice over: the level stops messages and the callback
 * discards the rest.
 */
#include <SSHEngine/LibsshLogging.hpp>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

namespace orrindel {
namespace {

void dropLogLine(int, const char*, const char*, void*) {}

}  // namespace

void silenceLibsshLogging() noexcept
{
    ssh_set_log_level(SSH_LOG_NOLOG);
    ssh_set_log_callback(dropLogLine);
}

}  // namespace orrindel
