#include <app/connecting/JumpSpec.hpp>

#include <utility>

namespace orrindel {

JumpSpec::JumpSpec(ConnectionSpec spec, HostKeyVerifier verifier, std::shared_ptr<const JumpSpec> jump)
    : spec_(std::move(spec)), verifier_(std::move(verifier)), jump_(std::move(jump)) {}

JumpSpec::~JumpSpec() {
    std::shared_ptr<const JumpSpec> next = std::move(jump_);
    // A link that only we hold is unlinked before it goes, so its own
    // destructor finds nothing to release; a link held elsewhere stays whole.
    while (next && next.use_count() == 1) next = std::move(next->jump_);
}

}  // namespace orrindel
