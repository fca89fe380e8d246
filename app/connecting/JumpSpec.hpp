#pragma once

#include <SSHEngine/ConnectionSpec.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>

#include <memory>

namespace orrindel {

// One link of a chain of jump hosts: how to reach and log into one jump host,
// and the jump host in front of it. The head of a chain is the target's own
// jump host; the last link is the hop reached directly over TCP. Shared and
// immutable once made.
class JumpSpec {
public:
    JumpSpec(ConnectionSpec spec, HostKeyVerifier verifier, std::shared_ptr<const JumpSpec> jump = nullptr);
    JumpSpec(const JumpSpec&) = delete;
    JumpSpec& operator=(const JumpSpec&) = delete;
    // Walks the rest of the chain iteratively: a long chain is released
    // without one nested destructor call per link.
    ~JumpSpec();

    const ConnectionSpec& spec() const noexcept { return spec_; }
    const HostKeyVerifier& verifier() const noexcept { return verifier_; }
    // The next link towards the hop reached over TCP; none for that hop.
    const std::shared_ptr<const JumpSpec>& jump() const noexcept { return jump_; }

private:
    const ConnectionSpec spec_;
    const HostKeyVerifier verifier_;
    // Mutable only for the destructor, which unlinks the links it releases.
    mutable std::shared_ptr<const JumpSpec> jump_;
};

}  // namespace orrindel
