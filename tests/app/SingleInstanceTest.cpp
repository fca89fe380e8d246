#include <app/platform/SingleInstance.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Two starts on one vault, each a real process, are tested by
// single-instance.sh; here, the lock against a holder that does not answer.
namespace orrindel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    fixtures::TempDir temp{"orrindel-instance-"};
    fs::path support = temp / "Orrindel";
};

TEST_F(SingleInstanceTest, TheFirstStartHoldsAPrivateLockInTheSupportFolder) {
    SingleInstance instance(support);
    EXPECT_EQ(instance.start(), SingleInstance::Role::primary);
    EXPECT_TRUE(instance.failure().isEmpty()) << instance.failure().toStdString();
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(support / SingleInstance::lockFileName), 0600u);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsNeverJoinedAndItsEndFreesTheVault) {
    fs::create_directories(support);
    // A holder that took the lock and answers nobody.
    const int held = ::open((support / SingleInstance::lockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    {
        SingleInstance second(support);
        EXPECT_EQ(second.start(300ms), SingleInstance::Role::handOverFailed);
        EXPECT_FALSE(second.failure().isEmpty());
    }
    // Its lock file stays; the lock went with it.
    ::close(held);
    SingleInstance next(support);
    EXPECT_EQ(next.start(300ms), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, TheHandOverIsNamedAfterTheFolderHoweverItIsReached) {
    fs::create_directories(support);
    fs::create_directory_symlink(support, temp / "link");
    EXPECT_EQ(SingleInstance::serverName(temp / "link"), SingleInstance::serverName(support));
    EXPECT_NE(SingleInstance::serverName(temp / "elsewhere"), SingleInstance::serverName(support));
}

}  // namespace
}  // namespace orrindel
