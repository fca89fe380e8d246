#pragma once

#include <app/connecting/JumpSpec.hpp>

#include <SSHEngine/ConnectionSpec.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/SSHSession.hpp>

#include <chrono>

#include <functional>
#include <memory>
#include <string>

namespace orrindel {

// Who hears a chain's progress lines: only its outermost session (the
// connection test, the file panes) or every hop (a terminal tab).
enum class ChainLog { outermost, everyHop };

// One session per hop on the engine's shared group, the hop farthest from
// the target made first and each handed to the next as its jump session;
// returns the outermost one, the session to `spec`. `log`, when given, gets
// progress lines as `who` says; `connectLimit` bounds each connect (tests
// pass a shorter one). Connects nothing. Any thread.
std::shared_ptr<SSHSession> makeSessionChain(const ConnectionSpec& spec, const HostKeyVerifier& verifier,
                                             const std::shared_ptr<const JumpSpec>& jump,
                                             std::function<void(const std::string&)> log = {},
                                             ChainLog who = ChainLog::outermost,
                                             std::chrono::steady_clock::duration connectLimit = SSHSession::kConnectLimit);

}  // namespace orrindel
