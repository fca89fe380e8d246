#include <app/main-window/ChipFace.hpp>
#include <app/main-window/StripModel.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

// Chips named by one letter: terminals A–E and T, a file browser F, an
// editor G, the key manager K.
class StripModelTest : public ::testing::Test {
protected:
    StripRef ref(char name) {
        if (name == 'K') return StripRef::manager(ContentPane::keys());
        auto& id = ids_[name];
        if (id.isNull()) id = QUuid::createUuid();
        if (name == 'F') return StripRef::sftp(id);
        if (name == 'G') return StripRef::editor(id);
        return StripRef::terminal(id);
    }

    std::vector<StripRef> refs(const std::string& names) {
        std::vector<StripRef> all;
        for (char name : names) all.push_back(ref(name));
        return all;
    }

    std::string names(const std::vector<StripRef>& all) {
        std::string text;
        for (const StripRef& r : all) {
            for (const auto& [name, id] : ids_) {
                if (r == ref(name)) text += name;
            }
            if (r == ref('K')) text += 'K';
        }
        return text;
    }

    // A strip that has seen the chips `names` appear, in that order.
    StripModel stripOf(const std::string& chips) {
        StripModel strip;
        strip.syncStripOrder(refs(chips));
        return strip;
    }

private:
    std::map<char, QUuid> ids_;
};

TEST_F(StripModelTest, TheLiveChipsComeInSourceOrderAndANewChipAlwaysComesLast) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid f = QUuid::createUuid();
    const QUuid g = QUuid::createUuid();
    EXPECT_EQ(liveStripRefs({a, b}, {ContentPane::knownHosts(), ContentPane::keys()}, {f}, {g}),
              (std::vector<StripRef>{StripRef::terminal(a), StripRef::terminal(b),
                                     StripRef::manager(ContentPane::knownHosts()),
                                     StripRef::manager(ContentPane::keys()), StripRef::sftp(f), StripRef::editor(g)}));

    // Each step: the live chips in source order, then the strip shown.
    struct Step {
        std::string live;
        std::string shown;
    };
    const std::vector<std::vector<Step>> histories = {
        // The first reconcile gives the source order.
        {{"AKFG", "AKFG"}},
        // A terminal B opened after a file browser comes after it.
        {{"AF", "AF"}, {"ABF", "AFB"}},
        // A duplicate placed by the sessions model beside its original
        // still gets its chip at the end.
        {{"ABC", "ABC"}, {"ADBC", "ABCD"}},
        // A closed chip leaves; opened again, it comes last.
        {{"AKB", "AKB"}, {"AB", "AB"}, {"AKB", "ABK"}},
        {{"", ""}},
    };
    for (const auto& history : histories) {
        StripModel strip;
        for (const Step& step : history) {
            SCOPED_TRACE(step.live);
            strip.syncStripOrder(refs(step.live));
            EXPECT_EQ(names(strip.visibleStripOrder()), step.shown);
            EXPECT_EQ(names(strip.tabOrder()), step.shown);
        }
    }
}

TEST_F(StripModelTest, PinningShowsPinnedChipsFirstAndUnpinningRestoresTheirPlace) {
    StripModel strip = stripOf("ABCD");
    struct Step {
        char toggled;
        std::string shown;
        std::string pinned;
    };
    const Step steps[] = {
        {'C', "CABD", "C"},
        {'A', "CABD", "CA"},
        {'C', "ABCD", "A"},
        {'A', "ABCD", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.toggled));
        strip.togglePin(ref(step.toggled));
        EXPECT_EQ(names(strip.visibleStripOrder()), step.shown);
        EXPECT_EQ(names(strip.pinnedOrder()), step.pinned);
        EXPECT_EQ(names(strip.tabOrder()), "ABCD") << "pinning never moves a chip in the user's order";
    }

    // A closed pinned chip leaves the pinned group; opened again under the
    // same reference it is unpinned, at the end.
    strip.togglePin(ref('B'));
    strip.syncStripOrder(refs("ACD"));
    EXPECT_TRUE(strip.pinnedOrder().empty());
    strip.syncStripOrder(refs("ABCD"));
    EXPECT_EQ(names(strip.visibleStripOrder()), "ACDB");
    EXPECT_TRUE(strip.isUnpinned(ref('B')));

    // A pinned reference the user's order lacks is still shown, pinned.
    StripModel lagging = stripOf("AB");
    lagging.togglePin(ref('C'));
    EXPECT_EQ(names(lagging.visibleStripOrder()), "CAB");
}

TEST_F(StripModelTest, DraggingMovesAChipWithinItsGroupOnly) {
    struct Case {
        std::string start;
        std::string pinned;
        // Pairs of dragged chip and the chip it enters.
        std::string moves;
        std::string shown;
    };
    const Case cases[] = {
        // A entering B, then C, then B again.
        {"ABCD", "", "AB", "BACD"},
        {"ABCD", "", "ABAC", "BCAD"},
        {"ABCD", "", "ABACAB", "ABCD"},
        // D leftwards over B lands just before it.
        {"ABCD", "", "DB", "ADBC"},
        // Over itself, nothing.
        {"ABCD", "", "BB", "ABCD"},
        // Never across the pinned boundary, either way.
        {"ABCD", "C", "CA", "CABD"},
        {"ABCD", "C", "AC", "CABD"},
        // Inside the pinned group only that group moves.
        {"ABCD", "CA", "CA", "ACBD"},
        // A reference that is in neither list moves nothing.
        {"ABCD", "", "EA", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + " pinned " + c.pinned + " moves " + c.moves);
        StripModel strip = stripOf(c.start);
        for (char pinned : c.pinned) strip.togglePin(ref(pinned));
        for (std::size_t i = 0; i + 1 < c.moves.size(); i += 2) strip.moveStripRef(ref(c.moves[i]), ref(c.moves[i + 1]));
        EXPECT_EQ(names(strip.visibleStripOrder()), c.shown);
    }
}

TEST_F(StripModelTest, CloseMultipleTabsListsSkipPinnedChipsAndAreEmptyExactlyWhenDisabled) {
    // A, B (pinned), C, D, E: shown B, A, C, D, E.
    StripModel strip = stripOf("ABCDE");
    strip.togglePin(ref('B'));
    using W = CloseMultipleTabs;
    struct Case {
        char chip;
        W which;
        std::string closes;
    };
    const Case cases[] = {
        {'C', W::toTheLeft, "A"},  {'C', W::toTheRight, "DE"},  {'C', W::others, "ADE"}, {'C', W::all, "ACDE"},
        {'B', W::toTheLeft, ""},   {'B', W::toTheRight, "ACDE"}, {'B', W::others, "ACDE"}, {'B', W::all, "ACDE"},
        {'E', W::toTheRight, ""},  {'A', W::toTheLeft, ""},
        // A chip the strip does not show closes nothing to either side.
        {'T', W::toTheLeft, ""},   {'T', W::toTheRight, ""},    {'T', W::others, "ACDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.chip) + " " + closeMultipleTabsTitle(c.which).toStdString());
        EXPECT_EQ(names(closeMultipleTabsList(strip, c.which, ref(c.chip))), c.closes);
    }

    // Only pinned chips beside the chip itself: nothing else to close.
    StripModel mostlyPinned = stripOf("ABC");
    mostlyPinned.togglePin(ref('A'));
    mostlyPinned.togglePin(ref('B'));
    EXPECT_EQ(names(closeMultipleTabsList(mostlyPinned, W::others, ref('C'))), "");
    EXPECT_EQ(names(closeMultipleTabsList(mostlyPinned, W::all, ref('C'))), "C");
    // Every chip pinned: nothing at all.
    mostlyPinned.togglePin(ref('C'));
    EXPECT_EQ(names(closeMultipleTabsList(mostlyPinned, W::all, ref('C'))), "");
}

TEST(ChipTextTest, ACompactChipShowsThreeCharactersAsTheUserSeesThem) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("nginx.conf"), QStringLiteral("ngi")},
        {QStringLiteral("ab"), QStringLiteral("ab")},
        {QString(), QString()},
        // A letter with its combining accent is one character.
        {QStringLiteral("e\u0301te\u0301!"), QStringLiteral("e\u0301te\u0301")},
        // An emoji outside the basic plane is one character of two code units.
        {QStringLiteral("\U0001F600ab!"), QStringLiteral("\U0001F600ab")},
    };
    for (const auto& [title, shown] : cases) EXPECT_EQ(compactChipText(title), shown) << title.toStdString();
}

}  // namespace
}  // namespace orrindel::test
