// The file operations of a pane column on a real folder tree, each on the
// local disk and through sftp-server, driven as the user drives them: the
// sheets, the in-place questions with real keys, the list's callbacks.
#include "PaneOperationsTestSupport.hpp"

#include <app/sftp-panes/ChmodSheet.hpp>
#include <app/sftp-panes/NameSheet.hpp>
#include <app/sftp-tab/PaneFileOperations.hpp>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>

namespace orrindel::test {
namespace {

// Each TEST_P below runs once per Where value. Only the left pane's source changes with it, so a
// difference between two runs comes from the provider and not from the test's steps.
class PaneOperationsTest : public PaneTabFixture, public ::testing::WithParamInterface<Where> {
protected:
    // The right pane is on the local disk at L in both variants; the tests act on the left one
    // only.
    void openOn(Where where) { open(provider(where), T, std::make_shared<LocalFileProvider>("/", false), L); }

    // Null both when no sheet is open and when the open sheet is of another kind, because
    // qobject_cast checks the type at run time.
    NameSheet* nameSheet() const { return qobject_cast<NameSheet*>(leftColumn().sheet()); }

    // The name sheet of the left column, committed with `name` by Return.
    void createThroughSheet(bool isFile, const QString& name) {
        // The sheet is opened by a direct call, but the name is committed by a real Return in its
        // field. The outcome arrives later, as a console line or as a question, so the caller has
        // to wait for one of them. A failed ASSERT leaves this helper only, not the test that
        // called it.
        leftColumn().showNameSheet(isFile);
        NameSheet* sheet = nameSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->field()->setText(name);
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        settle();
    }

    // The bundle createItem and renameItem take when a test calls them without a sheet. The tab
    // goes in as a bare pointer, so the tab must outlive the operation.
    PaneWork work() const { return PaneWork{left, tab->console(), tab.get(), SFTPTab::Side::left}; }

    // Returns a copy, so the entry stays usable after the pane lists again. A missing row marks
    // the test as failed and yields an empty entry, and the test goes on.
    FileEntry rowNamed(const std::string& name) const {
        const FileEntry* found = entryNamed(*left, name);
        EXPECT_NE(found, nullptr) << name;
        return found ? *found : FileEntry{};
    }
};

// The console is not cleared here, so the waits count up: the nth operation waits for n lines.
// Each operation starts only after the line of the one before, which is what fixes the order
// compared at the end.
TEST_P(PaneOperationsTest, EachOperationLeavesItsLineAtItsLevelAndRelistsThePane) {
    writeFile(T / "a.txt", "alpha");
    writeFile(T / "b.txt", "bravo");
    openOn(GetParam());
    // The other side is made active first; otherwise the check that a create activates the left
    // pane would pass without proving anything.
    tab->activate(SFTPTab::Side::right);

    createThroughSheet(false, QStringLiteral("New Stuff"));
    ASSERT_TRUE(waitForLines(1));
    // The console line alone does not show that the new listing is in; the cursor check needs the
    // new row.
    ASSERT_TRUE(listed(*left));
    EXPECT_TRUE(fs::is_directory(T / "New Stuff"));
    EXPECT_EQ(left->cursorPath(), pathIn(T, "New Stuff"));
    EXPECT_EQ(tab->activeSide(), SFTPTab::Side::left) << "a create makes its pane the active one";

    // The percent sequences must reach the disk and the console unchanged. A name used as a format
    // string would come out different in the expected lines below.
    const std::string oddName = "notes %s%n.txt";
    tab->activate(SFTPTab::Side::right);
    createThroughSheet(true, QString::fromStdString(oddName));
    ASSERT_TRUE(waitForLines(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->cursorPath() == pathIn(T, oddName); }));
    EXPECT_EQ(fs::file_size(T / oddName), 0u);
    EXPECT_EQ(tab->activeSide(), SFTPTab::Side::left);

    // A selected entry renamed stays the only selection, under its new name.
    left->selectOnly(pathIn(T, oddName));
    // Calls the column's rename callback directly with the row's copy and the new name, past any
    // in-place editing.
    leftColumn().renameEntry(rowNamed(oddName), "renamed.txt");
    ASSERT_TRUE(waitForLines(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->cursorPath() == pathIn(T, "renamed.txt"); }));
    EXPECT_EQ(left->selection(), std::set<std::string>{pathIn(T, "renamed.txt")});

    leftColumn().showPermissions(rowNamed("renamed.txt"));
    auto* chmod = qobject_cast<ChmodSheet*>(leftColumn().sheet());
    ASSERT_NE(chmod, nullptr);
    ASSERT_EQ(chmod->mode(), 0644);
    // The sheet starts at 0644 and has to end at 0755. The two differ by 0111, so the three boxes
    // clicked are the execute bits of owner, group and others.
    for (int box : {2, 5, 8}) chmod->box(box)->click();
    QTest::keyClick(chmod, Qt::Key_Return);
    ASSERT_TRUE(waitForLines(4));
    EXPECT_EQ(fs::status(T / "renamed.txt").permissions() & fs::perms::mask, fs::perms(0755));

    leftColumn().deleteEntry(rowNamed("renamed.txt"));
    ASSERT_TRUE(waitForLines(5));
    EXPECT_FALSE(fs::exists(T / "renamed.txt"));

    // Onto a name in use: refused, nothing replaced.
    leftColumn().renameEntry(rowNamed("b.txt"), "a.txt");
    ASSERT_TRUE(waitForLines(6));
    EXPECT_EQ(readAll(T / "a.txt"), "alpha");
    EXPECT_EQ(readAll(T / "b.txt"), "bravo");

    // An entry for a path that does not exist, made from a real row so that its other fields stay
    // plausible. Only name and path change, which gets the operation past the pane and lets the
    // file system refuse it.
    FileEntry ghost = rowNamed("b.txt");
    ghost.name = "ghost";
    ghost.path = pathIn(T, "ghost");
    leftColumn().showPermissions(ghost);
    ASSERT_NE(leftColumn().sheet(), nullptr);
    // Return with no box clicked still sends the mode, so the missing path produces a failure
    // line.
    QTest::keyClick(leftColumn().sheet(), Qt::Key_Return);
    ASSERT_TRUE(waitForLines(7));
    // The local disk counts an item already gone as deleted; the server does not.
    leftColumn().deleteEntry(ghost);
    ASSERT_TRUE(waitForLines(8));

    // The seven lines that are the same for both providers. The eighth, for deleting the ghost,
    // differs and is taken off the end and checked by itself.
    std::vector<Line> expected = {
        {"Created folder New Stuff", info},
        {"Created file notes %s%n.txt", success},
        {"Renamed notes %s%n.txt \u2192 renamed.txt", info},
        {"Set permissions 755 on renamed.txt", info},
        {"Deleted renamed.txt", info},
        {"Rename failed: b.txt", error},
        {"Set permissions failed: ghost", error},
    };
    auto got = lines();
    ASSERT_EQ(got.size(), 8u);
    const Line last = got.back();
    got.pop_back();
    EXPECT_EQ(got, expected);
    if (GetParam() == Where::server) {
        EXPECT_EQ(last.level, error);
        // Only the part up to the dash is fixed; the reason after it is not compared.
        EXPECT_TRUE(last.text.starts_with("Delete failed: ghost \u2014 ")) << last;
    } else {
        EXPECT_EQ(last, (Line{"Deleted ghost", info}));
    }
}

TEST_P(PaneOperationsTest, ATakenNameShowsTheNoticeAndRenameReopensAnEmptySheet) {
    writeFile(T / "a.txt", "alpha");
    // A link to nowhere: a create must neither see through it nor make its target.
    fs::create_symlink(X / "target", T / "dangling");
    openOn(GetParam());

    // One round of create, notice and answer. Return accepts the choice already selected, index 1,
    // which is the rename; Left moves to index 0 before Return; Escape leaves the question. Only
    // the first of these brings the sheet back.
    struct Case {
        bool isFile;
        const char* name;
        Qt::Key answer;
    };
    const std::vector<Case> cases = {
        {false, "a.txt", Qt::Key_Return},
        {true, "a.txt", Qt::Key_Left},
        {true, "dangling", Qt::Key_Return},
        {false, "dangling", Qt::Key_Escape},
    };
    // All rounds share one pane, so each must end with no dialog open and the keyboard back in the
    // pane before the next one opens its sheet.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.isFile ? " file" : " folder"));
        createThroughSheet(c.isFile, QString::fromUtf8(c.name));
        KeyNavConfirm* question = waitForQuestion(leftColumn());
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(leftColumn().nameConflict());
        // The conflict keeps whether a file or a folder was wanted; the reopened sheet has to be
        // of that same kind.
        EXPECT_EQ(leftColumn().nameConflict()->isFile, c.isFile);
        EXPECT_EQ(question->title(), QStringLiteral("Name already in use"));
        EXPECT_EQ(question->message(), QStringLiteral("\u201C") + QString::fromUtf8(c.name) +
                                           QStringLiteral("\u201D already exists here. Choose a different name."));
        EXPECT_EQ(question->selection(), 1);
        // press sends its key to whichever widget has the focus, so a key sent before the question
        // has taken it would land elsewhere.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == question->keyTarget(); }));
        EXPECT_FALSE(leftColumn().isActive());

        if (c.answer == Qt::Key_Left) {
            press(Qt::Key_Left);
            EXPECT_EQ(question->selection(), 0);
            press(Qt::Key_Return);
        } else {
            press(c.answer);
        }
        EXPECT_FALSE(leftColumn().nameConflict());
        if (c.answer == Qt::Key_Return) {
            // Rename: the same sheet again, empty.
            ASSERT_TRUE(leftColumn().activeSheet());
            EXPECT_EQ(leftColumn().activeSheet()->identity(),
                      c.isFile ? QStringLiteral("newfile") : QStringLiteral("mkdir"));
            ASSERT_NE(nameSheet(), nullptr);
            EXPECT_TRUE(nameSheet()->field()->text().isEmpty());
            QTest::keyClick(nameSheet()->field(), Qt::Key_Escape);
            settle();
        }
        EXPECT_FALSE(leftColumn().isDialogOpen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return leftColumn().isActive(); })) << "the keyboard returns to the pane";
    }
    // A taken name is settled in the question alone: none of the four rounds leaves a console
    // line.
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(fs::exists(X / "target")) << "nothing was made where the link points";
    EXPECT_TRUE(fs::is_symlink(T / "dangling"));
    EXPECT_EQ(readAll(T / "a.txt"), "alpha");
}

TEST_P(PaneOperationsTest, NamesNoItemMayHaveAreRefusedBeforeTheFileSystemIsAsked) {
    writeFile(T / "a.txt", "alpha");
    openOn(GetParam());
    const auto before = namesOf(left->entries());
    // The name with a NUL is given its length, 5, because a std::string built from the bare
    // literal would end at the NUL and become the valid name "nul".
    const std::vector<std::string> names = {"", ".", "..", "in/side", std::string("nul\0x", 5), "line\nbreak",
                                            "cr\rx"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        clearLines();
        // The operations are called directly, so it is they that must refuse the name and not a
        // check in the sheet. Each call leaves exactly one line, and the lines are cleared for
        // every name, so three are expected per round.
        run(*left, createItem(work(), name, false, {}));
        run(*left, createItem(work(), name, true, {}));
        run(*left, renameItem(work(), rowNamed("a.txt"), name));
        const QString shown = QString::fromStdString(name);
        // A failed create reports the refused name, while a failed rename reports the item's
        // present name, a.txt.
        EXPECT_EQ(lines(), (std::vector<Line>{{("Create folder failed: " + shown).toStdString(), error},
                                              {("Create file failed: " + shown).toStdString(), error},
                                              {"Rename failed: a.txt", error}}));
    }
    // A fresh listing shows whether any refused call made or renamed something after all. The
    // separate check on "in" covers "in/side", which could have left its parent folder behind.
    run(*left, left->refresh());
    EXPECT_EQ(namesOf(left->entries()), before);
    EXPECT_FALSE(fs::exists(T / "in"));
}

TEST_P(PaneOperationsTest, DeleteAsksFirstAndTakesAFolderWithoutWhatItsLinkLeadsTo) {
    fs::create_directories(T / "Trash" / "Deep");
    writeFile(T / "Trash" / "f.txt", "f");
    writeFile(T / "Trash" / "Deep" / "g.txt", "g");
    // The link leads out of the tree to X. If the delete followed it, keep.txt would be lost, so
    // that file is read again afterwards.
    fs::create_directory_symlink(X, T / "Trash" / "out");
    writeFile(X / "keep.txt", "keep");
    writeFile(T / "a.txt", "a");
    writeFile(T / "b.txt", "b");
    openOn(GetParam());
    tab->activate(SFTPTab::Side::left);

    // Three: asked as a count; Escape leaves everything.
    left->setSelection({pathIn(T, "Trash"), pathIn(T, "a.txt"), pathIn(T, "b.txt")});
    // The request is posted on the tab, and the column of the active side picks it up; that is why
    // the left side is activated first.
    tab->postAction(PaneAction::delete_);
    KeyNavConfirm* question = waitForQuestion(leftColumn());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("Delete All"));
    EXPECT_EQ(question->message(), QStringLiteral("Delete 3 items?"));
    EXPECT_FALSE(tab->actionRequest()) << "the acting column clears the request";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == question->keyTarget(); }));
    press(Qt::Key_Escape);
    EXPECT_FALSE(leftColumn().deleteRequest());

    // One: named, Cancel first; command-Delete deletes at once.
    left->selectOnly(pathIn(T, "Trash"));
    tab->postAction(PaneAction::delete_);
    question = waitForQuestion(leftColumn());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("Delete"));
    EXPECT_EQ(question->message(), QStringLiteral("Delete \u201CTrash\u201D?"));
    EXPECT_EQ(question->selection(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == question->keyTarget(); }));
    // Qt reports the Command key of macOS as ControlModifier and its Delete key as Key_Backspace.
    // This shortcut deletes although Cancel is the selected choice.
    press(Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(waitForLines(1));
    // The count is of selected entries, not of what they contain: Trash holds two files, a folder
    // and a link, yet it counts as 1 item.
    EXPECT_EQ(lines(), (std::vector<Line>{{"Deleted 1 item", info}}));
    EXPECT_FALSE(fs::exists(T / "Trash"));
    EXPECT_EQ(readAll(X / "keep.txt"), "keep");
    ASSERT_TRUE(listed(*left));
    EXPECT_EQ(namesOf(left->entries()), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return leftColumn().isActive(); }));
}

TEST_P(PaneOperationsTest, AfterADeleteTheCursorTakesTheRowThatFollowed) {
    openOn(GetParam());
    // Ten files f0 to f9 per round. With 3, 4 and 5 deleted, the next row is f6. With 7, 8 and 9
    // deleted, nothing follows and the cursor falls back to the last row left, again f6. With all
    // deleted there is no cursor.
    struct Case {
        std::vector<int> deleted;
        std::optional<std::string> cursor;
    };
    const std::vector<Case> cases = {
        {{3, 4, 5}, "f6"},
        {{7, 8, 9}, "f6"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleted.front());
        for (int i = 0; i < 10; ++i) writeFile(T / ("f" + std::to_string(i)), "x");
        // open handed the tree over once, before these files existed, so the new ones have to be
        // handed over again in every round.
        handToLogin(T);
        run(*left, left->refresh());
        clearLines();
        std::set<std::string> chosen;
        for (int i : c.deleted) chosen.insert(pathIn(T, "f" + std::to_string(i)));
        left->setSelection(chosen);
        tab->activate(SFTPTab::Side::left);
        tab->postAction(PaneAction::delete_);
        ASSERT_NE(waitForQuestion(leftColumn()), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == leftColumn().question()->keyTarget(); }));
        // Cancel is selected at first, so Right moves to the deleting choice and Return takes it.
        press(Qt::Key_Right);
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForLines(1));
        // The line can come before the pane has settled, so the cleared selection and the active
        // side are waited for before the listing and cursor are checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return left->selection().empty() && tab->activeSide() == SFTPTab::Side::left; }));
        ASSERT_TRUE(listed(*left));
        EXPECT_EQ(lines(), (std::vector<Line>{{"Deleted " + std::to_string(c.deleted.size()) + " items", info}}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return left->cursorPath() == (c.cursor ? std::optional(pathIn(T, *c.cursor)) : std::nullopt); }))
            << left->cursorPath().value_or("none");
        for (const auto& item : fs::directory_iterator(T)) fs::remove(item.path());
    }
}

// Gives every TEST_P above a Local and a Server run.
INSTANTIATE_TEST_SUITE_P(BothFileSystems, PaneOperationsTest, ::testing::Values(Where::local, Where::server), whereName);

// Not parameterised: the refusal depends on the server working as the login account, which root's
// ownership and modes hold back. The local provider works with the test process's own rights.
class PaneServerOperationsTest : public PaneTabFixture {};

TEST_F(PaneServerOperationsTest, AnEntryTheServerRefusesIsReportedAndTheOthersStillGo) {
    writeFile(T / "one.txt", "1");
    writeFile(T / "two.txt", "2");
    fs::create_directory(T / "Sealed");
    writeFile(T / "Sealed" / "x.txt", "x");
    writeFile(T / "Sealed" / "y.txt", "y");
    open(server, T, std::make_shared<LocalFileProvider>("/", false), L);
    // Sealed belongs to root and nobody else may write in it.
    ASSERT_EQ(::chown((T / "Sealed").c_str(), 0, 0), 0);
    for (const char* name : {"x.txt", "y.txt"}) ASSERT_EQ(::chown((T / "Sealed" / name).c_str(), 0, 0), 0);
    // Read and search without write: the server can list the folder and see its files but cannot
    // remove them.
    fs::permissions(T / "Sealed", fs::perms(0555));

    left->setSelection({pathIn(T, "one.txt"), pathIn(T, "Sealed"), pathIn(T, "two.txt")});
    tab->activate(SFTPTab::Side::left);
    tab->postAction(PaneAction::delete_);
    ASSERT_NE(waitForQuestion(leftColumn()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == leftColumn().question()->keyTarget(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::ControlModifier);
    // Three entries give two lines: one failure for Sealed, then one summary for the 2 that went.
    // The refused entry comes second in the selection and does not stop two.txt.
    ASSERT_TRUE(waitForLines(2));
    auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].level, error);
    EXPECT_TRUE(got[0].text.starts_with("Delete failed: Sealed \u2014 ")) << got[0];
    // The first letter is left out so that either case of it matches.
    EXPECT_NE(got[0].text.find("ermission"), std::string::npos) << "the server's own text: " << got[0];
    EXPECT_EQ(got[1], (Line{"Deleted 2 items", info}));
    EXPECT_TRUE(fs::exists(T / "Sealed" / "x.txt"));
    EXPECT_FALSE(fs::exists(T / "one.txt"));

    // Every entry refused: only the failure lines, and still a new listing.
    clearLines();
    run(*left, left->navigateTo(pathIn(T, "Sealed")));
    // Written behind the pane's back after it has listed the folder. The row can appear only
    // through a new listing, so waiting for it proves that one took place.
    writeFile(T / "Sealed" / "z.txt", "z");
    left->setSelection({pathIn(T / "Sealed", "x.txt"), pathIn(T / "Sealed", "y.txt")});
    tab->activate(SFTPTab::Side::left);
    tab->postAction(PaneAction::delete_);
    ASSERT_NE(waitForQuestion(leftColumn()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == leftColumn().question()->keyTarget(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryNamed(*left, "z.txt") != nullptr; }, 20000)) << "re-listed";
    got = lines();
    // One failure per entry and no third line: with nothing deleted, no summary is written.
    ASSERT_EQ(got.size(), 2u);
    for (const auto& line : got) {
        EXPECT_EQ(line.level, error);
        EXPECT_TRUE(line.text.starts_with("Delete failed: ")) << line;
    }
    EXPECT_EQ(left->cursorPath(), pathIn(T / "Sealed", "x.txt"));
}

}  // namespace
}  // namespace orrindel::test
