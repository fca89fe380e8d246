/*
 * Checks where a number is put into a file name so that a copy can sit beside the original.
 */
#include <file-transfer/KeepBothName.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(KeepBothName, NumbersTheNameBeforeItsLastExtension)
{
    struct Case {
        const char* path;
        unsigned number;
        const char* expected;
    };
    // Only the last extension counts. A dot that starts the name begins no extension, and a dot at
    // the end has none after it, so there the number goes last.
    const Case cases[] = {
        {"/home/u/report.pdf", 1, "/home/u/report (1).pdf"},
        {"/home/u/archive.tar.gz", 1, "/home/u/archive.tar (1).gz"},
        {"/home/u/README", 1, "/home/u/README (1)"},
        {"/notes.txt", 1, "/notes (1).txt"},
        {"/home/u/report.pdf", 12, "/home/u/report (12).pdf"},
        {"/home/u/.profile", 1, "/home/u/.profile (1)"},
        {"/home/u/notes.", 1, "/home/u/notes. (1)"},
        {"/home/u/a.b.", 1, "/home/u/a.b. (1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepBothName(c.path, c.number), c.expected) << c.path;
}

}  // namespace
}  // namespace orrindel
