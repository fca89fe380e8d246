// The pane's location operations over a real folder tree on the local disk.
#include "PaneTestSupport.hpp"

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/PathText.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

namespace fs = std::filesystem;

// R/alpha/{inner/, a.txt}, R/beta/ (empty), R/file.txt, R/.hidden
class PaneLocationTest : public PaneFixture {
protected:
    // Members are initialised before this body runs, so `root` is ready here, while `pane` already
    // exists and must not have listed anything yet. Each temporary stream closes at the end of its
    // statement, so the files are complete on disk before a test starts.
    PaneLocationTest() {
        fs::create_directories(root / "alpha" / "inner");
        std::ofstream(root / "alpha" / "a.txt") << "a";
        fs::create_directory(root / "beta");
        std::ofstream(root / "file.txt") << "f";
        std::ofstream(root / ".hidden") << "h";
    }

    // An empty name gives the root itself, with no trailing slash, because the results are
    // compared with the pane's paths as exact strings.
    std::string at(const std::string& name) const { return name.empty() ? R : R + "/" + name; }

    // Declaration order matters: `root` is computed from `tree` and `R` from `root`. Destruction
    // runs in reverse, so the pane goes before the folder holder.
    fixtures::TempDir tree{"orrindel-pane-tree-"};
    // The tree's real path: the local provider names entries by it.
    const fs::path root = fs::canonical(tree.path());
    const std::string R = root.string();
    std::shared_ptr<PaneModel> pane = makePane();
};

// A selection and cursor that no listing holds, to tell a cleared selection
// from one left alone.
const std::string marker = "/marker";

// Sets all four values that a successful move clears or replaces, so a test can tell "cleared"
// from "never set". Call it right before the operation under test.
void mark(PaneModel& pane) {
    pane.setSelection({marker});
    pane.setAnchorPath(marker);
    pane.setCursorPath(marker);
    pane.setSelectedByClick(true);
}

// `openPath` answers false both when it opens a folder and when it fails, so the table needs the
// error text to tell the two apart. For `goUp`, false means it moved, true that it was already at
// the top, and none that a grant is needed.
std::string answerText(std::optional<bool> answer) {
    if (!answer) return "none";
    return *answer ? "true" : "false";
}

// One pane goes through the whole table, and each row expects the history left by the rows before
// it. Adding, removing or moving a row therefore changes the expected lists of the later ones.
TEST_F(PaneLocationTest, OperationsMoveHistorySelectionAndCursorAsTheEffectTableSays) {
    run(*pane, attach(pane, std::make_shared<LocalFileProvider>(R, false)));
    ASSERT_EQ(pane->path(), R);
    ASSERT_EQ(pane->cursorPath(), at("alpha"));
    ASSERT_TRUE(pane->backStack().empty()) << "no location before the first provider";

    const std::string kept = "kept";  // selection and cursor left as marked
    // For `cursor`, an empty optional expects no cursor and a cleared selection, which differs
    // from `kept`. Real cursors are absolute paths, so the word can't collide with one.
    struct Step {
        const char* what;
        std::function<std::string()> act;  // the operation's answer as text
        bool hasProvider;
        std::string path;
        std::vector<std::string> back;
        std::vector<std::string> forward;
        std::optional<std::string> cursor;  // `kept`: the marked cursor and selection stay
        std::optional<std::string> error;
        std::vector<std::string> rows;  // names shown
        std::string answer;
    };
    // The returned function runs only when its row is reached. It copies `name`, since the
    // parameter is gone by then; a reference would dangle.
    const auto navigate = [&](std::string name) {
        return [this, name] {
            run(*pane, pane->navigateTo(at(name)));
            return std::string();
        };
    };
    const auto open = [&](std::string name) {
        return [this, name] { return answerText(run(*pane, pane->openPath(at(name)))); };
    };
    const auto up = [&] { return answerText(run(*pane, pane->goUp())); };
    const auto back = [&] {
        run(*pane, pane->goBack());
        return std::string();
    };
    const auto forward = [&] {
        run(*pane, pane->goForward());
        return std::string();
    };
    // The two texts mark two orders of work. Navigating moves first and lists afterwards, so a
    // failure leaves the pane at the new path; opening leaves path, history and cursor alone on
    // failure.
    const std::string listFailed = "Couldn't list this folder.";
    const std::string openFailed = "Couldn't open that folder.";
    // Folders come before files, so "inner" precedes "a.txt" despite the alphabet.
    const std::vector<std::string> alphaRows{"inner", "a.txt"};
    const std::vector<std::string> rootRows{"alpha", "beta", "file.txt"};

    // Both stacks keep the nearest location last. From R with forward {R, alpha}, one forward goes
    // to alpha and leaves {R}; the next goes to R and leaves {}. New moves clear the forward list,
    // and navigating to the folder already shown still records it, hence beta twice after the
    // reset.
    const Step steps[] = {
        {"navigate into alpha", navigate("alpha"), true, at("alpha"), {R}, {}, at("alpha/inner"), {}, alphaRows, ""},
        {"navigate to a missing folder: moved, old rows, cursor on the first old row", navigate("missing"), true,
         at("missing"), {R, at("alpha")}, {}, at("alpha/inner"), listFailed, alphaRows, ""},
        {"back", back, true, at("alpha"), {R}, {at("missing")}, {}, {}, alphaRows, ""},
        {"up, cursor on the folder left", up, true, R, {R, at("alpha")}, {}, at("alpha"), {}, rootRows, "false"},
        {"back", back, true, at("alpha"), {R}, {R}, {}, {}, alphaRows, ""},
        {"back", back, true, R, {}, {R, at("alpha")}, {}, {}, rootRows, ""},
        {"forward", forward, true, at("alpha"), {R}, {R}, {}, {}, alphaRows, ""},
        {"open a file fails and changes nothing", open("file.txt"), true, at("alpha"), {R}, {R}, kept, openFailed,
         alphaRows, "false"},
        {"forward", forward, true, R, {R, at("alpha")}, {}, {}, {}, rootRows, ""},
        {"open an empty folder", open("beta"), true, at("beta"), {R, at("alpha"), R}, {}, {}, {}, {}, "false"},
        {"open a missing folder fails and changes nothing", open("missing"), true, at("beta"), {R, at("alpha"), R},
         {}, kept, openFailed, {}, "false"},
        {"navigate into an empty folder leaves no cursor", navigate("beta"), true, at("beta"),
         {R, at("alpha"), R, at("beta")}, {}, {}, {}, {}, ""},
        {"reset",
         [this] {
             // Reset records beta before dropping the provider, which is what lets the next row go
             // back to it. That step leaves forward empty: the state without a provider is not
             // recorded there.
             pane->reset();
             return std::string();
         },
         false, "/", {R, at("alpha"), R, at("beta"), at("beta")}, {}, {}, {}, {}, ""},
        {"back after reset returns to the folder shown before", back, true, at("beta"),
         {R, at("alpha"), R, at("beta")}, {}, {}, {}, {}, ""},
        {"up from the empty folder", up, true, R, {R, at("alpha"), R, at("beta"), at("beta")}, {}, at("beta"), {},
         rootRows, "false"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Marked afresh for each row, since the previous operation may have cleared the values.
        mark(*pane);
        EXPECT_EQ(step.act(), step.answer);
        EXPECT_EQ(pane->provider() != nullptr, step.hasProvider);
        EXPECT_EQ(pane->path(), step.path);
        EXPECT_EQ(pathsOf(pane->backStack()), step.back);
        EXPECT_EQ(pathsOf(pane->forwardStack()), step.forward);
        // An empty optional never equals a string, so rows that expect no cursor take the other
        // branch.
        if (step.cursor == kept) {
            EXPECT_EQ(pane->selection(), std::set<std::string>{marker});
            EXPECT_EQ(pane->anchorPath(), marker);
            EXPECT_EQ(pane->cursorPath(), marker);
            EXPECT_TRUE(pane->selectedByClick());
        } else {
            // Selection, anchor and click flag are cleared together, even where the cursor lands
            // on a row.
            EXPECT_TRUE(pane->selection().empty());
            EXPECT_EQ(pane->anchorPath(), std::nullopt);
            EXPECT_EQ(pane->cursorPath(), step.cursor);
            EXPECT_FALSE(pane->selectedByClick());
        }
        EXPECT_EQ(pane->error(), step.error ? std::optional<QString>(QString::fromStdString(*step.error)) : std::nullopt);
        EXPECT_EQ(namesOf(pane->visibleEntries()), step.rows);
        EXPECT_FALSE(pane->isLoading());
    }
}

TEST_F(PaneLocationTest, HistoryKeepsTheNewestHundredAndBackWithNothingOnlyClearsTheConnectTexts) {
    // Without a provider nothing is recorded, listed or moved.
    EXPECT_EQ(run(*pane, pane->openPath(R)), false);
    // The path is "/" without a provider, so going up reports the top.
    EXPECT_EQ(run(*pane, pane->goUp()), std::optional<bool>(true));
    run(*pane, pane->refresh());
    pane->pushHistory();
    EXPECT_EQ(pane->path(), "/");
    EXPECT_TRUE(pane->entries().empty());
    EXPECT_TRUE(pane->backStack().empty());

    // Both texts are set first so that clearing them is visible; with an empty back list, that is
    // all `goBack` changes here.
    pane->setConnectingLabel(QStringLiteral("web-1"));
    pane->setFailedMessage(QStringLiteral("Couldn't connect to web-1."));
    run(*pane, pane->goBack());
    EXPECT_EQ(pane->connectingLabel(), std::nullopt);
    EXPECT_EQ(pane->failedMessage(), std::nullopt);
    EXPECT_EQ(pane->provider(), nullptr);

    // Setting the provider directly lists nothing, so the made-up paths below can be pushed
    // without existing on disk.
    pane->setProvider(std::make_shared<LocalFileProvider>(R, false));
    // Pushes /p0 to /p100, 101 entries. With room for 100, /p0 is dropped and /p1 becomes the
    // oldest.
    for (int i = 0; i <= 100; ++i) {
        pane->setPath("/p" + std::to_string(i));
        pane->pushHistory();
    }
    ASSERT_EQ(pane->backStack().size(), PaneModel::maxBackStack);
    EXPECT_EQ(pane->backStack().front().path, "/p1") << "the 101st push drops the oldest";
    EXPECT_EQ(pane->backStack().back().path, "/p100");

    // Going back then forward leaves the back list as long as before.
    run(*pane, pane->goBack());
    // Back takes one entry off the full list and forward puts one on: 100, 99, 100.
    run(*pane, pane->goForward());
    EXPECT_EQ(pane->backStack().size(), PaneModel::maxBackStack);
}

TEST_F(PaneLocationTest, UpAtTheTopDoesNothingAndFromOneComponentReachesTheTop) {
    pane->setProvider(std::make_shared<LocalFileProvider>(R, false));
    mark(*pane);
    // Without `attach` the path is still "/", so this is the top, and the marks must survive.
    EXPECT_EQ(run(*pane, pane->goUp()), std::optional<bool>(true));
    EXPECT_EQ(pane->cursorPath(), marker);
    EXPECT_TRUE(pane->entries().empty()) << "nothing listed at the top";

    // The tree's first component, e.g. /tmp.
    const std::string top = "/" + std::string(pathComponents(R).front());
    // Only the path changes here; the listing comes from `goUp`, which then puts the cursor on the
    // folder it left.
    pane->setPath(top);
    EXPECT_EQ(run(*pane, pane->goUp()), std::optional<bool>(false));
    EXPECT_EQ(pane->path(), "/");
    EXPECT_EQ(pane->cursorPath(), top);
    EXPECT_TRUE(pane->visibleIndex(top)) << "the folder left is a row of the top";

    // The cursor moves over the rows alone at the top: no parent row.
    pane->setCursorPath(std::nullopt);
    // With no cursor, one step down lands on the first entry. A parent row would have taken that
    // place.
    EXPECT_EQ(pane->moveCursorBy(1, false), pane->visibleEntries().front().path);
}

TEST_F(PaneLocationTest, AConfinedProviderRefusesOutsideItsRootWithTextOrAGrantRequest) {
    const std::string granted = at("alpha");
    // The second argument confines the provider to its root; the other tests pass false.
    run(*pane, attach(pane, std::make_shared<LocalFileProvider>(granted, true)));
    ASSERT_EQ(pane->path(), granted);
    ASSERT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"inner", "a.txt"}));

    // Setting the path skips the check that `openPath` makes, so the refusal shows up at the
    // refresh, as text over the old rows.
    pane->setPath(R);
    run(*pane, pane->refresh());
    EXPECT_EQ(pane->error(), "That location is outside the folder you granted access to.");
    EXPECT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"inner", "a.txt"}));

    // Returning inside and refreshing clears the error, so the later check for no error proves
    // that the refused operations added none.
    pane->setPath(granted);
    run(*pane, pane->refresh());
    ASSERT_EQ(pane->error(), std::nullopt);
    const auto historyBefore = pathsOf(pane->backStack());
    mark(*pane);
    EXPECT_TRUE(run(*pane, pane->openPath(R))) << "a grant is needed";
    EXPECT_EQ(run(*pane, pane->goUp()), std::nullopt) << "a grant is needed for the parent";
    EXPECT_EQ(pane->path(), granted);
    EXPECT_EQ(pane->error(), std::nullopt) << "no text: the chooser asks instead";
    EXPECT_EQ(pane->cursorPath(), marker);
    EXPECT_EQ(pane->selection(), std::set<std::string>{marker});
    EXPECT_EQ(pathsOf(pane->backStack()), historyBefore);
}

TEST_F(PaneLocationTest, ShowingHiddenNamesFiltersTheListingHeldWithoutListingAgain) {
    run(*pane, attach(pane, std::make_shared<LocalFileProvider>(R, false)));
    ASSERT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"alpha", "beta", "file.txt"}));
    // The four are alpha, beta, file.txt and .hidden; filtering affects only the visible entries.
    EXPECT_EQ(pane->entries().size(), 4u) << "the listing keeps the dot file";

    // Created after the listing, this file must stay absent from both results below; its
    // appearance would mean the toggle had listed again.
    std::ofstream(root / "new.txt") << "n";  // only a new listing would show it
    pane->setShowHidden(true);
    // The dot file sorts among the files, after both folders, not at the front.
    EXPECT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"alpha", "beta", ".hidden", "file.txt"}));
    pane->setShowHidden(false);
    EXPECT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"alpha", "beta", "file.txt"}));
    EXPECT_FALSE(pane->isLoading());
}

}  // namespace
}  // namespace orrindel::test
