#pragma once

#include <SSHEngine/sftp/SFTPClient.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/any_io_executor.hpp>

#include <memory>

namespace orrindel {

// Sends CLOSE for a file handle from a task of its own and ignores how it
// ends; the caller goes on at once. The task is never cancelled.
void closeSFTPHandleInBackground(const asio::any_io_executor& executor, std::shared_ptr<SFTPClient> sftp, Bytes handle);

}  // namespace orrindel
