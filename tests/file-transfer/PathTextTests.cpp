/*
 * Checks the path text helpers against tables of inputs and expected results. EXPECT_EQ goes on
 * after a mismatch, so one run reports each failing row with its input. Across the tables, an
 * empty path counts as the root.
 */
#include <file-transfer/PathText.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(PathText, ParentAndLastComponentFollowThePathTable)
{
    struct Case {
        const char* path;
        const char* parent;
        const char* last;
    };
    // The root is its own parent, so a climb through parents must stop at "/" and not wait for an
    // empty text.
    const Case cases[] = {
        {"/", "/", ""},
        {"/a", "/", "a"},
        {"/a/b/", "/a", "b"},
        {"//a//b", "/a", "b"},
        {"a/b", "/a", "b"},
        {"", "/", ""},
        {"///", "/", ""},
        {"/a/b/c", "/a/b", "c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    }
}

TEST(PathText, JoinPutsExactlyOneSlashBetweenFolderAndName)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"/", "x", "/x"},
        {"/a", "x", "/a/x"},
        {"/a/", "x", "/a/x"},
        {"", "x", "/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(PathText, StandardizedPathResolvesDotsAndRepeatedSlashes)
{
    struct Case {
        const char* path;
        const char* standardized;
    };
    // A ".." removes the component before it, so "/d/x/../a.txt" loses "x"; at the root nothing is
    // left to remove.
    const Case cases[] = {
        {"/d/./a.txt", "/d/a.txt"}, {"//d//a.txt/", "/d/a.txt"}, {"/d/x/../a.txt", "/d/a.txt"},
        {"/../a", "/a"},            {"", "/"},                   {"d/a", "/d/a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(standardizedPath(c.path), c.standardized) << c.path;
}

TEST(PathText, ExtensionIsTheTextAfterTheLastInnerDot)
{
    struct Case {
        const char* name;
        const char* extension;
    };
    // The last dot counts only with text on both sides: "a.b." yields nothing, not "b", while in
    // "..x" the first dot is that text.
    const Case cases[] = {
        {"report.pdf", "pdf"}, {"archive.tar.gz", "gz"}, {"README", ""},   {".profile", ""},
        {"notes.", ""},        {"a.b.", ""},             {"..x", "x"},     {"Photo.JPG", "JPG"},
        {"", ""},              {".", ""},                {"été.txt", "txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathExtension(c.name), c.extension) << c.name;
}

}  // namespace
}  // namespace orrindel
