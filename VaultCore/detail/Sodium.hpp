#pragma once

namespace orrindel::detail {

// Initialises libsodium once per process, whichever thread comes first, and
// stops the program when the library cannot be initialised: nothing in the
// vault can work safely without it.
void ensureSodiumReady();

// Test seam: replaces sodium_init for the one-time initialisation. Must be
// called before anything in the process has used the library.
using SodiumInitFunction = int (*)();
void setSodiumInitForTesting(SodiumInitFunction init);

}  // namespace orrindel::detail
