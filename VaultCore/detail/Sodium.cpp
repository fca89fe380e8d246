/*
 * The first ensureSodiumReady call runs the stored initialiser and keeps its outcome for the
 * process, so a replacement stored later has no effect.
 */
#include <VaultCore/detail/Sodium.hpp>

#include <VaultCore/Fatal.hpp>

#include <sodium.h>

#include <atomic>

namespace orrindel::detail {

namespace {

std::atomic<SodiumInitFunction> initFunction{&sodium_init};

bool initialise() {
    const int result = initFunction.load()();
    // sodium_init answers 1 when the library was already initialised, which is as good as 0.
    return result == 0 || result == 1;
}

}  // namespace

void ensureSodiumReady() {
    static const bool ready = initialise();
    if (!ready) {
        fatalError("sodium_init failed");
    }
}

void setSodiumInitForTesting(SodiumInitFunction init) { initFunction.store(init); }

}  // namespace orrindel::detail
