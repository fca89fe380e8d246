/*
 * Turns a target and its chain of jump specs into nested SSH sessions, starting with the hop
 * farthest from the target so that each new session can take over the pointer to the one before
 * it.
 */
#include <app/connecting/SessionChain.hpp>

#include <SSHEngine/SSHEngine.hpp>

#include <vector>

namespace orrindel {

std::shared_ptr<SSHSession> makeSessionChain(const ConnectionSpec& spec, const HostKeyVerifier& verifier,
                                             const std::shared_ptr<const JumpSpec>& jump,
                                             std::function<void(const std::string&)> log, ChainLog who,
                                             std::chrono::steady_clock::duration connectLimit) {
    // From the far end, without recursion: a chain may be long.
    std::vector<const JumpSpec*> hops;
    for (const JumpSpec* link = jump.get(); link != nullptr; link = link->jump().get()) hops.push_back(link);
    std::shared_ptr<SSHSession> session;
    // With jump A whose own jump is B, this makes B, then A through B. A null jump leaves session
    // null, so the target gets none.
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        session = SSHSession::create((*hop)->spec(), (*hop)->verifier(), SSHEngine::sharedGroup(), std::move(session),
                                     who == ChainLog::everyHop ? log : nullptr, connectLimit);
    }
    return SSHSession::create(spec, verifier, SSHEngine::sharedGroup(), std::move(session), std::move(log),
                               connectLimit);
}

}  // namespace orrindel
