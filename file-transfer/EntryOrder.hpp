#pragma once

#include <file-transfer/FileEntry.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

// The key by which listed names are ordered: the name fully lower-cased
// without regard to locale, then normalised to NFC, as UTF-8, so that a
// plain byte comparison of two keys compares code points and canonically
// equivalent names get equal keys. Every listing's order comes from here.
std::string nameSortKey(std::string_view name);

// Folders first, then ascending by nameSortKey. Entries with equal keys keep
// their listed order.
void sortEntries(std::vector<FileEntry>& entries);

}  // namespace orrindel
