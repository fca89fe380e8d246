#include <app/platform/SingleInstance.hpp>

#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Two starts on one vault, each a real process, are tested by
// single-instance.sh; here, the lock against a holder that does not answer,
// where the socket lives, and listeners that must never be taken for the
// holder.
namespace orrindel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

fs::path pathOf(const QString& name) { return fs::path(QFile::encodeName(name).toStdString()); }

// Sets XDG_RUNTIME_DIR for one test and puts the old value back.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const std::optional<fs::path>& folder) {
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) old_ = value;
        if (folder) {
            ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    ~RuntimeFolder() {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    std::optional<std::string> old_;
};

// A listener that answers every connection as a holder would, at once and
// without reading; "@name" is an abstract name. Runs as user `uid` when given
// (only root can do that).
class Impostor {
public:
    explicit Impostor(const std::string& address, std::optional<uid_t> uid = std::nullopt)
        : process_(command(address, uid), capturedOutput()) {
        char ready = 0;
        if (::read(process_.stdoutPipe().get(), &ready, 1) != 1) throw std::runtime_error("the impostor did not listen");
    }

private:
    static fixtures::SpawnOptions capturedOutput() {
        fixtures::SpawnOptions options;
        options.captureStdout = true;
        return options;
    }

    static std::vector<std::string> command(const std::string& address, std::optional<uid_t> uid) {
        static constexpr const char* script =
            "import socket, sys\n"
            "a = sys.argv[1]\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.bind('\\0' + a[1:] if a.startswith('@') else a)\n"
            "s.listen(8)\n"
            "sys.stdout.write('+'); sys.stdout.flush()\n"
            "while True:\n"
            "    c, _ = s.accept()\n"
            "    c.sendall(b'raised\\n')\n"
            "    c.close()\n";
        std::vector<std::string> argv;
        if (uid) {
            const std::string id = std::to_string(*uid);
            argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        }
        // The system's own: one found in root's PATH may be out of the other user's reach.
        argv.insert(argv.end(), {uid ? "/usr/bin/python3" : "python3", "-c", script, address});
        return argv;
    }

    fixtures::ChildProcess process_;
};

// Holds the vault's lock the way a holder does, answering nobody.
class HeldLock {
public:
    explicit HeldLock(const fs::path& support) {
        fs::create_directories(support);
        fs::permissions(support, fs::perms::owner_all);
        fd_ = ::open((support / SingleInstance::lockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot hold the lock");
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    fixtures::TempDir temp{"orrindel-instance-"};
    fs::path support = temp / "Orrindel";
    fs::path runtime = temp / "run";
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
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const RuntimeFolder environment(runtime);
    fs::create_directory_symlink(support, temp / "link");
    EXPECT_EQ(SingleInstance::serverName(temp / "link"), SingleInstance::serverName(support));
    EXPECT_NE(SingleInstance::serverName(temp / "elsewhere"), SingleInstance::serverName(support));
}

TEST_F(SingleInstanceTest, TheSocketLivesOnlyInAFolderNoOtherUserCanEnter) {
    struct Case {
        const char* name;
        std::optional<fs::path> runtime;  // XDG_RUNTIME_DIR
        fs::perms runtimeMode;
        bool runtimeOfAnotherUser;
        fs::perms supportMode;
        std::optional<fs::path> folder;  // where the socket is; none: no socket
    };
    const fs::perms privateMode = fs::perms::owner_all;
    const fs::perms shared = privateMode | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
    const std::vector<Case> cases{
        {"a private runtime folder", runtime, privateMode, false, shared, runtime},
        {"a runtime folder others can read", runtime, shared, false, privateMode, support},
        {"a runtime folder of another user", runtime, privateMode, true, privateMode, support},
        {"a relative runtime folder", fs::path("run"), privateMode, false, privateMode, support},
        {"no runtime folder", std::nullopt, privateMode, false, privateMode, support},
        {"nothing private", runtime, shared, false, shared, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtimeOfAnotherUser && ::getuid() != 0) continue;  // only root can give a folder away
        fs::create_directories(runtime);
        fs::create_directories(support);
        fs::permissions(runtime, c.runtimeMode);
        fs::permissions(support, c.supportMode);
        ASSERT_EQ(::chown(runtime.c_str(), c.runtimeOfAnotherUser ? nobody : ::getuid(), static_cast<gid_t>(-1)), 0);
        const RuntimeFolder environment(c.runtime);

        const fs::path name = pathOf(SingleInstance::serverName(support));
        if (!c.folder) {
            EXPECT_TRUE(name.empty()) << name;
            continue;
        }
        EXPECT_EQ(name.parent_path(), *c.folder);
        SingleInstance instance(support);
        EXPECT_EQ(instance.start(), SingleInstance::Role::primary);
        EXPECT_TRUE(instance.failure().isEmpty()) << instance.failure().toStdString();
        EXPECT_TRUE(fs::is_socket(name)) << name;
    }
}

// The name every start used when the socket had no folder: any local user
// could take it first.
QString abstractName(const fs::path& support) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(fs::weakly_canonical(support).string()), QCryptographicHash::Sha256);
    return QStringLiteral("orrindel-") + QString::fromLatin1(digest.toHex().left(32));
}

TEST_F(SingleInstanceTest, ASocketNotMadeByTheHolderNeverTakesTheHandOver) {
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const RuntimeFolder environment(runtime);
    const HeldLock holder(support);

    // The old abstract name, taken by anyone.
    {
        const Impostor impostor('@' + abstractName(support).toStdString());
        SingleInstance start(support);
        EXPECT_EQ(start.start(500ms), SingleInstance::Role::handOverFailed);
    }
    if (::getuid() != 0) return;  // only root can run a listener as another user

    // Another user's listener moved to the socket's own path: the folder
    // would keep it out, so only root could; the peer's user still gives it away.
    const fixtures::TempDir theirs("orrindel-instance-other-");
    ASSERT_EQ(::chown(theirs.path().c_str(), nobody, nobody), 0);
    const Impostor impostor((theirs / "socket").string(), nobody);
    const fs::path ours = pathOf(SingleInstance::serverName(support));
    ASSERT_EQ(::rename((theirs / "socket").c_str(), ours.c_str()), 0);
    SingleInstance start(support);
    EXPECT_EQ(start.start(500ms), SingleInstance::Role::handOverFailed);
    EXPECT_TRUE(start.failure().contains(QStringLiteral("another user"))) << start.failure().toStdString();
}

TEST_F(SingleInstanceTest, AStartThatFindsAStrangeSocketAtItsPathStillTakesTheVault) {
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const RuntimeFolder environment(runtime);
    fs::create_directories(support);
    fs::permissions(support, fs::perms::owner_all);
    const fs::path ours = pathOf(SingleInstance::serverName(support));
    // A listener at the path, as a killed holder's socket file would be.
    const Impostor impostor(ours.string());
    SingleInstance start(support);
    EXPECT_EQ(start.start(500ms), SingleInstance::Role::primary);
    EXPECT_TRUE(start.failure().isEmpty()) << start.failure().toStdString();
    // The next start reaches this holder, not the old listener: the holder
    // answers only from this thread's event loop, which does not run here.
    SingleInstance next(support);
    EXPECT_EQ(next.start(300ms), SingleInstance::Role::handOverFailed);
}

}  // namespace
}  // namespace orrindel
