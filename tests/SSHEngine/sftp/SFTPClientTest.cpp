// The client against OpenSSH's sftp-server speaking SFTP on its stdin and
// stdout: every operation as a real server answers it.
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <tests/SSHEngine/sftp/SFTPPipeTransport.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using testing::failureOf;

namespace fs = std::filesystem;

// Mode bits as stat reports them, in octal: the mask selects the file type, and the two values
// below it mark a regular file and a folder. A regular file with mode 0640 therefore reads
// 0100640.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kRegular = 0100000;
constexpr std::uint32_t kFolder = 0040000;

// Replaces what the file held before; opening an `ofstream` like this truncates it. Binary mode
// keeps the bytes as they are.
void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stream buffer iterators read raw characters, so white space and zero bytes are kept. A file that
// cannot be opened reads as empty.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Free space as an ordinary user sees it: `f_bavail` counts blocks of `f_frsize` bytes and leaves
// out those reserved for root. The first factor is widened so that the product is computed in 64
// bits.
std::uint64_t availableBytes(const fs::path& path)
{
    struct statvfs info {};
    EXPECT_EQ(::statvfs(path.c_str(), &info), 0);
    return std::uint64_t{info.f_frsize} * info.f_bavail;
}

// Runs a real sftp-server on a fresh temporary folder for each test and connects a client to it.
// Tests change the folder directly and look through the client, or the other way round, so the
// client's view is checked against the disk.
class SFTPClientTest : public ::testing::Test {
protected:
    void SetUp() override { peer_ = testing::startPipePeer(strand_, testing::sftpServerCommand(root_.path())); }
    void TearDown() override { peer_.transport->requestClose(); }

    SFTPClient& client() { return *peer_.client; }
    std::string path(const std::string& name) const { return (root_.path() / name).string(); }

    // Awaited from a strand of its own, as callers other than the pipe do.
    template <class T>
    T run(asio::awaitable<T> work)
    {
        return testing::runOn(caller_, std::move(work));
    }

    // The order of these members matters at the end: they are destroyed in reverse, so the peer
    // goes first, then the folder, then the strands and last the group they run on.
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    SSHStrand caller_ = testing::newStrand(group_);
    fixtures::TempDir root_;
    testing::SFTPPipePeer peer_;
};

TEST_F(SFTPClientTest, RealpathAndStatDescribeFileFolderAndSymlink)
{
    // The temporary folder's path may itself contain symlinks, which the server resolves, so the
    // expected path is resolved as well.
    EXPECT_EQ(run(client().realpath(".")), fs::canonical(root_.path()).string());

    writeFile(root_ / "f", Bytes(1234, 7));
    // Set explicitly, because the mode of a new file depends on the umask of whoever runs the
    // tests.
    fs::permissions(root_ / "f", fs::perms(0640));
    // Access time first, modification time second. They differ so that a client reading the wrong
    // one of the two would fail the comparison below.
    const timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("f").c_str(), times, 0), 0);
    fs::create_directory(root_ / "d");
    fs::permissions(root_ / "d", fs::perms(0750));
    // The target is relative to the folder the link lies in, so it points to the file made above.
    fs::create_symlink("f", root_ / "l");

    const SFTPAttributes file = run(client().stat(path("f")));
    EXPECT_EQ(file, (SFTPAttributes{1234, kRegular | 0640, 1600000000}));
    const SFTPAttributes folder = run(client().stat(path("d")));
    ASSERT_TRUE(folder.permissions);
    // Type and permissions are compared on their own, because a folder's size depends on the file
    // system.
    EXPECT_EQ(*folder.permissions & kTypeMask, kFolder);
    EXPECT_EQ(*folder.permissions & 07777, 0750u);
    // Stat follows the link, so the result is the file's size, mode and time and not those of the
    // link.
    EXPECT_EQ(run(client().stat(path("l"))), file);

    const SFTPError missing = failureOf([&] { run(client().stat(path("missing"))); });
    EXPECT_EQ(missing.status(), SFTPStatus::noSuchFile);
    EXPECT_STREQ(missing.what(), "No such file or directory.");
}

TEST_F(SFTPClientTest, ListsAFolderOfAThousandEntriesWithoutItselfOrItsParent)
{
    fs::create_directory(root_ / "many");
    std::set<std::string> expected;
    // A thousand entries do not fit in one of the server's replies, so the client has to ask
    // repeatedly and join the batches.
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "entry-" + std::to_string(i);
        // Sizes run from 0 to 6, so some entries are empty files; they must still come with a
        // size, of 0.
        writeFile(root_ / "many" / name, Bytes(static_cast<std::size_t>(i % 7), 1));
        expected.insert(name);
    }
    fs::create_directory(root_ / "empty");

    const auto entries = run(client().listDirectory(path("many")));
    std::set<std::string> listed;
    for (const auto& entry : entries) {
        listed.insert(entry.filename);
        EXPECT_TRUE(entry.attributes.size.has_value()) << entry.filename;
        EXPECT_NE(entry.longname.find(entry.filename), std::string::npos) << entry.longname;
    }
    // The set below would hide an entry listed twice; the count would not.
    EXPECT_EQ(entries.size(), 1000u);
    EXPECT_EQ(listed, expected);
    // An empty folder still contains itself and its parent, which the client must leave out.
    EXPECT_TRUE(run(client().listDirectory(path("empty"))).empty());
}

TEST_F(SFTPClientTest, ChangesReachTheDiskAndRefusalsCarryTheServerStatus)
{
    run(client().mkdir(path("a")));
    EXPECT_TRUE(fs::is_directory(root_ / "a"));
    run(client().rename(path("a"), path("b")));
    EXPECT_TRUE(fs::is_directory(root_ / "b"));
    run(client().rmdir(path("b")));
    EXPECT_FALSE(fs::exists(root_ / "b"));
    writeFile(root_ / "gone", {1});
    run(client().remove(path("gone")));
    EXPECT_FALSE(fs::exists(root_ / "gone"));

    fs::create_directories(root_ / "full" / "inner");
    writeFile(root_ / "file", {1});
    writeFile(root_ / "other", {2});
    // Work and expected status side by side. Only the status is compared, since the wording of a
    // refusal can differ between servers.
    const struct {
        const char* name;
        std::function<void()> work;
        SFTPStatus status;
    } refusals[] = {
        {"mkdir of an existing folder", [&] { run(client().mkdir(path("full"))); }, SFTPStatus::failure},
        {"rmdir of a folder that is not empty", [&] { run(client().rmdir(path("full"))); }, SFTPStatus::failure},
        {"rmdir of nothing", [&] { run(client().rmdir(path("missing"))); }, SFTPStatus::noSuchFile},
        {"remove of nothing", [&] { run(client().remove(path("missing"))); }, SFTPStatus::noSuchFile},
        {"rename of nothing", [&] { run(client().rename(path("missing"), path("x"))); }, SFTPStatus::noSuchFile},
        {"rename onto an existing file", [&] { run(client().rename(path("file"), path("other"))); },
         SFTPStatus::failure},
        {"open of nothing", [&] { run(client().openForReading(path("missing"))); }, SFTPStatus::noSuchFile},
        {"listing of nothing", [&] { run(client().listDirectory(path("missing"))); }, SFTPStatus::noSuchFile},
        {"permissions of nothing", [&] { run(client().setPermissions(path("missing"), 0100600)); },
         SFTPStatus::noSuchFile},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(failureOf(refusal.work).status(), refusal.status) << refusal.name;
    }
    // The refused rename must have left its target alone: the file still holds 2 and not the 1 of
    // the file that was to replace it.
    EXPECT_EQ(readFile(root_ / "other"), Bytes{2});

    // A server that refuses these requests outright answers permission denied.
    auto refusing = testing::startPipePeer(strand_, testing::sftpServerCommand(root_.path(), {"-P", "remove,mkdir"}));
    // The file exists and could be removed, so the refusal comes from the server's `-P` list and
    // not from the disk.
    const SFTPError denied = failureOf([&] { run(refusing.client->remove(path("file"))); });
    EXPECT_EQ(denied.status(), SFTPStatus::permissionDenied);
    EXPECT_STREQ(denied.what(), "Permission denied.");
    EXPECT_EQ(failureOf([&] { run(refusing.client->mkdir(path("new"))); }).status(), SFTPStatus::permissionDenied);
    EXPECT_TRUE(fs::exists(root_ / "file"));
    // `TearDown` closes the fixture's own peer, so this second one is closed here.
    refusing.transport->requestClose();
}

TEST_F(SFTPClientTest, PermissionsSetAreThoseStatReports)
{
    writeFile(root_ / "f", {1});
    fs::create_directory(root_ / "d");
    run(client().setPermissions(path("f"), kRegular | 0751));
    // The type bits sent here say "regular file" although the target is a folder. The server
    // applies the permission bits alone, so the folder stays a folder with mode 0705.
    run(client().setPermissions(path("d"), kRegular | 0705));
    for (const auto& [name, mode] : {std::pair{"f", "751"}, std::pair{"d", "705"}}) {
        // The modes are read with the stat command and not through the client, so an error the
        // client made in both directions could not cancel itself out.
        const auto shown = fixtures::runProcess({"stat", "-c", "%a", path(name)});
        ASSERT_EQ(shown.exitCode, 0) << fixtures::describe(shown);
        EXPECT_EQ(shown.out, std::string(mode) + "\n");
    }
}

TEST_F(SFTPClientTest, ReadsAndWritesAtOffsets)
{
    // The second argument asks for the file to be emptied on opening; it is also created here, as
    // it does not exist yet.
    const Bytes handle = run(client().openForWriting(path("f"), true));
    run(client().write(handle, 0, bytesOf("hello")));
    // The first write fills bytes 0 to 4 and this one 10 to 14. Nothing writes 5 to 9, so the file
    // system fills that gap with zeros.
    run(client().write(handle, 10, bytesOf("world")));
    run(client().closeHandle(handle));
    // The length 15 is given because a string built from the literal alone would stop at its first
    // zero byte.
    EXPECT_EQ(readFile(root_ / "f"), bytesOf(std::string("hello\0\0\0\0\0world", 15)));

    // Opened without emptying: writing "EL" at offset 1 changes bytes 1 and 2 and leaves the other
    // thirteen alone.
    const Bytes keeping = run(client().openForWriting(path("f"), false));
    run(client().write(keeping, 1, bytesOf("EL")));
    run(client().closeHandle(keeping));
    EXPECT_EQ(readFile(root_ / "f"), bytesOf(std::string("hELlo\0\0\0\0\0world", 15)));

    const Bytes reading = run(client().openForReading(path("f")));
    // The file has 15 bytes, so a read of 100 from offset 10 brings the last five. A short result
    // is not an error.
    EXPECT_EQ(run(client().read(reading, 10, 100)), bytesOf("world"));
    EXPECT_EQ(run(client().read(reading, 0, 3)), bytesOf("hEL"));
    // Offset 15 is the first position past the end. It gives no value, which is how a caller tells
    // the end of the file from an empty buffer.
    EXPECT_EQ(run(client().read(reading, 15, 10)), std::nullopt);
    EXPECT_EQ(run(client().read(reading, 1000, 10)), std::nullopt);
    run(client().closeHandle(reading));

    writeFile(root_ / "emptied", Bytes(100, 1));
    // The inner call empties the file as it opens it; closing at once shows that no write is
    // needed for that.
    run(client().closeHandle(run(client().openForWriting(path("emptied"), true))));
    EXPECT_EQ(fs::file_size(root_ / "emptied"), 0u);

    const Bytes big = testing::patternBytes(0, 300000);
    writeFile(root_ / "big", big);
    const Bytes bigHandle = run(client().openForReading(path("big")));
    // Starts well inside the file and takes 64 KiB in one request. The pattern depends on the
    // position, so bytes from a wrong offset would not match.
    const auto middle = run(client().read(bigHandle, 100000, 65536));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->size(), 65536u);
    EXPECT_TRUE(testing::matchesPattern(*middle, 100000));
}

TEST_F(SFTPClientTest, TheServersExtensionsAreKeptAndFreeSpaceLiesBetweenTwoReadingsTakenAroundIt)
{
    // OpenSSH's server announces these in its VERSION reply.
    EXPECT_TRUE(client().offersExtension("statvfs@openssh.com"));
    EXPECT_TRUE(client().offersExtension("limits@openssh.com"));
    // The name has to match in full, including the part after the at sign.
    EXPECT_FALSE(client().offersExtension("statvfs"));

    // Other tests write to the same disk at the same time, so free space can
    // move both ways between the readings: try again until one round sees a
    // quiet disk. A wrong figure (a wrong field or product) never brackets.
    std::uint64_t before = 0, after = 0;
    // Declared outside the loop because the checks after it use the last round's values.
    std::optional<std::uint64_t> reported;
    for (int attempt = 0; attempt < 20; ++attempt) {
        before = availableBytes(root_.path());
        reported = run(client().freeSpace(root_.path().string()));
        after = availableBytes(root_.path());
        ASSERT_TRUE(reported);
        // Either reading may be the larger one, as space can be freed as well as used, so the
        // bounds are taken with `min` and `max`.
        if (*reported >= std::min(before, after) && *reported <= std::max(before, after)) break;
    }
    // Repeats the condition of the loop: after twenty rounds without a match, the last round's
    // values fail here.
    EXPECT_GE(*reported, std::min(before, after));
    EXPECT_LE(*reported, std::max(before, after));
}

TEST_F(SFTPClientTest, ManyRequestsInFlightEachGetTheirOwnReply)
{
    constexpr int kFiles = 100;
    // File i holds 1000 + i bytes of the pattern starting at position i, so both the size and the
    // content tell which file an answer belongs to.
    for (int i = 0; i < kFiles; ++i) writeFile(root_ / std::to_string(i), testing::patternBytes(i, 1000 + i));
    const Bytes handle = run(client().openForReading(path("7")));

    // Everything is started before anything is awaited.
    SSHStrand callers[] = {testing::newStrand(group_), testing::newStrand(group_), testing::newStrand(group_)};
    std::vector<std::future<SFTPAttributes>> stats;
    std::vector<std::future<std::optional<Bytes>>> reads;
    for (int i = 0; i < kFiles; ++i) {
        // For the same i, the stat and the read start from different strands, so three callers
        // compete for request ids.
        stats.push_back(asio::co_spawn(callers[i % 3], client().stat(path(std::to_string(i))), asio::use_future));
        reads.push_back(asio::co_spawn(callers[(i + 1) % 3], client().read(handle, static_cast<std::uint64_t>(i), 10),
                                       asio::use_future));
    }
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(stats[i].get().size, static_cast<std::uint64_t>(1000 + i));
        const auto bytes = reads[i].get();
        ASSERT_TRUE(bytes);
        // File 7 starts at pattern position 7, so ten bytes read at offset i start at position 7 +
        // i; for i = 99 that is position 106. The highest read ends at offset 109, well inside the
        // file's 1007 bytes.
        EXPECT_EQ(*bytes, testing::patternBytes(7 + i, 10));
    }
}

// Requests started while the server is stopped, so that all of them wait
// when the pipe ends.
class SFTPClientEndTest : public SFTPClientTest {
protected:
    // Starts five different operations against a stopped server and returns once their requests
    // are waiting. Operations with different results are wrapped so that one list can hold their
    // futures.
    std::vector<std::future<void>> startWaiters()
    {
        writeFile(root_ / "f", {1});
        // Opened before the server is stopped, because this call waits for its reply and would
        // never get one afterwards.
        const Bytes handle = run(client().openForReading(path("f")));
        // A stopped process keeps its pipes open but reads and answers nothing, so the requests
        // stay pending until the test ends the pipe.
        peer_.transport->server().signal(SIGSTOP);
        std::vector<std::future<void>> waiters;
        auto& c = client();
        // Awaits the work and drops its value, which turns any result type into void while errors
        // still pass through. The work is taken by value so that the coroutine owns it; the lambda
        // captures nothing, so the coroutines may outlive it.
        auto discard = [](auto work) -> asio::awaitable<void> { co_await std::move(work); };
        waiters.push_back(asio::co_spawn(caller_, discard(c.stat(path("f"))), asio::use_future));
        waiters.push_back(asio::co_spawn(caller_, discard(c.read(handle, 0, 10)), asio::use_future));
        waiters.push_back(asio::co_spawn(caller_, discard(c.listDirectory(path("."))), asio::use_future));
        waiters.push_back(asio::co_spawn(caller_, c.mkdir(path("d")), asio::use_future));
        waiters.push_back(asio::co_spawn(caller_, discard(c.freeSpace(path("."))), asio::use_future));
        // The requests register from the callers' strand onto the pipe's.
        testing::onStrand(caller_, [] {});
        // The order matters: the callers' strand has run the starts by now, so their steps onto
        // the pipe's strand are already queued ahead of this one.
        testing::onStrand(strand_, [] {});
        return waiters;
    }

    // Each waiter must end with an error instead of hanging, whichever operation it was. The stat
    // at the end starts after the pipe has gone and must fail in the same way.
    void expectAllNotConnected(std::vector<std::future<void>>& waiters)
    {
        for (auto& waiter : waiters) {
            const SFTPError error = failureOf([&] { waiter.get(); });
            EXPECT_EQ(error, SFTPError::channelClosed());
            EXPECT_STREQ(error.what(), "Not connected to the server.");
        }
        EXPECT_EQ(failureOf([&] { run(client().stat(path("f"))); }), SFTPError::channelClosed());
    }
};

TEST_F(SFTPClientEndTest, ClosingThePipeFailsEveryWaiterAndEveryLaterRequest)
{
    auto waiters = startWaiters();
    // The server is still stopped and cannot take part, so the client has to fail its waiters on
    // its own.
    peer_.transport->requestClose();
    expectAllNotConnected(waiters);
}

TEST_F(SFTPClientEndTest, LosingTheServerFailsEveryWaiterAndEveryLaterRequest)
{
    auto waiters = startWaiters();
    // SIGKILL also ends a stopped process, where a signal such as SIGTERM would stay pending until
    // it is continued. The client is not told to close; it has to notice that the pipe has ended.
    peer_.transport->server().signal(SIGKILL);
    expectAllNotConnected(waiters);
}

}  // namespace
}  // namespace orrindel
