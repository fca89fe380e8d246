/*
 * Checks which folder resolveSupportDirectory picks for a data location, a home folder and a user,
 * and what it leaves on disk. A usable data location wins; an empty, relative or blocked one leads
 * to the private folder in home. A fallback that cannot be this user's own folder, or a missing
 * home, ends in SupportDirectoryError. Each test works in a fresh temporary folder with an empty
 * home inside it.
 */
#include <app/platform/SupportDirectory.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps setuid,
// setgid and sticky besides the permissions, so a comparison with 0700 fails if one of those is
// set too.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class SupportDirectoryTest : public ::testing::Test {
protected:
    SupportDirectoryLookup lookup(const QString& dataLocation) const {
        return SupportDirectoryLookup{dataLocation, home, ::getuid()};
    }
    QString text(const fs::path& path) const { return QString::fromStdString(path.string()); }

    // The order of these three matters: each is initialised from the one before it.
    fixtures::TempDir temp{"orrindel-support-"};
    fs::path home = temp / "home";
    fs::path fallback = home / ".orrindel";

    void SetUp() override { fs::create_directory(home); }
};

TEST_F(SupportDirectoryTest, IsOrrindelInTheDataFolderWhichIsCreated) {
    const fs::path data = temp / "data" / "share";
    EXPECT_EQ(resolveSupportDirectory(lookup(text(data))), data / "Orrindel");
    EXPECT_TRUE(fs::is_directory(data));
    // The vault creates its own folder.
    EXPECT_FALSE(fs::exists(data / "Orrindel"));
    EXPECT_FALSE(fs::exists(fallback));
}

TEST_F(SupportDirectoryTest, FallsBackToAPrivateFolderInHome) {
    // A regular file as the parent makes it impossible to create file/share below it.
    std::ofstream(temp / "file") << "in the way";
    const std::vector<QString> unusable{QString(), QStringLiteral("relative/share"), text(temp / "file" / "share")};
    for (const QString& dataLocation : unusable) {
        SCOPED_TRACE(dataLocation.toStdString());
        // Without this, the later rounds would find the folder the first one made and prove
        // nothing about creating it.
        fs::remove_all(fallback);
        EXPECT_EQ(resolveSupportDirectory(lookup(dataLocation)), fallback);
        EXPECT_TRUE(fs::is_directory(fallback));
        EXPECT_EQ(modeOf(fallback), 0700u);
    }
}

TEST_F(SupportDirectoryTest, AnExistingFallbackIsMadePrivate) {
    // The mode of a new folder depends on the umask, so chmod then sets 0755 explicitly.
    fs::create_directory(fallback);
    ::chmod(fallback.c_str(), 0755);
    EXPECT_EQ(resolveSupportDirectory(lookup(QString())), fallback);
    EXPECT_EQ(modeOf(fallback), 0700u);
}

TEST_F(SupportDirectoryTest, RefusesAFallbackThatIsNotThisUsersFolder) {
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directory(elsewhere);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        uid_t asker;  // a folder of this user asked for by another is another user's folder
        const char* reason;
    };
    const std::vector<Case> cases{
        {"another user's folder", [&] { fs::create_directory(fallback); }, ::getuid() + 1, "belongs to another user"},
        {"a link", [&] { fs::create_directory_symlink(elsewhere, fallback); }, ::getuid(), "not a folder"},
        {"a file", [&] { std::ofstream(fallback) << "x"; }, ::getuid(), "not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself and not the folder it points to.
        fs::remove_all(fallback);
        c.arrange();
        SupportDirectoryLookup asked = lookup(QString());
        asked.user = c.asker;
        // EXPECT_THROW would not show the message, which must name both the reason and the folder.
        try {
            resolveSupportDirectory(asked);
            ADD_FAILURE() << "accepted";
        } catch (const SupportDirectoryError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(fallback.string()), std::string::npos) << error.what();
        }
    }
}

TEST_F(SupportDirectoryTest, RefusesWithoutAHomeFolder) {
    EXPECT_THROW(resolveSupportDirectory(SupportDirectoryLookup{QString(), fs::path(), ::getuid()}),
                 SupportDirectoryError);
}

}  // namespace
}  // namespace orrindel
