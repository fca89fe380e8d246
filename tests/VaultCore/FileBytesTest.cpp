/*
 * Runs the file reader against real files in a temporary folder that each test creates and
 * removes. The capped form goes through a table of file kinds, where a row holds either the
 * expected bytes or the expected error. The form without a cap is then checked on a large file and
 * on a /proc file.
 */
#include <VaultCore/FileBytes.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>

namespace orrindel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t cap = 1024;

class FileBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string, and it holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "orrindel-filebytes-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& contents) {
        const fs::path path = folder / name;
        // The stream is a temporary that closes at the end of this statement, so the contents are
        // on file before the path is returned.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    fs::path folder;
};

// What the capped reader gives for each kind of file: the bytes, or the
// error it refuses the file with. None of these may block.
TEST_F(FileBytesTest, TheCappedFormReadsOnlyRegularFilesUpToTheCap) {
    struct Case {
        const char* name;
        fs::path path;
        std::optional<std::string> contents;
        std::errc error{};
    };
    const std::string atCap(cap, 'k');
    static constexpr char raw[] = "-----BEGIN\r\n\xFF\0 end";
    // The explicit length keeps the embedded zero byte, where a string built from the pointer
    // alone would end. The minus 1 drops the literal's own terminator.
    const std::string binary(raw, sizeof raw - 1);
    const fs::path fifo = folder / "fifo";
    // A plain blocking open of a FIFO waits for a writer, so a reader that did that would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(write("target", "linked\n"), folder / "link");
    fs::create_directory(folder / "sub");

    const Case cases[] = {
        {"a small file, bytes as they are", write("small", binary), binary},
        {"an empty file", write("empty", ""), ""},
        {"a file of exactly the cap", write("at-cap", atCap), atCap},
        {"a file one byte over", write("over", atCap + "x"), std::nullopt, std::errc::file_too_large},
        {"a symbolic link to a file", folder / "link", "linked\n"},
        {"a FIFO without a writer", fifo, std::nullopt, std::errc::invalid_argument},
        {"a character device that never ends", "/dev/zero", std::nullopt, std::errc::invalid_argument},
        {"a folder", folder / "sub", std::nullopt, std::errc::is_a_directory},
        {"nothing", folder / "missing", std::nullopt, std::errc::no_such_file_or_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.contents) {
            const Bytes bytes = readFileBytes(c.path, cap);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *c.contents);
            continue;
        }
        try {
            (void)readFileBytes(c.path, cap);
            ADD_FAILURE() << "read";
        } catch (const std::system_error& error) {
            // Error codes are equal only if number and category both match, so the reader has to
            // throw with the generic category.
            EXPECT_EQ(error.code(), std::make_error_code(c.error)) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.path.string()), std::string::npos) << error.what();
        }
    }
}

TEST_F(FileBytesTest, TheWholeFileFormReadsLargeFilesAndPipes) {
    // 196625 bytes: well above the cap, and not a multiple of 64 KiB.
    const std::string large(3 * 65536 + 17, 'z');
    const Bytes bytes = readFileBytes(write("large", large));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), large);

    // /proc files announce no size; their contents still come whole.
    const Bytes status = readFileBytes("/proc/self/status");
    EXPECT_NE(std::string(status.begin(), status.end()).find("Pid:"), std::string::npos);
    EXPECT_THROW(readFileBytes(folder / "missing"), std::system_error);
}

}  // namespace
}  // namespace orrindel
