#include <SSHEngine/SSHEngine.hpp>

namespace orrindel::SSHEngine {

EventLoopGroup* makeSharedGroup()
{
    return new EventLoopGroup(2);
}

EventLoopGroup& sharedGroup()
{
    // Never destroyed: connections may still run while static objects are
    // torn down at exit, and joining loop threads then could hang.
    static EventLoopGroup* const group = makeSharedGroup();
    return *group;
}

}  // namespace orrindel::SSHEngine
