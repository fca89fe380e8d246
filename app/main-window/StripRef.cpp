/*
 * Hashes the kind, then the pane or tab, the same fields equality compares, so lookups agree with
 * it.
 */
#include <app/main-window/StripRef.hpp>

namespace orrindel {

size_t qHash(const StripRef& ref, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(ref.kind()));
    return ref.kind() == StripRef::Kind::manager ? combine(seed, qHash(ref.pane())) : combine(seed, ref.tab());
}

}  // namespace orrindel
