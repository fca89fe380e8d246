#pragma once

#include <file-transfer/FileEntry.hpp>

#include <QLocale>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orrindel {

// The column a file pane is sorted by.
enum class PaneSortKey { name, ext, size, modified };

inline constexpr std::array<PaneSortKey, 4> allPaneSortKeys{PaneSortKey::name, PaneSortKey::ext,
                                                            PaneSortKey::size, PaneSortKey::modified};

// What a listing is ordered by, made once per listing so that a change of
// sort column or direction compares numbers only. Parallel to the listing.
struct EntrySortKeys {
    // Each name's place in the locale's case-insensitive order; names that
    // compare equal share a place.
    std::vector<std::uint32_t> nameRank;
    // The same for the lower-cased extension: the empty text for a folder
    // and for a name without one, so those come first.
    std::vector<std::uint32_t> extRank;
};

// The keys of `entries` under `locale`'s collation, case ignored.
EntrySortKeys makeEntrySortKeys(const std::vector<FileEntry>& entries, const QLocale& locale);

// Whether the entry at position a sorts before the one at b in ascending
// order by `key`: names by the locale; extensions, then names; sizes as
// unsigned numbers; dates, an entry without one first.
bool sortsBefore(const std::vector<FileEntry>& entries, const EntrySortKeys& keys, std::size_t a, std::size_t b,
                 PaneSortKey key);

// The positions of the entries a pane shows, in the order shown: names
// starting with "." left out unless `showHidden`, folders before the rest,
// each part sorted stably by `key`. Descending is the exact reverse of the
// ascending order within each part.
std::vector<std::size_t> visibleOrder(const std::vector<FileEntry>& entries, const EntrySortKeys& keys,
                                      bool showHidden, PaneSortKey key, bool ascending);

}  // namespace orrindel
