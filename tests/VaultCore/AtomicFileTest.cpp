/*
 * Tests writing a private file by way of a temporary one, and clearing away the temporary files of
 * writes that were cut off. Each test works in a fresh folder of its own, so counting the entries
 * shows whether a temporary was left behind. The last test makes a real leftover by having a child
 * process killed during its write, then surrounds it with similar names that the cleanup must
 * keep.
 */
#include <VaultCore/AtomicFile.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <csignal>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orrindel {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which then
        // holds the folder's path.
        std::string pattern = (fs::temp_directory_path() / "orrindel-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string contentsOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts hidden entries too, which matters because the temporary names start with a dot.
    std::size_t entryCount() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); }

    fs::path folder;
};

TEST_F(AtomicFileTest, WritesAPrivateFileAndReplacesAnOldOne) {
    const fs::path path = folder / "keyslot.json";
    {
        std::ofstream old(path);
        // Longer than the new contents, so an overwrite in place without truncation would leave a
        // visible tail.
        old << "old contents that are longer";
    }
    ::chmod(path.c_str(), 0644);
    // With an empty mask, the mode 0600 checked below must come from the function itself and not
    // from the process's settings.
    const mode_t previous = ::umask(0);
    writePrivateFileAtomically(path, bytesOf("new"));
    ::umask(previous);

    EXPECT_EQ(contentsOf(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entryCount(), 1u);  // no temporary left behind
}

TEST_F(AtomicFileTest, FailureThrowsAndLeavesNoTemporaryFile) {
    // A folder in the way makes the final rename fail after the temporary
    // file was written.
    const fs::path blocked = folder / "keyslot.json";
    fs::create_directory(blocked);
    EXPECT_THROW(writePrivateFileAtomically(blocked, bytesOf("data")), std::system_error);
    // The one entry is the blocking folder itself.
    EXPECT_EQ(entryCount(), 1u);
    EXPECT_TRUE(fs::is_directory(blocked));

    EXPECT_THROW(writePrivateFileAtomically(folder / "missing" / "file", bytesOf("data")), std::system_error);
}

TEST_F(AtomicFileTest, WhatAKilledWriteLeftIsRemovedAndNothingElse) {
    // A child process is killed in the middle of its write by the signal of
    // the file-size limit, as a kill would end it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ dumps core, which is not wanted here.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The file may grow to 4096 bytes; writing on towards 65536 raises the signal with the
        // temporary partly written.
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Should the write return or throw, the child leaves through _exit and never runs the
        // parent's teardown. The parent then sees a normal exit and fails the test.
        try {
            writePrivateFileAtomically(folder / "keyslot.json", Bytes(65536, 'x'));
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(entryCount(), 1u);
    const fs::path leftover = fs::directory_iterator(folder)->path();
    EXPECT_EQ(leftover.filename().string().rfind(".keyslot.json.", 0), 0u) << leftover;

    // Each name misses in one way: it is the target itself, lacks the leading dot, has five
    // characters at the end, has a '-' among them, belongs to a name the predicate rejects, or has
    // no ending.
    const std::vector<std::string> kept{
        "keyslot.json",          "keyslot.json.Ab12Cd",  ".keyslot.json.Ab12C", ".keyslot.json.Ab-2Cd",
        ".other.json.Ab12Cd",    ".keyslot.json",
    };
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    // These two names fit the pattern, but a folder and a symbolic link are not regular files and
    // must stay.
    fs::create_directory(folder / ".keyslot.json.Fo1der");
    fs::create_symlink(folder / "keyslot.json", folder / ".keyslot.json.L1nked");

    removeUnfinishedWrites(folder, [](std::string_view name) { return name == "keyslot.json"; });
    EXPECT_FALSE(fs::exists(leftover));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / ".keyslot.json.Fo1der"));
    EXPECT_TRUE(fs::is_symlink(folder / ".keyslot.json.L1nked"));

    // A folder that does not exist must be accepted without an exception.
    removeUnfinishedWrites(folder / "missing", [](std::string_view) { return true; });
}

}  // namespace
}  // namespace orrindel
