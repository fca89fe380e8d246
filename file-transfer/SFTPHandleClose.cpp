#include <file-transfer/SFTPHandleClose.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace orrindel {
namespace {

asio::awaitable<void> closeQuietly(std::shared_ptr<SFTPClient> sftp, Bytes handle)
{
    try {
        co_await sftp->closeHandle(std::move(handle));
    } catch (...) {
        // The handle is gone either way: the server dropped it or the
        // channel has ended.
    }
}

}  // namespace

void closeSFTPHandleInBackground(std::shared_ptr<SFTPClient> sftp, Bytes handle)
{
    const asio::any_io_executor strand = sftp->strand();
    asio::co_spawn(strand, closeQuietly(std::move(sftp), std::move(handle)), asio::detached);
}

}  // namespace orrindel
