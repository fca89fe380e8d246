#include <VaultCore/AtomicFile.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orrindel-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string contentsOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t entryCount() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); }

    fs::path folder;
};

TEST_F(AtomicFileTest, WritesAPrivateFileAndReplacesAnOldOne) {
    const fs::path path = folder / "keyslot.json";
    {
        std::ofstream old(path);
        old << "old contents that are longer";
    }
    ::chmod(path.c_str(), 0644);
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
    EXPECT_EQ(entryCount(), 1u);
    EXPECT_TRUE(fs::is_directory(blocked));

    EXPECT_THROW(writePrivateFileAtomically(folder / "missing" / "file", bytesOf("data")), std::system_error);
}

}  // namespace
}  // namespace orrindel
