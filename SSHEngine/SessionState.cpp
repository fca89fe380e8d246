/*
 * Builds the closed state, the only kind that can carry a reason.
 */
#include <SSHEngine/SessionState.hpp>

namespace orrindel {

SessionState SessionState::closed(std::optional<std::string> reason)
{
    return SessionState(Kind::closed, std::move(reason));
}

}  // namespace orrindel
