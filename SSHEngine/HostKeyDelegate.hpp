#pragma once

#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/OneShot.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/any_io_executor.hpp>

#include <libssh/libssh.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace orrindel {

// A server's host key as the verifier sees it: the algorithm name its
// OpenSSH public-key line starts with, and its wire blob.
struct PresentedHostKey {
    std::string keyType;
    Bytes blob;

    static PresentedHostKey of(ssh_key key);
};

// Decides whether a server's host key is trusted, once the key exchange is
// done and before any authentication byte is sent. The verification runs in
// a task of its own that nothing cancels: a trust question may wait for the
// user far beyond the connect's time limit, and an answer given after the
// connection gave up is still stored.
class HostKeyDelegate {
public:
    using Log = std::function<void(const std::string&)>;
    // Empty when the key is trusted; otherwise SSHEngineError::hostKeyRejected
    // or the known-host store's error.
    using Outcome = std::exception_ptr;

    HostKeyDelegate(HostKeyVerifier verifier, std::string hostname, std::int64_t port,
                    std::function<void()> onVerifying, Log log);

    // Logs the key, calls onVerifying, then starts the verification on
    // `executor` and returns at once; the receiver gets its outcome.
    OneShotReceiver<Outcome> checkHostKey(const PresentedHostKey& key, asio::any_io_executor executor) const;

private:
    HostKeyVerifier verifier_;
    std::string hostname_;
    std::int64_t port_;
    std::function<void()> onVerifying_;
    Log log_;
};

}  // namespace orrindel
