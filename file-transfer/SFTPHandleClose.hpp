#pragma once

#include <SSHEngine/sftp/SFTPClient.hpp>
#include <VaultCore/Bytes.hpp>

#include <memory>

namespace orrindel {

// Sends CLOSE for a file handle from a task of its own on the client's
// strand and ignores how it ends; the caller goes on at once. The task is
// never cancelled. It lives with the connection's own work, never in the
// caller's queue, so it cannot outlast the connection's event loop there.
void closeSFTPHandleInBackground(std::shared_ptr<SFTPClient> sftp, Bytes handle);

}  // namespace orrindel
