#pragma once

#include <SSHEngine/EventLoopGroup.hpp>

#include <string_view>

namespace orrindel::SSHEngine {

inline constexpr std::string_view version = "0.0.0-m0";

// The process-wide group of 2 loop threads every network connection runs on;
// made by makeSharedGroup on first use, exactly once even when several
// threads ask at once, and never shut down.
EventLoopGroup& sharedGroup();

EventLoopGroup* makeSharedGroup();

}  // namespace orrindel::SSHEngine
