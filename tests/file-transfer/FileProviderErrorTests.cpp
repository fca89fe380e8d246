/*
 * Checks that errors built by FileProviderError's factories carry the right sentence, kind and,
 * for system failures, error code.
 */
#include <file-transfer/FileProviderError.hpp>

#include <gtest/gtest.h>

#include <cerrno>

namespace orrindel {
namespace {

TEST(FileProviderError, EachCaseDescribesItselfWithItsOwnSentence)
{
    EXPECT_STREQ(FileProviderError::outsideRoot().what(), "That location is outside the folder you granted access to.");
    EXPECT_EQ(FileProviderError::outsideRoot().kind(), FileProviderError::Kind::outsideRoot);
    EXPECT_STREQ(FileProviderError::notConnected().what(), "Not connected to the server.");
    EXPECT_EQ(FileProviderError::notConnected().kind(), FileProviderError::Kind::notConnected);
    // The text comes back unchanged, including the curly quotes, which take several bytes each.
    EXPECT_STREQ(FileProviderError::message("Disk “A” is full.").what(), "Disk “A” is full.");
    EXPECT_EQ(FileProviderError::message("x").kind(), FileProviderError::Kind::message);
}

TEST(FileProviderError, ASystemFailureKeepsItsCodeBesideItsText)
{
    const auto error = FileProviderError::fromErrno(ENOENT);
    // A system failure has no kind of its own: callers tell it from a plain message by its code.
    EXPECT_EQ(error.kind(), FileProviderError::Kind::message);
    // The comparison with std::errc is by meaning, so the error's category need not be the generic
    // one.
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_STREQ(error.what(), "No such file or directory");
}

}  // namespace
}  // namespace orrindel
