// The editor tab's model over OpenSSH's sftp-server and the local disk:
// loading, saving back, serialised saves, rebinding and the messages.
#include "EditorTestSupport.hpp"

#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/TextFileRead.hpp>

#include <tests/file-transfer/TransferFakes.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;

// Both helpers hand the tab's coroutine to runOn and return when it has ended, so a test reads
// from top to bottom. Tests that need work to overlap call startOn instead, which returns while
// the work is still going on and leaves its outcome in done and value.
class EditorTabModelTest : public EditorServerFixture {
protected:
    void load(EditorTab& tab) { runOn(tab, tab.load()); }
    bool save(EditorTab& tab) { return runOn(tab, tab.save()); }
};

// isLoading is true before load has been called: it means that there is no content yet, not that a
// read is running. A successful load ends that state for good here, while a failed one leaves the
// tab ready to read again.
TEST_F(EditorTabModelTest, LoadsOnceSoEditsSurviveAndAFailedLoadReadsAgain) {
    file("notes.txt", "first\n");
    EditorTab tab(server, at("notes.txt"));
    EXPECT_TRUE(tab.isLoading());
    EXPECT_FALSE(tab.isDirty()) << "a tab that has not loaded is never dirty";
    EXPECT_EQ(tab.fileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(tab.sourceLabel(), QStringLiteral("sshd"));

    load(tab);
    EXPECT_FALSE(tab.isLoading());
    EXPECT_EQ(tab.text(), QStringLiteral("first\n"));
    tab.setText(QStringLiteral("edited"));
    // The file changes behind the tab's back, so a second read would show: the text would become
    // the server's and the typed "edited" would be lost.
    file("notes.txt", "changed on the server\n");
    load(tab);
    EXPECT_EQ(tab.text(), QStringLiteral("edited")) << "a second load reads nothing";
    EXPECT_TRUE(tab.isDirty());

    EditorTab missing(server, at("later.txt"));
    load(missing);
    EXPECT_TRUE(missing.didFail());
    EXPECT_FALSE(missing.isDirty());
    EXPECT_EQ(missing.status(), EditorTab::loadFailedText);
    file("later.txt", "now here");
    load(missing);
    EXPECT_FALSE(missing.didFail());
    EXPECT_EQ(missing.status(), std::nullopt);
    EXPECT_EQ(missing.text(), QStringLiteral("now here"));
}

// A load given up halfway must leave the tab as if it had not been asked, or the next view would
// wait for content that nobody reads.
TEST_F(EditorTabModelTest, ALoadCancelledWhileTheServerIsHeldChangesNothingAndTheNextLoadReads) {
    file("held.txt", "content");
    EditorTab tab(server, at("held.txt"));
    holdServer();
    // This pointer plays the part of the view. The predicate holds it weakly, since a strong copy
    // inside the coroutine would keep it alive and the load would not learn that its view has
    // gone.
    auto view = std::make_shared<int>(0);
    std::weak_ptr<int> alive = view;
    auto first = startOn(tab, tab.load([alive] { return alive.expired(); }));
    // Gives the load time to reach the held server, so that the cancel arrives in the middle of
    // the work and not before it.
    QTest::qWait(100);
    view.reset();  // the view goes away
    releaseServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 20000));
    // Still loading, and without a failure: this is what lets the load below read the file.
    EXPECT_TRUE(tab.isLoading());
    EXPECT_FALSE(tab.loadedOnce());
    EXPECT_TRUE(tab.text().isEmpty());

    load(tab);
    EXPECT_FALSE(tab.isLoading());
    EXPECT_EQ(tab.text(), QStringLiteral("content"));
}

TEST_F(EditorTabModelTest, SavesWriteTheTextExactlyAndTruncate) {
    const std::string big(300 * 1024, 'x');
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // In the last case 65,535 letters put the emoji's first surrogate at index 65,535, the last
    // unit of the first block, and its second at 65,536, the first unit of the next. Encoding each
    // block alone would break the character. The truncating case writes 5 bytes over a longer
    // file, whose tail would remain if the save did not cut it.
    const std::vector<Case> cases{
        {"multibyte", "a\n", "Grüße, 日本語, emoji 🙂\n"},
        {"over 256 KiB", "a", big + "end"},
        {"shorter truncates", "a much longer text than what follows\n", "short"},
        {"line ends and spaces", "x", "crlf\r\nlone cr\rnbsp\u00A0ls\u2028ps\u2029tab\tno newline"},
        // The text is turned into bytes 65,536 UTF-16 units at a time.
        {"a surrogate pair across 64 Ki units", "x", std::string(65535, 'x') + "🙂" + std::string(70000, 'y') + "🙂"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is the file's name too, so it can't contain a slash.
        const std::string path = file(c.name, c.before);
        EditorTab tab(server, path);
        load(tab);
        tab.setText(QString::fromStdString(c.after));
        EXPECT_TRUE(save(tab));
        EXPECT_EQ(readBytes(path), c.after);
        EXPECT_FALSE(tab.isDirty());
        EXPECT_TRUE(tab.savedOnce());
    }

    // What was read goes back as it was, a byte-order mark and NULs included.
    const std::string marked = std::string("\xEF\xBB\xBFmark\0nul\n", 12);
    // The length of 12 given above counts 3 bytes of mark, 4 letters, the NUL, 3 letters and the
    // line end. Without it the string would stop at the NUL and the case would test nothing.
    const std::string path = file("marked.txt", marked);
    EditorTab tab(server, path);
    load(tab);
    EXPECT_FALSE(tab.readOnly());
    tab.setText(tab.text() + QStringLiteral("!"));
    EXPECT_TRUE(save(tab));
    EXPECT_EQ(readBytes(path), marked + "!");
}

// Dirty is a comparison with the file's content, not a flag set by typing: going back to the same
// text makes the tab clean again.
TEST_F(EditorTabModelTest, UnsavedFollowsWhetherTheTextIsWhatTheFileHolds) {
    // Edits of the same length, edits back to the loaded text, and text
    // beyond ASCII (two bytes in UTF-8, a surrogate pair in UTF-16).
    struct Case {
        const char* name;
        std::string content;
        QString edit;
        bool dirty;
    };
    const std::string bom = "\xEF\xBB\xBFmark\n";
    // The literals with accents are split before the "e" because it is a hex digit and would be
    // read as part of \x9F. The two emoji differ in their last UTF-8 byte, and in UTF-16 in the
    // second surrogate alone, so a comparison that skips it would miss the change.
    const std::vector<Case> cases{
        {"same length, one letter", "abc\n", QStringLiteral("abd\n"), true},
        {"back to the file's text", "abc\n", QStringLiteral("abc\n"), false},
        {"longer", "abc\n", QStringLiteral("abc\n!"), true},
        {"accent for accent", "Gr\xC3\xBC\xC3\x9F" "e", QStringLiteral("Gr\u00FC\u00DFe"), false},
        {"accent changed", "Gr\xC3\xBC\xC3\x9F" "e", QStringLiteral("Gr\u00FC\u00E4e"), true},
        {"emoji kept", "\xF0\x9F\x99\x82", QString::fromUtf8("\xF0\x9F\x99\x82"), false},
        {"emoji changed", "\xF0\x9F\x99\x82", QString::fromUtf8("\xF0\x9F\x99\x83"), true},
        {"byte-order mark kept", bom, QString(QChar(0xFEFF)) + QStringLiteral("mark\n"), false},
        {"byte-order mark removed", bom, QStringLiteral("mark\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("dirty.txt", c.content);
        EditorTab tab(server, path);
        load(tab);
        ASSERT_FALSE(tab.isDirty());
        const QString loaded = tab.text();
        tab.setText(c.edit);
        EXPECT_EQ(tab.isDirty(), c.dirty);
        tab.setText(QStringLiteral("something else"));
        EXPECT_TRUE(tab.isDirty());
        tab.setText(c.edit);
        EXPECT_EQ(tab.isDirty(), c.dirty) << "after a detour";
        // Clean cases have nothing to write. For the others the save moves the point of
        // comparison: after "abd" is saved over "abc", the loaded "abc" is the text that counts as
        // an edit.
        if (!c.dirty) continue;
        EXPECT_TRUE(save(tab));
        EXPECT_FALSE(tab.isDirty());
        tab.setText(loaded);
        EXPECT_TRUE(tab.isDirty()) << "the old content is no longer the file's";
    }
}

TEST_F(EditorTabModelTest, FailedSavesKeepTheTextDirtyAndASaveAfterTheSessionEndedSaysWhy) {
    // Mode 0444 lets the load succeed and makes the server refuse the write. This needs an
    // ordinary user, as root is not held back by mode bits.
    const std::string locked = file("locked.txt", "old", 0444);
    EditorTab tab(server, locked);
    load(tab);
    tab.setText(QStringLiteral("new"));
    EXPECT_FALSE(save(tab));
    EXPECT_EQ(tab.status(), EditorTab::saveFailedText);
    EXPECT_TRUE(tab.isDirty());
    EXPECT_FALSE(tab.savedOnce());
    EXPECT_EQ(readBytes(locked), "old");

    const std::string open = file("open.txt", "old");
    EditorTab other(server, open);
    load(other);
    other.setText(QStringLiteral("typed"));
    EXPECT_TRUE(server->isConnected());
    endSessions();
    EXPECT_FALSE(server->isConnected());
    EXPECT_FALSE(save(other));
    EXPECT_EQ(other.status(), QStringLiteral("Not connected to the server."));
    EXPECT_TRUE(other.isDirty());

    // The same file through a new connection: the tab takes it and saves.
    other.rebind(connect());
    // Rebinding changes the connection and leaves the text alone. Reading the file again here
    // would replace "typed" with "old".
    EXPECT_EQ(other.text(), QStringLiteral("typed"));
    EXPECT_TRUE(other.isDirty());
    EXPECT_TRUE(save(other));
    EXPECT_EQ(readBytes(open), "typed");
}

// The order checked is: the first write finishes, the later saves bring the file to the newest
// text, and then the reload reads it.
TEST_F(EditorTabModelTest, OverlappingSavesEndWithTheNewestTextAndADiscardWaitsForThem) {
    const std::string path = file("busy.txt", "v0");
    EditorTab tab(server, path);
    load(tab);
    tab.setText(QStringLiteral("v1"));
    holdServer();
    auto first = startOn(tab, tab.save());
    QTest::qWait(100);
    // Typed while the first write waits, then saved twice: one more write.
    tab.setText(QStringLiteral("v2"));
    auto second = startOn(tab, tab.save());
    tab.setText(QStringLiteral("v3"));
    auto third = startOn(tab, tab.save());
    // Asked for while the saves are still waiting. If it ran at once it would read "v0" and throw
    // away what was typed.
    auto discard = startOn(tab, tab.reload());
    QTest::qWait(100);
    EXPECT_FALSE(first->done);
    EXPECT_FALSE(discard->done);
    EXPECT_TRUE(tab.isSaving());
    releaseServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done && second->done && third->done && discard->done; }, 20000));
    EXPECT_EQ(first->value, std::optional<bool>(true));
    // The second save was asked for at "v2", yet it succeeds with "v3" in the file: a save
    // promises that its text or a newer one is stored.
    EXPECT_EQ(second->value, std::optional<bool>(true));
    EXPECT_EQ(third->value, std::optional<bool>(true));
    EXPECT_EQ(readBytes(path), "v3");
    EXPECT_EQ(tab.text(), QStringLiteral("v3")) << "the discard read what the saves wrote";
    EXPECT_FALSE(tab.isDirty());

    // Text typed during a save keeps the tab dirty.
    tab.setText(QStringLiteral("v4"));
    holdServer();
    auto fourth = startOn(tab, tab.save());
    QTest::qWait(100);
    // The save under way has already taken "v4", so the file gets that, and the tab must stay
    // dirty for "v5".
    tab.setText(QStringLiteral("v5"));
    releaseServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fourth->done; }, 20000));
    EXPECT_EQ(readBytes(path), "v4");
    EXPECT_TRUE(tab.isDirty());
}

TEST_F(EditorTabModelTest, TextThatIsNotUtf8OpensReadOnlyAndIsNeverWritten) {
    // The byte E9 opens a three-byte sequence in UTF-8, but a space follows, so it can't be
    // decoded and shows as U+FFFD. Writing that text back would put replacement characters where
    // the original bytes were, which is why save refuses.
    const std::string latin1 = "caf\xE9 cr\xE8me\n";
    const std::string path = file("latin1.txt", latin1);
    EditorTab tab(server, path);
    load(tab);
    EXPECT_TRUE(tab.readOnly());
    EXPECT_FALSE(tab.canEdit());
    EXPECT_EQ(tab.status(), EditorTab::notUtf8Text);
    EXPECT_TRUE(tab.text().contains(QChar(0xFFFD)));
    tab.setReadOnly(false);
    EXPECT_TRUE(tab.readOnly()) << "Edit can't leave read-only mode";
    EXPECT_FALSE(save(tab));
    EXPECT_EQ(readBytes(path), latin1);

    // Asked for editing, it opens read-only too.
    EditorTab editing(server, path, false);
    load(editing);
    EXPECT_TRUE(editing.readOnly());
}

// Turns the outcome into a string that a test can compare: the exception's message, or "read" on
// success. The parameters are taken by value so that the coroutine's frame owns them while it is
// suspended.
asio::awaitable<std::string> readFailure(std::shared_ptr<FileProvider> provider, std::string path,
                                         std::uint64_t limit) {
    try {
        co_await readTextFile(std::move(provider), std::move(path), limit);
    } catch (const std::exception& error) {
        co_return error.what();
    }
    co_return "read";
}

TEST_F(EditorTabModelTest, FilesAboveTheLimitFailWithTheirSentence) {
    const std::string path = file("sparse.bin", "");
    // Growing the file with truncate gives it a size of 65 MiB without writing that data.
    ASSERT_EQ(::truncate(path.c_str(), 65ll * 1024 * 1024), 0);
    EditorTab tab(server, path);
    load(tab);
    EXPECT_TRUE(tab.didFail());
    EXPECT_EQ(tab.status(), QString::fromUtf8(textFileTooLargeMessage));

    // The limit holds while the bytes come too (a file growing, a device).
    auto fake = std::make_shared<testing::FakeProvider>();
    fake->setFile("/f", std::string(40, 'a'));
    // The limit itself is still allowed: 40 bytes fail with a limit of 39 and are read with a
    // limit of 40.
    EXPECT_EQ(runOn(tab, readFailure(fake, "/f", 39)), textFileTooLargeMessage);
    EXPECT_EQ(runOn(tab, readFailure(fake, "/f", 40)), "read");
    // A device tells no size and never ends: the read stops all the same.
    auto local = std::make_shared<LocalFileProvider>("/", false);
    EXPECT_NE(runOn(tab, readFailure(local, "/dev/zero", 1024 * 1024)), "read");
}

TEST_F(EditorTabModelTest, FailuresShowTheirSentence) {
    fs::path root = fs::temp_directory_path() / "orrindel-editor-root";
    fs::create_directories(root);
    // The flag confines the provider to its root, so the first case's path is refused for its
    // place, whether or not the file exists.
    auto confined = std::make_shared<LocalFileProvider>(root.string(), true);
    auto local = std::make_shared<LocalFileProvider>("/", false);
    auto failing = std::make_shared<testing::FakeProvider>("web", true);
    failing->setFile("/quota.txt", "x");
    failing->failReadAfter(0, "Quota exceeded.");
    failing->failTextWrites("/quota.txt", "Quota exceeded.");
    const QString outside = QStringLiteral("That location is outside the folder you granted access to.");
    struct Case {
        const char* name;
        std::shared_ptr<FileProvider> provider;
        std::string path;
        QString afterLoad;
        QString afterSave;
    };
    // A sentence meant for the user passes through unchanged, while a plain local or server error
    // is replaced by the tab's general text. A null provider is allowed and reads as a lost
    // connection.
    const std::vector<Case> cases{
        {"outside the granted folder", confined, "/etc/hostname", outside, outside},
        {"a local failure", local, "/no/such/folder/file", EditorTab::loadFailedText, EditorTab::saveFailedText},
        {"a server failure", server, at("none") + "/file", EditorTab::loadFailedText, EditorTab::saveFailedText},
        {"a sentence of the provider", failing, "/quota.txt", QStringLiteral("Quota exceeded."),
         QStringLiteral("Quota exceeded.")},
        {"no provider", nullptr, "/x", QStringLiteral("Not connected to the server."),
         QStringLiteral("Not connected to the server.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorTab tab(c.provider, c.path);
        load(tab);
        EXPECT_EQ(tab.status(), c.afterLoad);
        // Saving after a failed load must fail too, and its message replaces the load's: the local
        // case goes from loadFailedText to saveFailedText.
        EXPECT_FALSE(save(tab));
        EXPECT_EQ(tab.status(), c.afterSave);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace orrindel::test
