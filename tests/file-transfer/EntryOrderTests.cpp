#include <file-transfer/EntryOrder.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

FileEntry entry(const std::string& name, bool folder = false)
{
    FileEntry e;
    e.name = name;
    e.path = "/f/" + name;
    e.isDirectory = folder;
    return e;
}

std::vector<std::string> namesOf(const std::vector<FileEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

TEST(EntryOrder, FoldersFirstThenLowerCasedNamesByCodePoint)
{
    struct Case {
        const char* why;
        std::vector<FileEntry> listed;
        std::vector<std::string> sorted;
    };
    const std::vector<Case> cases = {
        {"case is ignored", {entry("B"), entry("a"), entry("c")}, {"a", "B", "c"}},
        {"folders first", {entry("a"), entry("z", true), entry("B", true)}, {"B", "z", "a"}},
        {"dot files are names like any other", {entry("a"), entry(".profile")}, {".profile", "a"}},
        {"code points, not a language's collation", {entry("\xC3\x84pfel"), entry("zeta")}, {"zeta", "\xC3\x84pfel"}},
        // U+FF21 sorts before U+1F600 by code point, after it by UTF-16 unit.
        {"code points, not UTF-16 units", {entry("\xF0\x9F\x98\x80"), entry("\xEF\xBC\xA1")},
         {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80"}},
        // Full lower-casing maps U+0130 to "i" + U+0307; the simple mapping
        // would give "ix", which sorts before "iy".
        {"full lower-casing", {entry("\xC4\xB0x"), entry("iy")}, {"iy", "\xC4\xB0x"}},
    };
    for (const auto& c : cases) {
        auto entries = c.listed;
        sortEntries(entries);
        EXPECT_EQ(namesOf(entries), c.sorted) << c.why;
    }
}

TEST(EntryOrder, CanonicallyEquivalentNamesShareAKey)
{
    const std::string composed = "caf\xC3\xA9";       // é as one code point
    const std::string decomposed = "cafe\xCC\x81";    // e + combining acute
    const std::string upperDecomposed = "CAFE\xCC\x81";
    EXPECT_EQ(nameSortKey(composed), nameSortKey(decomposed));
    EXPECT_EQ(nameSortKey(upperDecomposed), nameSortKey(composed));
    EXPECT_EQ(nameSortKey(composed), composed);
}

}  // namespace
}  // namespace orrindel
