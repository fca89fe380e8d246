#include <file-transfer/DiskIo.hpp>

namespace orrindel {

namespace {
// Enough for a transfer's reader and writer plus a pane or two listing at
// the same time; the calls are short.
constexpr std::size_t diskIoThreads = 4;
}  // namespace

asio::thread_pool& diskIoPool()
{
    // Never destroyed: work posted at exit (a handle's close) must still find it.
    static auto* pool = new asio::thread_pool(diskIoThreads);
    return *pool;
}

}  // namespace orrindel
