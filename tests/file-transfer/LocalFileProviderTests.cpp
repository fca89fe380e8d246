/*
 * Runs LocalFileProvider against real files: a test lays out a temporary tree, opens a provider on
 * it or on a folder inside, and checks both the answer and what is then on disk. The provider's
 * operations are coroutines, which runTask drives to their end, and errorOf turns a thrown
 * FileProviderError into a value to compare. Chunk streams are fed by sourceOf and gathered by
 * ChunkRecorder, while runCancelling drives streams that are cancelled partway. Refusals that a
 * real disk would not give on demand come from replaced members of PosixFileCalls.
 */
#include <file-transfer/LocalFileProvider.hpp>

#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/WalkLimits.hpp>

#include "RunTask.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/system_error.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orrindel {
namespace {

using testing::runTask;

// A private folder under the system's temporary folder, removed at the end.
class TempTree {
public:
    TempTree()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a modifiable
        // string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "orrindel-ft-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // The provider reports paths with links resolved. If the temporary folder were itself
        // reached through a link, an unresolved base would make comparisons such as root() against
        // at("home/ann") fail.
        base_ = std::filesystem::canonical(pattern).string();
    }
    // remove_all deletes links without following them, so a link to something outside the tree
    // leaves its target alone.
    ~TempTree() { std::filesystem::remove_all(base_); }

    const std::string& base() const { return base_; }
    // The parts are joined as plain text and not normalised, so the dots in "docs/../x" reach the
    // provider as written. An empty argument gives the base without a trailing slash.
    std::string at(const std::string& relative) const { return relative.empty() ? base_ : base_ + "/" + relative; }

    void file(const std::string& relative, const std::string& content) const
    {
        // An output stream creates a file but no folders, so the parents have to be there first.
        std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the next call looks at it.
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    void folder(const std::string& relative) const { std::filesystem::create_directories(at(relative)); }
    void link(const std::string& relative, const std::string& target) const
    {
        // The target is stored as given and need not exist. A relative one such as ".." is
        // resolved from the folder that holds the link, which has to exist already.
        std::filesystem::create_symlink(target, at(relative));
    }
    std::string content(const std::string& relative) const
    {
        // A missing file reads as empty text here, so tests that expect empty content also ask
        // has().
        std::ifstream in(at(relative), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool has(const std::string& relative) const
    {
        // symlink_status looks at the link itself, so a dangling link counts as present. A plain
        // exists() would follow it and say no.
        return std::filesystem::exists(std::filesystem::symlink_status(at(relative)));
    }

private:
    std::string base_;
};

template <typename T>
std::optional<FileProviderError> errorOf(asio::awaitable<T> task)
{
    // Only a FileProviderError becomes a value, and success gives nullopt with the result dropped.
    // Any other exception passes through and fails the test.
    try {
        runTask(std::move(task));
    } catch (const FileProviderError& error) {
        return error;
    }
    return std::nullopt;
}

std::error_code codeOf(const std::optional<FileProviderError>& error)
{
    // Without an error this is the zero code, which equals none of the failures the tests name, so
    // an unexpected success shows up as a mismatch instead of a read from an empty optional.
    return error ? error->code() : std::error_code();
}

bool refusedAsOutside(const std::optional<FileProviderError>& error)
{
    return error && error->kind() == FileProviderError::Kind::outsideRoot;
}

std::string patternOf(std::size_t size)
{
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes, and 262'144 is a multiple of 256, so all full chunks
    // would look alike. The i / 251 term shifts the pattern: byte 0 is 0, but byte 262'144 is 1044
    // & 0xFF = 20, so swapped or repeated chunks are noticed.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

FileEntry entryAt(const std::string& path)
{
    // Only the path is filled in, for folders and links as well as files, so the delete tests give
    // no hint about what kind of item it is.
    FileEntry entry;
    entry.path = path;
    return entry;
}

// Reads a file through the provider, recording every chunk handed over.
struct ChunkRecorder {
    std::vector<std::size_t> sizes;
    std::string bytes;

    // The returned function points back to this recorder, which has to outlive the read. A
    // temporary recorder inside an errorOf call does, since it lives until the end of the whole
    // expression.
    ChunkConsumer consumer(std::size_t stopAfter = SIZE_MAX)
    {
        return [this, stopAfter](Bytes chunk) -> asio::awaitable<bool> {
            sizes.push_back(chunk.size());
            bytes += textOf(chunk);
            // False asks the reader to stop. With stopAfter at 1 the first chunk is still
            // recorded, then 1 < 1 ends the read; the default is too large to be reached.
            co_return sizes.size() < stopAfter;
        };
    }
};

// Yields the given chunks, then nothing.
ChunkSource sourceOf(std::vector<std::string> chunks)
{
    // The chunks and the position sit behind shared pointers, so copies of the source go on from
    // the same place, and the lambda can advance the position although its own captures are const.
    auto queue = std::make_shared<std::vector<std::string>>(std::move(chunks));
    auto next = std::make_shared<std::size_t>(0);
    return [queue, next]() -> asio::awaitable<std::optional<Bytes>> {
        // The position stays at the end, so asking again after the last chunk gives nothing again.
        if (*next == queue->size())
            co_return std::nullopt;
        const std::string& chunk = (*queue)[(*next)++];
        co_return Bytes(chunk.begin(), chunk.end());
    };
}

// The outcome of a stream that cancels its own coroutine from inside its
// consumer or source, the way a user's cancel reaches a running transfer.
std::exception_ptr runCancelling(const std::function<asio::awaitable<void>(asio::cancellation_signal&)>& stream)
{
    asio::io_context context;
    asio::cancellation_signal cancel;
    std::exception_ptr outcome;
    // Binding the slot to the completion handler is what links the signal to this coroutine;
    // without it, emit would have no effect. The stream receives the same signal so that its own
    // callbacks can fire it.
    asio::co_spawn(context, stream(cancel),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) { outcome = error; }));
    // run returns once no work is left, and by then the handler has stored the outcome. A null
    // outcome means the stream ended without an exception.
    context.run();
    return outcome;
}

bool isCancellation(const std::exception_ptr& outcome)
{
    try {
        // A stream that simply finished has nothing to rethrow and falls through to false.
        if (outcome)
            std::rethrow_exception(outcome);
    } catch (const asio::system_error& error) {
        // Other asio failures give false too, so a stream that broke for another reason does not
        // pass as cancelled.
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
    }
    return false;
}

class LocalFileProviderTest : public ::testing::Test {
protected:
    // The framework builds a new fixture object for each test, so no test sees another's files.
    TempTree tree;
};

TEST_F(LocalFileProviderTest, NamesItselfAfterItsRealRoot)
{
    tree.folder("home/ann");
    tree.link("via", tree.at("home"));
    // "via" is a link to "home", so the given root and the real one differ in text but name the
    // same folder.
    LocalFileProvider provider(tree.at("via/ann"), false);

    EXPECT_EQ(provider.root(), tree.at("home/ann"));
    EXPECT_EQ(provider.label(), "Local \u2014 " + tree.at("home/ann"));
    EXPECT_EQ(provider.origin(), "local");
    EXPECT_FALSE(provider.isRemote());
    EXPECT_EQ(runTask(provider.homePath()), tree.at("home/ann"));

    // A root that cannot be resolved stays as given; nothing fails yet.
    LocalFileProvider missing(tree.at("nowhere"), true);
    EXPECT_EQ(missing.root(), tree.at("nowhere"));
}

TEST_F(LocalFileProviderTest, ConfinedRootAdmitsOnlyWhatLiesInsideIt)
{
    tree.folder("docs/a");
    tree.folder("docs2");
    tree.file("outside/secret", "s");
    // These four links cover a folder outside, a file outside, the parent folder and the root
    // itself. Only the last keeps a path inside, so a check on the text of a path would not be
    // enough.
    tree.link("docs/out", tree.at("outside"));
    tree.link("docs/secret", tree.at("outside/secret"));
    tree.link("docs/up", "..");
    tree.link("docs/self", ".");
    LocalFileProvider provider(tree.at("docs"), true);

    struct Case {
        std::string path;
        bool admitted;
    };
    // A path is judged by where it ends up. "docs/../docs/a" leaves the root and returns, so it is
    // admitted, while "docs/up/outside" begins inside but goes through the link to ".." and lands
    // in "outside". Parts that do not exist must not hide the dots behind them, as the row with
    // "docs/missing" shows.
    const Case cases[] = {
        {tree.at("docs"), true},
        {tree.at("docs/a"), true},
        {tree.at("docs/a/b"), true},              // missing: judged by docs/a
        {tree.at("docs/new/file.txt"), true},     // missing folder: judged by docs
        {tree.at("docs/self/a"), true},
        {tree.at("docs/../docs/a"), true},
        {tree.at("docs2"), false},                // begins like the root, lies beside it
        {tree.at(""), false},
        {tree.at("docs/../x"), false},
        {tree.at("docs/out"), false},             // link out of the root
        {tree.at("docs/out/new"), false},
        {tree.at("docs/secret"), false},
        {tree.at("docs/up/outside"), false},
        {tree.at("docs/missing/../../outside"), false},
        {"/", false},
    };
    for (const auto& c : cases) {
        // resolve reports a refusal by throwing, so a normal return leaves this at true. An
        // exception of another type is not caught and fails the test.
        bool admitted = true;
        try {
            provider.resolve(c.path);
        } catch (const FileProviderError& error) {
            EXPECT_EQ(error.kind(), FileProviderError::Kind::outsideRoot);
            admitted = false;
        }
        EXPECT_EQ(admitted, c.admitted) << c.path;
    }
}

TEST_F(LocalFileProviderTest, RootOfSlashOrAFreeProviderAdmitsEveryPath)
{
    tree.file("outside/secret", "s");
    tree.folder("docs");
    // A confined root of "/" is an edge case for a prefix check: the root with a slash added would
    // be "//", which no ordinary path begins with.
    LocalFileProvider slash("/", true);
    LocalFileProvider free(tree.at("docs"), false);
    for (const auto* provider : {&slash, &free}) {
        EXPECT_EQ(provider->resolve(tree.at("outside/secret")), tree.at("outside/secret"));
        EXPECT_EQ(provider->resolve("/"), "/");
        // The file x does not exist, yet the path comes back without its dots, so resolving does
        // not depend on the last part being there.
        EXPECT_EQ(provider->resolve(tree.at("docs/../outside/x")), tree.at("outside/x"));
    }
}

TEST_F(LocalFileProviderTest, ARefusedPathTouchesNothingAndQueriesAnswerNothing)
{
    tree.folder("docs");
    tree.file("outside/secret", "secret");
    tree.link("docs/out", tree.at("outside"));
    auto provider = std::make_shared<LocalFileProvider>(tree.at("docs"), true);

    // Each call names a place outside, directly or through the link docs/out. The rename has its
    // destination inside, so its source alone is enough for a refusal.
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->makeDirectory(tree.at("outside/new")))));
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->writeText(tree.at("docs/out/secret"), "x"))));
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->writeChunks(tree.at("outside/new"), 0, sourceOf({"x"})))));
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->deleteEntry(entryAt(tree.at("docs/out/secret"))))));
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->rename(tree.at("docs/out/secret"), tree.at("docs/mine")))));
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->list(tree.at("docs/out")))));
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->readText(tree.at("outside/secret")))));
    // The error alone would not show that the refusal came before the work, so the disk is checked
    // as well.
    EXPECT_FALSE(tree.has("outside/new"));
    EXPECT_EQ(tree.content("outside/secret"), "secret");

    // Queries hide the refusal: the items are there, but the answer is the same as for something
    // missing. runTask is used without errorOf, so a thrown refusal would fail the test.
    EXPECT_FALSE(runTask(provider->exists(tree.at("docs/out"))));
    EXPECT_FALSE(runTask(provider->exists(tree.at("outside/secret"))));
    EXPECT_EQ(runTask(provider->size(tree.at("outside/secret"))), std::nullopt);
    EXPECT_EQ(runTask(provider->freeSpace(tree.at("outside"))), std::nullopt);
}

// A link that lies outside the root but points into it still names an item
// outside: deleting or moving it must be refused like any other outside path.
TEST_F(LocalFileProviderTest, ALinkOutsidePointingInIsStillOutside)
{
    tree.file("docs/f", "f");
    tree.folder("outside");
    tree.link("outside/in", tree.at("docs/f"));
    auto provider = std::make_shared<LocalFileProvider>(tree.at("docs"), true);

    // Deleting and renaming act on the link itself, so the folder that holds the link decides and
    // not its target. Judged by its target docs/f, this path would pass as inside.
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->deleteEntry(entryAt(tree.at("outside/in"))))));
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->rename(tree.at("outside/in"), tree.at("docs/g")))));
    EXPECT_TRUE(tree.has("outside/in"));
    EXPECT_TRUE(runTask(provider->exists(tree.at("outside/in"))));  // it leads inside
}

TEST_F(LocalFileProviderTest, ListsFoldersFirstWithEachEntrysOwnFacts)
{
    tree.folder("dir/zeta");
    tree.folder("dir/Alpha");
    // The sizes 2, 1 and 0 differ, so an entry that carried another file's facts would be noticed.
    tree.file("dir/B", "bb");
    tree.file("dir/a", "a");
    tree.file("dir/c", "");
    tree.file("dir/.profile", "p");
    tree.link("dir/linkdir", tree.at("dir/zeta"));
    ::chmod(tree.at("dir/a").c_str(), 0640);
    tree.link("view", tree.at("dir"));
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    // Listed through a link: the entries carry the resolved folder's path.
    const auto entries = runTask(provider->list(tree.at("view")));
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.path, tree.at("dir/" + entry.name));
        EXPECT_TRUE(entry.modified.has_value());
    }
    // Folders come first, then names without regard to case, with the dot before the letters.
    // linkdir stands among the files although it leads to a folder, because a link is listed as
    // itself. The indexes used below rely on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", ".profile", "a", "B", "c", "linkdir"}));

    EXPECT_TRUE(entries[0].isDirectory);
    // A folder reports 0 rather than the size the file system keeps for it.
    EXPECT_EQ(entries[0].size, 0u);
    const FileEntry& a = entries[3];
    EXPECT_FALSE(a.isDirectory);
    EXPECT_EQ(a.size, 1u);
    EXPECT_EQ(a.posixPermissions, std::optional<std::uint16_t>(0640));
    EXPECT_EQ(entries[4].size, 2u);
    const FileEntry& link = entries[6];
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isDirectory);
}

TEST_F(LocalFileProviderTest, ListingFailsWithTheSystemsErrorForAFileOrAMissingFolder)
{
    tree.file("f", "x");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);
    // The system's code has to survive, so that a caller can tell a file from a missing folder.
    EXPECT_EQ(codeOf(errorOf(provider->list(tree.at("f")))), std::errc::not_a_directory);
    EXPECT_EQ(codeOf(errorOf(provider->list(tree.at("missing")))), std::errc::no_such_file_or_directory);
}

TEST_F(LocalFileProviderTest, MakesExactlyOneFolder)
{
    tree.file("file", "x");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    runTask(provider->makeDirectory(tree.at("new")));
    EXPECT_TRUE(std::filesystem::is_directory(tree.at("new")));
    // An existing item gives the same code whether it is a folder or a file. A missing parent and
    // a parent that is a file are told apart in the two lines after that.
    EXPECT_EQ(codeOf(errorOf(provider->makeDirectory(tree.at("new")))), std::errc::file_exists);
    EXPECT_EQ(codeOf(errorOf(provider->makeDirectory(tree.at("file")))), std::errc::file_exists);
    EXPECT_EQ(codeOf(errorOf(provider->makeDirectory(tree.at("x/y/z")))), std::errc::no_such_file_or_directory);
    EXPECT_EQ(codeOf(errorOf(provider->makeDirectory(tree.at("file/sub")))), std::errc::not_a_directory);
    // Parents are not created on the way, so the failed "x/y/z" leaves not even its first folder.
    EXPECT_FALSE(tree.has("x"));
}

TEST_F(LocalFileProviderTest, PermissionRefusalsArriveWithTheirCodeAndText)
{
    tree.file("f", "x");
    // The replaced calls fail as the real ones do, with -1 and errno set. Taking away permission
    // bits would not do, since a test run as root would still get in.
    PosixFileCalls refusing;
    refusing.open = [](const char*, int, mode_t) { errno = EACCES; return -1; };
    refusing.mkdir = [](const char*, mode_t) { errno = EACCES; return -1; };
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true, refusing);

    const auto readError = errorOf(provider->readChunks(tree.at("f"), 0, ChunkRecorder().consumer()));
    // The error is read through the optional below, so the test has to stop here if there is none.
    ASSERT_TRUE(readError);
    EXPECT_EQ(readError->code(), std::errc::permission_denied);
    EXPECT_STREQ(readError->what(), "Permission denied");
    EXPECT_EQ(codeOf(errorOf(provider->writeText(tree.at("f"), "y"))), std::errc::permission_denied);
    EXPECT_EQ(codeOf(errorOf(provider->makeDirectory(tree.at("d")))), std::errc::permission_denied);
    // Listing fails through the replaced open as well, so folders are opened by the same call as
    // files.
    EXPECT_EQ(codeOf(errorOf(provider->list(tree.base()))), std::errc::permission_denied);
    EXPECT_EQ(tree.content("f"), "x");
}

TEST_F(LocalFileProviderTest, DeleteRemovesFilesLinksAndWholeFoldersWithoutFollowingLinks)
{
    tree.file("keep/inside", "kept");
    tree.file("doomed/a/b/file", "x");
    tree.file("doomed/.hidden", "x");
    tree.link("doomed/a/escape", tree.at("keep"));     // a link inside the folder...
    tree.link("doomed/a/escapeFile", tree.at("keep/inside"));
    tree.link("linkToKeep", tree.at("keep"));
    tree.file("plain", "x");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    runTask(provider->deleteEntry(entryAt(tree.at("doomed"))));
    EXPECT_FALSE(tree.has("doomed"));
    EXPECT_EQ(tree.content("keep/inside"), "kept");    // ...is removed, never followed

    // Here the entry itself is a link to a folder. Going by the type of its target would empty
    // "keep" instead of removing one link.
    runTask(provider->deleteEntry(entryAt(tree.at("linkToKeep"))));
    EXPECT_FALSE(tree.has("linkToKeep"));
    EXPECT_EQ(tree.content("keep/inside"), "kept");

    runTask(provider->deleteEntry(entryAt(tree.at("plain"))));
    EXPECT_FALSE(tree.has("plain"));
    // Gone already: nothing to do, no failure.
    runTask(provider->deleteEntry(entryAt(tree.at("plain"))));
}

TEST_F(LocalFileProviderTest, DeleteRefusesAPathThatEndsInDotDot)
{
    tree.file("sub/file", "x");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);
    // "sub/.." names the provider's root, so carrying this out would delete the whole tree;
    // "sub/." would name the folder through itself. Both are refused before anything is removed.
    EXPECT_EQ(codeOf(errorOf(provider->deleteEntry(entryAt(tree.at("sub/.."))))), std::errc::invalid_argument);
    EXPECT_EQ(codeOf(errorOf(provider->deleteEntry(entryAt(tree.at("sub/."))))), std::errc::invalid_argument);
    EXPECT_TRUE(tree.has("sub/file"));
}

TEST_F(LocalFileProviderTest, DeleteGoesNoDeeperThanTheWalksBounds)
{
    // Gives a relative chain that starts with a slash: three levels are "/d/d/d", ready to be
    // added to a folder name.
    const auto nested = [](std::size_t levels) {
        std::string path;
        for (std::size_t i = 0; i < levels; ++i) path += "/d";
        return path;
    };
    // The top folder counts as a level, so "within" has exactly kMaxWalkDepth levels and "beyond"
    // has one more. The pair fixes the bound on both sides.
    tree.folder("within" + nested(kMaxWalkDepth - 1));
    tree.folder("beyond" + nested(kMaxWalkDepth));
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    runTask(provider->deleteEntry(entryAt(tree.at("within"))));
    EXPECT_FALSE(tree.has("within"));

    const auto error = errorOf(provider->deleteEntry(entryAt(tree.at("beyond"))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), FileProviderError::Kind::nestedTooDeeply);
    EXPECT_STREQ(error->what(), "the folder is nested too deeply to delete");
    // A folder can only be removed once it is empty, so a delete begins at the deepest one. That
    // it is still there shows the refusal came before the first removal.
    EXPECT_TRUE(tree.has("beyond" + nested(kMaxWalkDepth)));
}

TEST_F(LocalFileProviderTest, ACallGoesOnWhenTheProviderIsDroppedMeanwhile)
{
    tree.file("kept", "text");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);
    // An awaitable does not start until it is run, so both calls do their work after the test has
    // dropped its only pointer. They have to keep alive whatever they need of the provider.
    auto listing = provider->list(tree.base());
    auto reading = provider->readText(tree.at("kept"));
    provider.reset();
    const auto entries = runTask(std::move(listing));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");
    EXPECT_EQ(runTask(std::move(reading)), "text");
}

// Moving never replaces what is at the destination, also where the file
// system does not take RENAME_NOREPLACE or makes no hard links.
TEST_F(LocalFileProviderTest, RenameMovesButNeverReplaces)
{
    // Each flag makes one system call fail, which pushes the provider on to its next way of
    // moving. The promise of not replacing has to hold for all three.
    struct Variant {
        const char* name;
        bool noReplaceRefused;
        bool linkRefused;
    };
    const Variant variants[] = {
        {"renameat2", false, false},
        {"link and unlink", true, false},
        {"check then rename", true, true},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        // A tree for each variant is needed because the moves further down use up the layout.
        TempTree t;
        t.file("src", "source");
        t.file("other", "other");
        t.file("dir/inner", "inner");
        t.folder("emptyDir");
        t.file("fullDir/x", "x");
        t.link("link", t.at("other"));
        PosixFileCalls calls;
        // EINVAL is how the system answers when a file system does not know the flag.
        if (variant.noReplaceRefused)
            calls.renameNoReplace = [](const char*, const char*) { errno = EINVAL; return -1; };
        // EPERM is the answer where hard links are not supported.
        if (variant.linkRefused)
            calls.link = [](const char*, const char*) { errno = EPERM; return -1; };
        auto provider = std::make_shared<LocalFileProvider>(t.base(), true, calls);

        // A plain POSIX rename would replace the file without a word, so the contents of both are
        // checked afterwards.
        EXPECT_EQ(codeOf(errorOf(provider->rename(t.at("src"), t.at("other")))), std::errc::file_exists);
        EXPECT_EQ(t.content("src"), "source");
        EXPECT_EQ(t.content("other"), "other");
        // A plain rename would also replace an empty folder with another folder. For the full
        // folder it would fail with a different code, yet callers get file_exists in all these
        // cases.
        EXPECT_EQ(codeOf(errorOf(provider->rename(t.at("dir"), t.at("emptyDir")))), std::errc::file_exists);
        EXPECT_EQ(codeOf(errorOf(provider->rename(t.at("dir"), t.at("fullDir")))), std::errc::file_exists);
        EXPECT_EQ(codeOf(errorOf(provider->rename(t.at("src"), t.at("dir")))), std::errc::file_exists);
        EXPECT_TRUE(t.has("dir/inner"));
        EXPECT_TRUE(t.has("emptyDir"));

        // The successful moves come after the refusals, because this one fills emptyDir, which has
        // to be empty above.
        runTask(provider->rename(t.at("src"), t.at("emptyDir/moved")));
        EXPECT_FALSE(t.has("src"));
        EXPECT_EQ(t.content("emptyDir/moved"), "source");
        // Folders cannot be hard-linked, so even in the "link and unlink" variant this move needs
        // another way.
        runTask(provider->rename(t.at("dir"), t.at("fullDir/dir")));
        EXPECT_EQ(t.content("fullDir/dir/inner"), "inner");
        // A link moves as a link; its target stays where it was.
        runTask(provider->rename(t.at("link"), t.at("link2")));
        EXPECT_TRUE(std::filesystem::is_symlink(t.at("link2")));
        EXPECT_EQ(t.content("other"), "other");

        // A missing source and a missing destination folder give the same code; the second case
        // uses a source that exists, so only the destination can be the cause.
        EXPECT_EQ(codeOf(errorOf(provider->rename(t.at("missing"), t.at("m2")))), std::errc::no_such_file_or_directory);
        EXPECT_EQ(codeOf(errorOf(provider->rename(t.at("other"), t.at("no/such/place")))),
                  std::errc::no_such_file_or_directory);
    }
}

TEST_F(LocalFileProviderTest, SetsPermissionsOfTheItemOrALinksTarget)
{
    tree.file("f", "x");
    tree.link("l", tree.at("f"));
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    runTask(provider->setPermissions(tree.at("f"), 0600));
    EXPECT_EQ(std::filesystem::status(tree.at("f")).permissions(), std::filesystem::perms(0600));
    // The mode differs from the one set before, so the next check can pass only if the change went
    // through the link to f.
    runTask(provider->setPermissions(tree.at("l"), 0751));
    EXPECT_EQ(std::filesystem::status(tree.at("f")).permissions(), std::filesystem::perms(0751));
    EXPECT_EQ(codeOf(errorOf(provider->setPermissions(tree.at("missing"), 0600))),
              std::errc::no_such_file_or_directory);
}

TEST_F(LocalFileProviderTest, ExistsSizeAndFreeSpaceAnswerWithoutFailing)
{
    tree.file("f", "12345");
    tree.link("dangling", tree.at("gone"));
    tree.link("l", tree.at("f"));
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    EXPECT_TRUE(runTask(provider->exists(tree.at("f"))));
    EXPECT_TRUE(runTask(provider->exists(tree.base())));
    EXPECT_FALSE(runTask(provider->exists(tree.at("missing"))));
    // exists() follows links, so a dangling one counts as missing here although the link itself is
    // on disk.
    EXPECT_FALSE(runTask(provider->exists(tree.at("dangling"))));

    EXPECT_EQ(runTask(provider->size(tree.at("f"))), std::optional<std::uint64_t>(5));
    // This is the size of the target, 5, and not the length of the path stored in the link.
    EXPECT_EQ(runTask(provider->size(tree.at("l"))), std::optional<std::uint64_t>(5));
    EXPECT_EQ(runTask(provider->size(tree.at("missing"))), std::nullopt);

    const auto free = runTask(provider->freeSpace(tree.base()));
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_EQ(runTask(provider->freeSpace(tree.at("missing/deeper"))), std::nullopt);
}

TEST_F(LocalFileProviderTest, ReadChunksHandsOverFullChunksFromTheOffset)
{
    // The size is not a multiple of the chunk size: 2 * 262'144 = 524'288 leaves 75'712 for a
    // short last chunk.
    const std::string content = patternOf(600'000);
    tree.file("big", content);
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    ChunkRecorder whole;
    runTask(provider->readChunks(tree.at("big"), 0, whole.consumer()));
    EXPECT_EQ(whole.sizes, (std::vector<std::size_t>{262'144, 262'144, 75'712}));
    EXPECT_EQ(whole.bytes, content);

    ChunkRecorder fromOffset;
    // Chunks are counted from the offset and not aligned to the file: 599'900 bytes remain, so the
    // first two are full and the last one shrinks by 100.
    runTask(provider->readChunks(tree.at("big"), 100, fromOffset.consumer()));
    EXPECT_EQ(fromOffset.sizes, (std::vector<std::size_t>{262'144, 262'144, 75'612}));
    EXPECT_EQ(fromOffset.bytes, content.substr(100));

    // An offset at the end or beyond it is no failure, and the consumer is not called at all, not
    // even with an empty chunk.
    for (std::uint64_t pastTheEnd : {600'000ull, 700'000ull}) {
        ChunkRecorder none;
        runTask(provider->readChunks(tree.at("big"), pastTheEnd, none.consumer()));
        EXPECT_TRUE(none.sizes.empty()) << pastTheEnd;
    }

    ChunkRecorder stopping;
    // The consumer answers false to the first chunk. The read then ends normally, without an
    // error.
    runTask(provider->readChunks(tree.at("big"), 0, stopping.consumer(1)));
    EXPECT_EQ(stopping.sizes, (std::vector<std::size_t>{262'144}));
}

TEST_F(LocalFileProviderTest, ReadChunksFailsWithTheSystemsError)
{
    tree.folder("dir");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);
    EXPECT_EQ(codeOf(errorOf(provider->readChunks(tree.at("missing"), 0, ChunkRecorder().consumer()))),
              std::errc::no_such_file_or_directory);
    // A folder keeps its own code, unlike a FIFO or a device, which are refused with
    // invalid_argument.
    EXPECT_EQ(codeOf(errorOf(provider->readChunks(tree.at("dir"), 0, ChunkRecorder().consumer()))),
              std::errc::is_a_directory);
}

TEST_F(LocalFileProviderTest, ReadsRefuseWhatIsNoRegularFileWithoutWaitingForIt)
{
    // A FIFO without a writer would hold a blocking open forever.
    ASSERT_EQ(::mkfifo(tree.at("fifo").c_str(), 0644), 0);
    // This device never reaches an end, so reading its text whole would not finish.
    std::filesystem::create_symlink("/dev/zero", tree.at("zero"));
    tree.file("plain", "text");
    std::filesystem::create_symlink(tree.at("plain"), tree.at("to-plain"));
    // The provider is not confined, because the link to the device leads out of the tree and would
    // be refused for its location before its type mattered.
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), false);
    for (const char* name : {"fifo", "zero"}) {
        SCOPED_TRACE(name);
        const auto chunks = errorOf(provider->readChunks(tree.at(name), 0, ChunkRecorder().consumer()));
        EXPECT_EQ(codeOf(chunks), std::errc::invalid_argument);
        const auto text = errorOf(provider->readText(tree.at(name)));
        EXPECT_EQ(codeOf(text), std::errc::invalid_argument);
        ASSERT_TRUE(text);
        EXPECT_STREQ(text->what(), "Not a regular file");
    }
    EXPECT_EQ(runTask(provider->readText(tree.at("to-plain"))), "text") << "a link to a regular file reads";
}

TEST_F(LocalFileProviderTest, CreatesAFileOnlyWhereNothingIs)
{
    tree.file("taken", "keep");
    std::filesystem::create_symlink(tree.at("nowhere"), tree.at("dangling"));
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    runTask(provider->createFile(tree.at("new")));
    EXPECT_TRUE(tree.has("new"));
    EXPECT_EQ(std::filesystem::file_size(tree.at("new")), 0u);
    EXPECT_EQ(codeOf(errorOf(provider->createFile(tree.at("new")))), std::errc::file_exists);
    EXPECT_EQ(codeOf(errorOf(provider->createFile(tree.at("taken")))), std::errc::file_exists);
    EXPECT_EQ(tree.content("taken"), "keep") << "never truncated";
    // exists() answers false for such a link, so asking it first would not be enough: the name is
    // taken by the link itself.
    EXPECT_EQ(codeOf(errorOf(provider->createFile(tree.at("dangling")))), std::errc::file_exists);
    EXPECT_FALSE(tree.has("nowhere")) << "nothing made where the link points";
    EXPECT_TRUE(refusedAsOutside(errorOf(provider->createFile("/tmp/outside-the-root"))));
}

TEST_F(LocalFileProviderTest, ACancelledReadStopsBeforeTheNextChunk)
{
    tree.file("big", patternOf(600'000));
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    std::size_t handedOver = 0;
    const auto outcome = runCancelling([&](asio::cancellation_signal& cancel) {
        return provider->readChunks(tree.at("big"), 0, [&](Bytes) -> asio::awaitable<bool> {
            ++handedOver;
            // The signal comes while the consumer holds the first of three chunks. It then answers
            // true, so only the cancellation can keep the second from being read.
            cancel.emit(asio::cancellation_type::terminal);
            co_return true;
        });
    });
    EXPECT_TRUE(isCancellation(outcome));
    EXPECT_EQ(handedOver, 1u);
}

TEST_F(LocalFileProviderTest, WriteChunksFromZeroReplacesAndFromAnOffsetContinues)
{
    tree.file("long", "0123456789abcdef");
    tree.file("ten", "0123456789");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    // Five bytes replace sixteen; without truncation, "56789abcdef" would still follow them.
    runTask(provider->writeChunks(tree.at("long"), 0, sourceOf({"new", "er"})));
    EXPECT_EQ(tree.content("long"), "newer");

    // From offset 4 the three bytes cover 456, and the 789 behind them stays, so a write from an
    // offset does not cut the file.
    runTask(provider->writeChunks(tree.at("ten"), 4, sourceOf({"ABC"})));
    EXPECT_EQ(tree.content("ten"), "0123ABC789");

    // A source with no chunks still creates the file, so an empty file can be copied.
    runTask(provider->writeChunks(tree.at("created"), 0, sourceOf({})));
    EXPECT_TRUE(tree.has("created"));
    EXPECT_EQ(tree.content("created"), "");

    const std::string big = patternOf(600'000);
    runTask(provider->writeChunks(tree.at("big"), 0,
                                  sourceOf({big.substr(0, 262'144), big.substr(262'144, 262'144),
                                            big.substr(524'288)})));
    EXPECT_EQ(tree.content("big"), big);

    // An offset other than zero means going on with a file that is there, so a missing one is an
    // error and is not created.
    EXPECT_EQ(codeOf(errorOf(provider->writeChunks(tree.at("missing"), 4, sourceOf({"x"})))),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(tree.has("missing"));
}

// A new file is written only where nothing is, as exists() tells it; where
// an item is, nothing changes and no chunk is taken.
TEST_F(LocalFileProviderTest, ANewFileIsWrittenOnlyWhereNothingIs)
{
    tree.file("taken", "the user's file");
    tree.folder("folder");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);
    struct Case {
        const char* name;
        bool written;
    };
    const Case cases[] = {{"free", true}, {"taken", false}, {"folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int taken = 0;
        // The wrapper counts how often a chunk is asked for, including the last request that gives
        // nothing.
        ChunkSource source = [&taken, inner = sourceOf({"new", "er"})] {
            ++taken;
            return inner();
        };
        const auto error = errorOf(provider->writeNewChunks(tree.at(c.name), std::move(source)));
        if (c.written) {
            EXPECT_FALSE(error);
            EXPECT_EQ(tree.content(c.name), "newer");
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), FileProviderError::Kind::alreadyExists);
        // Zero requests show that the refusal comes before the source is touched, so the caller
        // loses none of its data.
        EXPECT_EQ(taken, 0);
    }
    EXPECT_EQ(tree.content("taken"), "the user's file");
}

TEST_F(LocalFileProviderTest, ACancelledWriteDoesNotWriteTheChunkItTook)
{
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);
    int asked = 0;
    const auto outcome = runCancelling([&](asio::cancellation_signal& cancel) {
        return provider->writeChunks(tree.at("out"), 0, [&]() -> asio::awaitable<std::optional<Bytes>> {
            // The signal fires during the second request, which still returns its chunk. The
            // writer then holds "second" and has to check for cancellation before writing it.
            if (++asked == 2)
                cancel.emit(asio::cancellation_type::terminal);
            co_return bytesOf(asked == 1 ? "first" : "second");
        });
    });
    EXPECT_TRUE(isCancellation(outcome));
    EXPECT_EQ(asked, 2);
    // What was written before the cancel stays; the partial file is not removed.
    EXPECT_EQ(tree.content("out"), "first");
}

TEST_F(LocalFileProviderTest, TextIsReadLossilyAndWrittenWhole)
{
    // The literal is split because a hex escape takes in all hex digits that follow it, and b is
    // one.
    tree.file("mixed", std::string("a\xFF" "b"));
    tree.file("long", "a much longer content");
    tree.folder("dir");
    auto provider = std::make_shared<LocalFileProvider>(tree.base(), true);

    // FF cannot occur in UTF-8, so it becomes the replacement character U+FFFD, the bytes EF BF
    // BD. The valid bytes around it stay.
    EXPECT_EQ(runTask(provider->readText(tree.at("mixed"))), "a\xEF\xBF\xBD" "b");

    runTask(provider->writeText(tree.at("long"), "short"));
    EXPECT_EQ(tree.content("long"), "short");
    // Writing empty text still makes the file, which the has() check tells apart from a file that
    // was not created.
    runTask(provider->writeText(tree.at("new"), ""));
    EXPECT_TRUE(tree.has("new"));
    EXPECT_EQ(tree.content("new"), "");
    EXPECT_EQ(runTask(provider->readText(tree.at("new"))), "");

    EXPECT_EQ(codeOf(errorOf(provider->writeText(tree.at("dir"), "x"))), std::errc::is_a_directory);
    EXPECT_EQ(codeOf(errorOf(provider->readText(tree.at("missing")))), std::errc::no_such_file_or_directory);
}

// A dangling link inside a confined root is judged by its own folder, so a
// write must not follow it to a place outside.
TEST_F(LocalFileProviderTest, ConfinedWritesDoNotFollowADanglingLinkOut)
{
    tree.folder("docs");
    tree.folder("outside");
    tree.link("docs/trap", tree.at("outside/planted"));
    auto provider = std::make_shared<LocalFileProvider>(tree.at("docs"), true);

    // The checks accept any FileProviderError, since which one arrives is left open. What counts
    // is that nothing appears at the link's target.
    EXPECT_TRUE(errorOf(provider->writeText(tree.at("docs/trap"), "x")));
    EXPECT_TRUE(errorOf(provider->writeChunks(tree.at("docs/trap"), 0, sourceOf({"x"}))));
    EXPECT_TRUE(errorOf(provider->writeNewChunks(tree.at("docs/trap"), sourceOf({"x"}))));
    EXPECT_FALSE(tree.has("outside/planted"));
}

}  // namespace
}  // namespace orrindel
