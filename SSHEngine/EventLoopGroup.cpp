#include <SSHEngine/EventLoopGroup.hpp>

#include <SSHEngine/LibsshLogging.hpp>

#include <openssl/crypto.h>

namespace orrindel {

EventLoopGroup::EventLoopGroup(std::size_t threadCount)
    : context_(static_cast<int>(threadCount)), work_(asio::make_work_guard(context_))
{
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

EventLoopGroup::~EventLoopGroup()
{
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void EventLoopGroup::run()
{
    silenceLibsshLogging();
    // A handler that throws is a bug elsewhere; it must not take a loop
    // thread of the whole engine with it.
    for (;;) {
        try {
            context_.run();
            break;
        } catch (...) {
        }
    }
    // libssh's key exchange and ciphers leave OpenSSL state on this thread:
    // released while the library is certainly alive, before the thread ends.
    OPENSSL_thread_stop();
}

}  // namespace orrindel
