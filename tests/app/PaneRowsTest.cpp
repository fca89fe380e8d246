// The rows a pane shows: sorting, the selection and keyboard cursor, the
// column widths and the date cell.
#include "PaneTestSupport.hpp"

#include <app/sftp-panes/ModifiedText.hpp>

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using Names = std::vector<std::string>;
using Key = PaneModel::SortKey;

// Makes plain files in "/d" in the order given. That order matters, because the sort tests use it
// to settle ties.
std::vector<FileEntry> filesNamed(const Names& names) {
    std::vector<FileEntry> entries;
    for (const auto& name : names) entries.push_back(entry("/d", name));
    return entries;
}

using PaneSortTest = PaneFixture;

TEST_F(PaneSortTest, NamesFollowTheLocaleIgnoringCaseAndKeepTheListingOrderOfEqualNames) {
    struct Case {
        const char* locale;
        Names listing;
        Names shown;
    };
    // Names that differ only in case are ties and keep their listing order: from b, B, a, A come
    // a, A, b, B. The language decides where "ä" goes, after "z" in Swedish and next to "a" in
    // German. In the "C" row the names compare by character code in lower case, so "_" (95) comes
    // before "a" (97).
    const Case cases[] = {
        {"en_US", {"b", "B", "a", "A"}, {"a", "A", "b", "B"}},
        {"en_US", {"eclair", "f", "Éclair", "ecl"}, {"ecl", "eclair", "Éclair", "f"}},
        {"sv_SE", {"z", "ä", "a"}, {"a", "z", "ä"}},
        {"de_DE", {"z", "ä", "a"}, {"a", "ä", "z"}},
        // No language chosen (LANG unset): plain text, case still ignored.
        {"C", {"b", "B", "a", "_x"}, {"_x", "a", "b", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale has to be in force before `setEntries` sorts, and it lasts for one round of
        // the loop.
        const ScopedLocale locale{QLocale(QString::fromLatin1(c.locale))};
        // A new pane for each case, because the previous one was left in descending order.
        auto pane = makePane();
        pane->setEntries(filesNamed(c.listing));
        EXPECT_EQ(namesOf(pane->visibleEntries()), c.shown);
        // Setting the key that is already in use flips the direction.
        pane->setSortKey(Key::name);
        // The reverse includes the ties: A then comes before a. A second stable sort with a
        // swapped comparison would leave tied names in listing order and fail here.
        Names reversed(c.shown.rbegin(), c.shown.rend());
        EXPECT_EQ(namesOf(pane->visibleEntries()), reversed) << "descending is the exact reverse";
    }
}

TEST_F(PaneSortTest, HeaderClicksCycleKeysAndDirectionsWithFoldersFirst) {
    const ScopedLocale locale{QLocale(QStringLiteral("en_US"))};
    using namespace std::chrono;
    // `n` whole days after the clock's epoch, so a larger number is a later date.
    const auto day = [](int n) { return std::optional<system_clock::time_point>(system_clock::time_point(hours(24 * n))); };
    // A missing date is passed on as such; sorting has to find a place for entries without one.
    const auto file = [](const std::string& name, std::uint64_t size, std::optional<system_clock::time_point> date) {
        FileEntry made = entry("/d", name, false, size);
        made.modified = date;
        return made;
    };
    // `Docs` has no date and `apps.d` has day 0, so the folders too show where a missing date
    // sorts.
    FileEntry docs = entry("/d", "Docs", true);
    FileEntry apps = entry("/d", "apps.d", true);
    apps.modified = day(0);
    // In the provider's order.
    const std::vector<FileEntry> listing{
        file("b.TXT", 10, day(2)), docs, file("a.txt", 10, std::nullopt), file("noext", 5, day(1)),
        file(".profile", 20, day(3)), file("notes.", 10, day(1)), apps, file("c.md", 0, std::nullopt),
    };

    auto pane = makePane();
    // `.profile` would otherwise be left out of the rows, and the table lists it.
    pane->setShowHidden(true);
    pane->setEntries(listing);
    pane->setPath("/d");
    // The click sets both cursor and selection on one file, which each later sort must leave on
    // that file.
    pane->selectByClick("/d/noext");

    // One header click and the state after it. The steps build on each other, so their order is
    // part of the test.
    struct Click {
        std::optional<Key> click;  // none: as the listing arrives
        Key key;
        bool ascending;
        Names shown;
    };
    // A new key starts ascending and the same key flips; going from a descending key to another
    // one starts ascending again. Folders stay ahead in both directions, each group being reversed
    // by itself. Ties differ by key: with equal extensions the names decide, so a.txt precedes
    // b.TXT although it was listed later, while equal sizes keep the listing order, so b.TXT,
    // a.txt and notes. (10 each) stay as listed.
    const Click clicks[] = {
        {std::nullopt, Key::name, true, {"apps.d", "Docs", ".profile", "a.txt", "b.TXT", "c.md", "noext", "notes."}},
        {Key::name, Key::name, false, {"Docs", "apps.d", "notes.", "noext", "c.md", "b.TXT", "a.txt", ".profile"}},
        // No extension first (".profile", "notes." have none), TXT and txt alike.
        {Key::ext, Key::ext, true, {"apps.d", "Docs", ".profile", "noext", "notes.", "c.md", "a.txt", "b.TXT"}},
        // Equal sizes in listing order, and in its reverse descending.
        {Key::size, Key::size, true, {"Docs", "apps.d", "c.md", "noext", "b.TXT", "a.txt", "notes.", ".profile"}},
        {Key::size, Key::size, false, {"apps.d", "Docs", ".profile", "notes.", "a.txt", "b.TXT", "noext", "c.md"}},
        {Key::size, Key::size, true, {"Docs", "apps.d", "c.md", "noext", "b.TXT", "a.txt", "notes.", ".profile"}},
        // No date first, and last descending.
        {Key::modified, Key::modified, true, {"Docs", "apps.d", "a.txt", "c.md", "noext", "notes.", "b.TXT", ".profile"}},
        {Key::modified, Key::modified, false, {"apps.d", "Docs", ".profile", "b.TXT", "notes.", "noext", "c.md", "a.txt"}},
        {Key::ext, Key::ext, true, {"apps.d", "Docs", ".profile", "noext", "notes.", "c.md", "a.txt", "b.TXT"}},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << "click " << (c.click ? static_cast<int>(*c.click) : -1) << " -> "
                                        << static_cast<int>(c.key) << (c.ascending ? " up" : " down"));
        // The spies are made anew for each step, so they count the notices of this click alone.
        QSignalSpy listing(pane.get(), &PaneModel::listingChanged);
        QSignalSpy sort(pane.get(), &PaneModel::sortChanged);
        if (c.click) pane->setSortKey(*c.click);
        EXPECT_EQ(pane->sortKey(), c.key);
        EXPECT_EQ(pane->sortAscending(), c.ascending);
        EXPECT_EQ(namesOf(pane->visibleEntries()), c.shown);
        EXPECT_EQ(listing.count(), c.click ? 1 : 0) << "one recompute, one notice";
        EXPECT_EQ(sort.count(), c.click ? 1 : 0);
        // Rows keep their paths: selection and cursor stay.
        EXPECT_EQ(pane->cursorPath(), "/d/noext");
        EXPECT_EQ(pane->selection(), std::set<std::string>{"/d/noext"});
        // "noext" is in each expected list, so the search finds it and the difference is its row
        // number.
        const auto row = static_cast<std::size_t>(std::find(c.shown.begin(), c.shown.end(), "noext") - c.shown.begin());
        EXPECT_EQ(pane->visibleIndex("/d/noext"), row);
    }
}

// Rows a, b, c, d, e in /d, so the parent row ".." comes first.
class PaneCursorTest : public PaneFixture {
protected:
    // Any folder but "/" has a parent row. The rows are then ".." at 0, a at 1 and so on to e at
    // 5.
    PaneCursorTest() {
        pane->setPath("/d");
        pane->setEntries(filesNamed({"a", "b", "c", "d", "e"}));
    }
    std::shared_ptr<PaneModel> pane = makePane();
};

TEST_F(PaneCursorTest, CursorAndSelectionOperationsFollowTheirTable) {
    using Paths = std::set<std::string>;
    using Answer = std::optional<std::string>;
    // `before` prepares the pane and `act` is the one operation under test. `answer` is what `act`
    // returned, and stays empty for operations that return nothing; the other fields are the
    // pane's state afterwards.
    struct Case {
        const char* what;
        std::function<void(PaneModel&)> before;
        std::function<Answer(PaneModel&)> act;
        Answer answer;
        Answer cursor;
        Paths selection;
        Answer anchor;
        bool byClick;
    };
    // The inner function copies `delta` and `extend`, since it runs long after this call has
    // returned.
    const auto moved = [](int delta, bool extend) {
        return [=](PaneModel& p) { return p.moveCursorBy(delta, extend); };
    };
    const auto at = [](const char* path) { return [=](PaneModel& p) { p.setCursorPath(path); }; };
    const auto nothing = [](PaneModel&) {};
    // Moves stop at the ends: from b, row 2, a step of -9 ends on row 0. Without a cursor, Down
    // enters at the top and Up at the bottom. A plain move drops a selection made by a click but
    // keeps one made with Space. The parent row can hold the cursor, yet is never part of a
    // selection.
    const Case cases[] = {
        {"Down on the last row stays there", at("/d/e"), moved(1, false), "/d/e", "/d/e", {}, {}, false},
        {"Down without a cursor takes the parent row", nothing, moved(1, false), "..", "..", {}, {}, false},
        {"Up without a cursor takes the last row", nothing, moved(-1, false), "/d/e", "/d/e", {}, {}, false},
        {"Up far beyond the top stops at the parent row", at("/d/b"), moved(-9, false), "..", "..", {}, {}, false},
        {"Down after a click drops the click's selection", [](PaneModel& p) { p.selectByClick("/d/c"); },
         moved(1, false), "/d/d", "/d/d", {}, {}, false},
        {"Down after Space keeps its selection", [](PaneModel& p) { p.toggleSelection("/d/c"); }, moved(1, false),
         "/d/d", "/d/d", {"/d/c"}, "/d/c", false},
        {"Shift+Up onto the parent row is a plain Up", [](PaneModel& p) { p.selectByClick("/d/a"); }, moved(-1, true),
         "..", "..", {}, {}, false},
        {"Shift+Down from a fresh folder selects the row landed on", at("/d/a"), moved(1, true), "/d/b", "/d/b",
         {"/d/b"}, "/d/b", false},
        {"Shift+Down extends from the anchor",
         [](PaneModel& p) {
             // The first Shift+Down has no anchor and sets it on b, the row it lands on, not on a
             // where it began. Two more steps reach d, so the range is b to d.
             p.setCursorPath("/d/a");
             p.moveCursorBy(1, true);
         },
         moved(2, true), "/d/d", "/d/d", {"/d/b", "/d/c", "/d/d"}, "/d/b", false},
        {"Shift from the parent row anchors on the row reached",
         [](PaneModel& p) {
             // The parent row cannot be selected, so it does not serve as the start of a range,
             // and a becomes the anchor instead.
             p.setCursorPath("..");
             p.setAnchorPath("..");
         },
         moved(1, true), "/d/a", "/d/a", {"/d/a"}, "/d/a", false},
        {"the cursor of a row gone in a refresh starts again at the top",
         [](PaneModel& p) {
             // Selection and anchor are kept as paths and survive the refresh even though c is
             // gone. The cursor's path no longer matches a row, so the next Down behaves as it
             // does without a cursor.
             p.toggleSelection("/d/c");
             p.setEntries(filesNamed({"a", "b", "d", "e"}));
         },
         moved(1, false), "..", "..", {"/d/c"}, "/d/c", false},
        {"a shift-click ranges from the anchor, up or down",
         [](PaneModel& p) { p.selectByClick("/d/d"); },
         [](PaneModel& p) {
             // The anchor remains on d while the cursor goes to b, so a further shift-click would
             // again range from d.
             p.extendSelectionTo("/d/b");
             return Answer();
         },
         {}, "/d/b", {"/d/b", "/d/c", "/d/d"}, "/d/d", false},
        {"a shift-click without an anchor anchors where it lands", nothing,
         [](PaneModel& p) {
             p.extendSelectionTo("/d/c");
             return Answer();
         },
         {}, "/d/c", {"/d/c"}, "/d/c", false},
        {"a shift-click from an anchor no longer shown selects its row alone",
         [](PaneModel& p) { p.setAnchorPath("/d/gone"); },
         [](PaneModel& p) {
             // The anchor that is not shown gives no range, yet it is not replaced: it is still
             // "/d/gone" afterwards.
             p.extendSelectionTo("/d/c");
             return Answer();
         },
         {}, "/d/c", {"/d/c"}, "/d/gone", false},
        {"Space toggles a selected row off", [](PaneModel& p) { p.toggleSelection("/d/b"); },
         [](PaneModel& p) {
             // The second toggle empties the selection, but cursor and anchor stay on the row that
             // was toggled.
             p.toggleSelection("/d/b");
             return Answer();
         },
         {}, "/d/b", {}, "/d/b", false},
        {"selectOnly selects as a click and asks to be scrolled to", nothing,
         [](PaneModel& p) {
             // The reveal request carries the path the view is to scroll to, so it is returned as
             // the answer to check.
             p.selectOnly("/d/e");
             return p.revealRequest();
         },
         "/d/e", "/d/e", {"/d/e"}, "/d/e", true},
        {"placeCursorAt drops the selection and asks to be scrolled to",
         [](PaneModel& p) { p.selectByClick("/d/a"); },
         [](PaneModel& p) {
             // The anchor goes together with the selection, so a later shift-click starts a new
             // range.
             p.placeCursorAt("/d/c");
             return p.revealRequest();
         },
         "/d/c", "/d/c", {}, {}, false},
        {"an index past the end takes the last row", nothing,
         [](PaneModel& p) {
             // There are five files, so 9 is beyond the last and ends on e.
             p.moveCursorToIndex(9);
             return Answer();
         },
         {}, "/d/e", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own pane, so that no cursor, anchor or selection passes from one case
        // to the next.
        auto p = makePane();
        p->setPath("/d");
        p->setEntries(filesNamed({"a", "b", "c", "d", "e"}));
        c.before(*p);
        // The operation runs here, so this line has to come before the checks of the state it
        // leaves.
        EXPECT_EQ(c.act(*p), c.answer);
        EXPECT_EQ(p->cursorPath(), c.cursor);
        EXPECT_EQ(p->selection(), c.selection);
        EXPECT_EQ(p->anchorPath(), c.anchor);
        EXPECT_EQ(p->selectedByClick(), c.byClick);
    }
}

TEST_F(PaneCursorTest, SelectedEntriesAreTheShownSelectionInRowOrderElseTheCursorsEntry) {
    // The parent row has no entry of its own, so nothing is selected for an action to work on.
    pane->setCursorPath("..");
    EXPECT_TRUE(pane->selectedEntries().empty());
    pane->setCursorPath("/d/b");
    EXPECT_EQ(namesOf(pane->selectedEntries()), Names{"b"});
    pane->setCursorPath("/d/gone");
    EXPECT_TRUE(pane->selectedEntries().empty());

    // The paths go in out of order and with one that is not shown. The rows decide the order of
    // the result, and the unknown path drops out.
    pane->setSelection({"/d/e", "/d/a", "/d/gone"});
    EXPECT_EQ(namesOf(pane->selectedEntries()), (Names{"a", "e"}));
    pane->setSortKey(Key::name);  // descending
    EXPECT_EQ(namesOf(pane->selectedEntries()), (Names{"e", "a"}));

    // A selection of rows no longer shown acts on nothing, not on the cursor.
    pane->setSelection({"/d/gone"});
    // The cursor is on a row that is shown, yet the result is empty: it steps in when the
    // selection itself is empty, not when the selected rows are missing.
    pane->setCursorPath("/d/b");
    EXPECT_TRUE(pane->selectedEntries().empty());
}

TEST_F(PaneCursorTest, TypingWalksThroughMatchingNamesAndWrapsAround) {
    // The rows are then "..", Rakefile, readme and src, with two names that begin with the same
    // letter in different case.
    pane->setEntries(filesNamed({"Rakefile", "readme", "src"}));
    pane->setCursorPath("/d/readme");
    pane->setSelection({"/d/src"});
    // The search starts after the cursor's row. From readme it passes src, wraps round at the end
    // and finds Rakefile.
    EXPECT_EQ(pane->typeSelect(QStringLiteral("r")), "/d/Rakefile");
    // Case is ignored, and the cursor is now on Rakefile, so the next match is readme.
    EXPECT_EQ(pane->typeSelect(QStringLiteral("R")), "/d/readme");
    // Without a match the answer is empty and the cursor does not move.
    EXPECT_EQ(pane->typeSelect(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(pane->cursorPath(), "/d/readme");
    pane->setCursorPath("..");
    EXPECT_EQ(pane->typeSelect(QStringLiteral("s")), "/d/src");
    EXPECT_EQ(pane->selection(), std::set<std::string>{"/d/src"}) << "typing never touches the selection";

    // Nothing shown: every cursor operation leaves the cursor alone or clears it.
    pane->setEntries({});
    EXPECT_EQ(pane->typeSelect(QStringLiteral("s")), std::nullopt);
    // The index counts the files and not the parent row, so with no files there is nothing to land
    // on and the cursor is cleared.
    pane->moveCursorToIndex(0);
    EXPECT_EQ(pane->cursorPath(), std::nullopt);
    // "/" has no parent row, so now there is no row at all and a move has no place to go.
    pane->setPath("/");
    EXPECT_EQ(pane->moveCursorBy(1, false), std::nullopt);
}

TEST_F(PaneFixture, ColumnWidthsComeFromAHandEditedFileAndAreClampedWhenSaved) {
    const std::filesystem::path file = settingsFolder / "edited.conf";
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the preferences read the file.
    std::ofstream(file) << "[General]\n"
                           "sftpCol.left.ext=abc\n"
                           "sftpCol.left.size=0\n"
                           "sftpCol.left.modified=500\n"
                           "sftpCol.right.ext=nan\n"
                           "sftpCol.right.size=inf\n"
                           "sftpCol.right.modified=-3\n";
    const QString path = QString::fromStdString(file.string());
    // Both panes share these preferences. The pane's name is part of each key, which keeps their
    // widths apart.
    auto edited = std::make_shared<Preferences>(path);
    PaneModel left(QStringLiteral("left"), edited);
    PaneModel right(QStringLiteral("right"), edited);
    // A stored width has to be a finite number above zero. "abc", 0, "nan", "inf" and -3 all fail
    // this, and the default for that column takes their place: 50, 90 or 140.
    EXPECT_EQ(left.extWidth(), 50);
    EXPECT_EQ(left.sizeWidth(), 90);
    EXPECT_EQ(left.modifiedWidth(), 500) << "a stored width is used unclamped";
    EXPECT_EQ(right.extWidth(), 50);
    EXPECT_EQ(right.sizeWidth(), 90);
    EXPECT_EQ(right.modifiedWidth(), 140);

    // `asked` is the width passed to `save`, `kept` the one the pane must hold and store after
    // limiting it.
    struct Save {
        std::function<void(PaneModel&, double)> save;
        std::function<double(const PaneModel&)> width;
        double asked;
        double kept;
    };
    const auto ext = [](PaneModel& p, double w) { p.saveExtWidth(w); };
    const auto size = [](PaneModel& p, double w) { p.saveSizeWidth(w); };
    const auto modified = [](PaneModel& p, double w) { p.saveModifiedWidth(w); };
    const auto extOf = [](const PaneModel& p) { return p.extWidth(); };
    const auto sizeOf = [](const PaneModel& p) { return p.sizeWidth(); };
    const auto modifiedOf = [](const PaneModel& p) { return p.modifiedWidth(); };
    // The values lie outside each range to show its ends: 60 to 200 for the size, 30 to 160 for
    // the extension, 90 to 260 for the date. A width inside the range keeps its fraction, as 120.5
    // does. An infinite width is limited like any other, so minus infinity becomes 90.
    const Save saves[] = {
        {size, sizeOf, 500, 200}, {size, sizeOf, 10, 60},           {size, sizeOf, 120.5, 120.5},
        {ext, extOf, 1, 30},      {ext, extOf, 1e9, 160},           {modified, modifiedOf, 89, 90},
        {modified, modifiedOf, 261, 260}, {modified, modifiedOf, -std::numeric_limits<double>::infinity(), 90},
    };
    for (const Save& s : saves) {
        SCOPED_TRACE(s.asked);
        s.save(left, s.asked);
        EXPECT_EQ(s.width(left), s.kept);
        // Writes the change to the file now, since the checks below read it through new
        // preferences.
        edited->sync();
        // A later run reads what was stored for the left pane only.
        EXPECT_EQ(s.width(PaneModel(QStringLiteral("left"), std::make_shared<Preferences>(path))), s.kept);
        // The right pane still falls back to its defaults, and none of the kept values equals the
        // default of its column, so a width stored under the wrong pane would show here.
        EXPECT_NE(s.width(PaneModel(QStringLiteral("right"), std::make_shared<Preferences>(path))), s.kept);
    }
    // Limiting has no meaning for a value that compares with nothing, so the width stays at 120.5,
    // the last one saved for the size column.
    left.saveSizeWidth(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(left.sizeWidth(), 120.5) << "a width that is not a number changes nothing";

    // This pane reads other preferences, which hold no widths, so all three defaults appear.
    auto fresh = makePane(QStringLiteral("right"));
    EXPECT_EQ(fresh->extWidth(), 50);
    EXPECT_EQ(fresh->sizeWidth(), 90);
    EXPECT_EQ(fresh->modifiedWidth(), 140);
}

TEST(PaneModifiedText, ADashWithoutDateElseTheLocalesShortDateAndTime) {
    const ScopedLocale locale{QLocale(QStringLiteral("en_US"))};
    FileEntry undated = entry("/d", "a");
    // U+2014 is a long dash, the text for an entry whose date is not known.
    EXPECT_EQ(modifiedText(undated), QStringLiteral("\u2014"));

    // The time is given in the machine's local zone and turned into an instant below.
    // `modifiedText` shows local time again, so the expected text is the same in whatever zone the
    // test runs.
    const QDateTime local(QDate(2024, 1, 2), QTime(15, 4));
    FileEntry dated = undated;
    dated.modified = std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
    // The short US form writes the year with two digits and uses a twelve-hour clock, so 15:04
    // becomes 3:04 PM.
    EXPECT_EQ(modifiedText(dated), QStringLiteral("1/2/24 3:04 PM"));
}

}  // namespace
}  // namespace orrindel::test
