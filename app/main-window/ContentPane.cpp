/*
 * Hashes a pane by its kind and, for sftp and editor, its tab; the other kinds hold a null id, so
 * equal panes hash alike.
 */
#include <app/main-window/ContentPane.hpp>

namespace orrindel {

size_t qHash(const ContentPane& pane, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(pane.kind()));
    if (pane.hasTab()) seed = combine(seed, pane.tab());
    return seed;
}

}  // namespace orrindel
