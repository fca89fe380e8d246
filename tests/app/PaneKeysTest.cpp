// The pane's key table and what each key does to a pane, its view and its
// owner.
#include "PaneViewTestSupport.hpp"

#include <app/sftp-panes/PaneKeys.hpp>

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

using Key = PaneKeyEvent::Key;
using Lines = std::vector<std::string>;
using Names = std::set<std::string>;

// `held`: any of "shift", "ctrl" (command), "meta" (control), "alt" (option).
PaneKeyEvent press(Key key, const std::string& held = {}, const QString& text = {}) {
    // The modifiers are found by substring, so "ctrl shift" sets two flags and the order of the
    // words does not matter. A misspelt word sets none and raises no error.
    PaneKeyEvent event;
    event.key = key;
    event.shift = held.find("shift") != std::string::npos;
    event.command = held.find("ctrl") != std::string::npos;
    event.control = held.find("meta") != std::string::npos;
    event.option = held.find("alt") != std::string::npos;
    event.text = text;
    return event;
}

// Key::other stands for a key without an entry of its own in the table; such a press is judged by
// its text and modifiers.
PaneKeyEvent typed(const QString& text, const std::string& held = {}) { return press(Key::other, held, text); }

// Five rows: "..", src/, .env, a.txt, b.md.
class PaneKeysTest : public PaneFixture {
protected:
    PaneKeysTest() {
        namespace fs = std::filesystem;
        // main.c gives src/ one row, so opening the folder has a known first row for the cursor to
        // land on.
        fs::create_directory(root / "src");
        std::ofstream(root / "src" / "main.c") << "int main;\n";
        std::ofstream(root / "a.txt") << "a";
        std::ofstream(root / "b.md") << "b";
        std::ofstream(root / ".env") << "e";
        // The listing has to finish before the cases run, as they move over its rows. Hidden names
        // are then shown so that .env is one of them.
        run(*pane, attach(pane, std::make_shared<LocalFileProvider>(R, false)));
        pane->setShowHidden(true);
    }

    // The parent row is identified by the literal ".." and not by a path, so it passes through
    // unchanged. `markedNames` goes the other way and cuts R and the slash off.
    std::string at(const std::string& name) const { return name == ".." ? name : R + "/" + name; }
    Names markedNames(const std::set<std::string>& paths) const {
        Names names;
        for (const auto& path : paths) names.insert(path == ".." ? path : path.substr(R.size() + 1));
        return names;
    }

    fixtures::TempDir tree{"orrindel-pane-keys-"};
    // The canonical form resolves links in the temporary folder's path, so paths put together in
    // the tests equal the ones the listing reports. `tree` is declared first because `root` and
    // `R` are built from it.
    const std::filesystem::path root = std::filesystem::canonical(tree.path());
    const std::string R = root.string();
    std::shared_ptr<PaneModel> pane = makePane();
    AppNotifications notifications;
    // Built from `notifications`, so it has to stay below it; the view made in each case takes
    // this theme by reference.
    ThemeManager theme{preferences, notifications};
    CallbackLog log;
};

TEST_F(PaneKeysTest, TheKeyTableDecidesWhatEachKeyDoes) {
    // Pins the order that the table below relies on: the folder first, then the files by name. The
    // ".." row is shown above them but is not part of `visibleEntries()`.
    ASSERT_EQ(namesOf(pane->visibleEntries()), (std::vector<std::string>{"src", ".env", "a.txt", "b.md"}));

    struct Case {
        const char* what;
        // The pane before the key: cursor, anchor, marked rows (names), the
        // row under rename, and whether the pane stands in "/".
        std::optional<std::string> cursor;
        std::optional<std::string> anchor;
        Names marked;
        PaneKeyEvent key;
        // True when the pane takes the key, even if nothing changes: Space without a cursor is
        // taken, while Return without a cursor is left to the parent widget.
        bool handled;
        // The pane after it.
        std::optional<std::string> cursorAfter;
        Names markedAfter;
        // The lines the owner's callbacks record, in order. An empty list is a check too: the key
        // must be dealt with inside the pane.
        Lines posted;
        std::optional<std::string> renaming = std::nullopt;
        bool atRoot = false;
    };
    const std::optional<std::string> none;
    // Traced with the rows "..", src, .env, a.txt, b.md: Shift+Down from .env, with the anchor
    // there, marks .env and a.txt; "s" at b.md finds nothing below and wraps to src. "main.c" as
    // the cursor afterwards is a marker for the cases that open src/, where the result comes later
    // and in another folder.
    const Case cases[] = {
        {"Down moves the cursor", "src", none, {}, press(Key::down), true, ".env", {}, {}},
        {"Up moves the cursor, onto ..", "src", none, {}, press(Key::up), true, "..", {}, {}},
        {"Down without a cursor goes to the first row", none, none, {}, press(Key::down), true, "..", {}, {}},
        {"Up without a cursor goes to the last row", none, none, {}, press(Key::up), true, "b.md", {}, {}},
        {"Down at the last row stays", "b.md", none, {}, press(Key::down), true, "b.md", {}, {}},
        {"Shift+Down extends from the anchor", ".env", ".env", {".env"}, press(Key::down, "shift"), true, "a.txt",
         {".env", "a.txt"}, {}},
        {"Ctrl+Down moves like Down", "src", none, {}, press(Key::down, "ctrl"), true, ".env", {}, {}},
        {"Return on a folder opens it", "src", none, {}, press(Key::return_), true, "main.c", {}, {}},
        {"Ctrl+Return edits, even on a folder", "src", none, {}, press(Key::return_, "ctrl"), true, "src", {},
         {"action edit"}},
        {"keypad Enter opens like Return", "src", none, {}, press(Key::keypadEnter), true, "main.c", {}, {}},
        {"Return on a file renames it", "a.txt", none, {}, press(Key::return_), true, "a.txt", {}, {}},
        {"Return on a dot file renames it", ".env", none, {}, press(Key::return_), true, ".env", {}, {}},
        {"Return on .. clears, then goes up", "..", "a.txt", {"a.txt"}, press(Key::return_), true, none, {}, {"up"}},
        {"Return without a cursor is not taken", none, none, {}, press(Key::return_), false, none, {}, {}},
        {"Return on a row not shown is not taken", "gone", none, {}, press(Key::return_), false, "gone", {}, {}},
        {"Tab switches panes", "src", none, {}, press(Key::tab), true, "src", {}, {"switch pane"}},
        {"Backtab switches panes", "src", none, {}, press(Key::backtab, "shift"), true, "src", {}, {"switch pane"}},
        {"Space marks the cursor row", "a.txt", none, {}, press(Key::space, {}, " "), true, "a.txt", {"a.txt"}, {}},
        {"Space again unmarks it", "a.txt", "a.txt", {"a.txt", "b.md"}, press(Key::space, {}, " "), true, "a.txt",
         {"b.md"}, {}},
        {"Space on .. does nothing", "..", none, {"b.md"}, press(Key::space, {}, " "), true, "..", {"b.md"}, {}},
        {"Space without a cursor does nothing", none, none, {}, press(Key::space, {}, " "), true, none, {}, {}},
        {"Backspace goes up and keeps the selection", "a.txt", "a.txt", {"a.txt"}, press(Key::backspace), true,
         "a.txt", {"a.txt"}, {"up"}},
        {"Backspace in / does nothing", "a.txt", none, {}, press(Key::backspace), true, "a.txt", {}, {}, none,
         true},
        {"Ctrl+Y views", "a.txt", none, {}, press(Key::y, "ctrl"), true, "a.txt", {}, {"action view"}},
        {"Ctrl+Shift+Y views", "a.txt", none, {}, press(Key::y, "ctrl shift"), true, "a.txt", {}, {"action view"}},
        {"Ctrl+keypad Enter edits", "a.txt", none, {}, press(Key::keypadEnter, "ctrl"), true, "a.txt", {},
         {"action edit"}},
        {"Ctrl+Return edits", "a.txt", none, {}, press(Key::return_, "ctrl"), true, "a.txt", {}, {"action edit"}},
        {"Ctrl+Shift+Return edits", "a.txt", none, {}, press(Key::return_, "ctrl shift"), true, "a.txt", {},
         {"action edit"}},
        {"Ctrl+Shift+N makes a folder", "a.txt", none, {}, press(Key::n, "ctrl shift"), true, "a.txt", {},
         {"action newFolder"}},
        {"Ctrl+N alone is not taken", "a.txt", none, {}, press(Key::n, "ctrl"), false, "a.txt", {}, {}},
        {"Ctrl+D copies", "a.txt", none, {}, press(Key::d, "ctrl"), true, "a.txt", {}, {"action copy"}},
        {"Ctrl+Alt+D copies", "a.txt", none, {}, press(Key::d, "ctrl alt"), true, "a.txt", {}, {"action copy"}},
        {"Ctrl+Shift+D moves", "a.txt", none, {}, press(Key::d, "ctrl shift"), true, "a.txt", {}, {"action move"}},
        {"Ctrl+Backspace deletes", "a.txt", none, {}, press(Key::backspace, "ctrl"), true, "a.txt", {},
         {"action delete"}},
        {"Ctrl+R resets", "a.txt", none, {}, press(Key::r, "ctrl"), true, "a.txt", {}, {"action reset"}},
        {"Meta+R is not taken", "a.txt", none, {}, press(Key::r, "meta", "r"), false, "a.txt", {}, {}},
        {"Ctrl with another key is not taken", "a.txt", none, {}, typed("b", "ctrl"), false, "a.txt", {}, {}},
        {"R alone jumps to a name", "src", none, {}, press(Key::r, {}, "r"), true, "src", {}, {}},
        {"a letter jumps to the next name", "src", none, {}, typed("a"), true, "a.txt", {}, {}},
        {"an upper-case letter too", "src", none, {}, typed("B"), true, "b.md", {}, {}},
        {"a letter with no name is taken and stays", "a.txt", none, {}, typed("q"), true, "a.txt", {}, {}},
        {"a letter wraps to the top", "b.md", none, {}, typed("s"), true, "src", {}, {}},
        {"Alt+A is not taken", "src", none, {}, typed("a", "alt"), false, "src", {}, {}},
        {"punctuation is not taken", "src", none, {}, typed("."), false, "src", {}, {}},
        {"Escape is not taken", "src", none, {}, typed(QStringLiteral("\x1b")), false, "src", {}, {}},
        {"Left is not taken", "src", none, {}, press(Key::other), false, "src", {}, {}},
        {"keys while renaming are not taken", "src", none, {}, press(Key::down), false, "src", {}, {}, "b.md"},
        {"Tab while renaming is not taken", "src", none, {}, press(Key::tab), false, "src", {}, {}, "b.md"},
    };
    // The cases share one pane, so its whole state is set again for each of them; a fresh view
    // keeps the rename text and the focus of one case out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that opened src/, or the one that stood in "/", leaves another path behind.
        // Listing R again brings its rows back before the cursor is placed on one of them.
        if (pane->path() != R) run(*pane, pane->navigateTo(R));
        // For the case in "/" the path alone is changed, without a navigation, so a.txt is still
        // there to carry the cursor.
        pane->setPath(c.atRoot ? "/" : R);
        pane->setRenamingPath(c.renaming ? std::optional(at(*c.renaming)) : std::nullopt);
        std::set<std::string> marked;
        for (const auto& name : c.marked) marked.insert(at(name));
        pane->setSelection(marked);
        pane->setAnchorPath(c.anchor ? std::optional(at(*c.anchor)) : std::nullopt);
        pane->setCursorPath(c.cursor ? std::optional(at(*c.cursor)) : std::nullopt);
        SFTPPaneView view(pane, QStringLiteral("Local"), log.callbacks(), true, 0, theme);
        // Emptied so that the name found in it after Return can have come from this key press
        // alone.
        view.setRenameText({});

        // Asked before the key is handled, because handling changes the cursor, the path or the
        // rename that the decision depends on. The call itself decides without acting, which is
        // what lets the shortcut check use it too.
        const bool decided = decidePaneKey(c.key, *pane).has_value();
        EXPECT_EQ(view.handlePaneKey(c.key), c.handled);
        EXPECT_EQ(decided, c.handled) << "the shortcut check asks the same table";
        settle();
        // An empty optional compares unequal to the marker, so cases that expect no cursor take
        // the other branch.
        if (c.cursorAfter == "main.c") {
            // Opening a folder happens in two visible steps: the path changes, then the cursor
            // moves onto the first row. Reading the cursor after the first step could still find
            // none.
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane->path() == at("src"); }));
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane->cursorPath().has_value(); }));
            EXPECT_EQ(pane->cursorPath(), at("src") + "/main.c");
        } else {
            EXPECT_EQ(pane->cursorPath(), c.cursorAfter ? std::optional(at(*c.cursorAfter)) : std::nullopt);
        }
        EXPECT_EQ(markedNames(pane->selection()), c.markedAfter);
        // Taking the lines also empties the log, so each case sees what it posted itself.
        EXPECT_EQ(log.take(), c.posted);
        const std::string what = c.what;
        // The two cases are found by their description. Reword one in the table without changing
        // it here and it falls into the else branch, which expects no rename, and fails.
        if (what == "Return on a file renames it" || what == "Return on a dot file renames it") {
            EXPECT_EQ(pane->renamingPath(), at(*c.cursor));
            EXPECT_EQ(view.renameText().toStdString(), *c.cursor) << "the whole name, extension included";
        } else {
            // Covers the cases that begin under a rename as well: the key is not taken and b.md
            // has to stay the row being renamed.
            EXPECT_EQ(pane->renamingPath(), c.renaming ? std::optional(at(*c.renaming)) : std::nullopt);
        }
        // Also matched by its description. The case starts with a.txt as anchor and as selection;
        // both have to be gone, not the marks alone.
        if (what == "Return on .. clears, then goes up") {
            EXPECT_EQ(pane->anchorPath(), std::nullopt);
        }
    }
}

TEST_F(PaneKeysTest, AKeyPressIsReadAsTheKeyItsModifiersAndItsText) {
    struct Case {
        const char* what;
        // An int and not a Qt::Key, since a letter such as 0x412 has no enumerator and arrives as
        // its plain code point.
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 scanCode;
        Key key;
        std::string held;
    };
    // The scan code counts where the letter is not Latin: 0x412 with 40 is D, with 0 it stays
    // Key::other, and 0x410 with 41 is Key::other because 41 is another key's place.
    // KeypadModifier sets none of the four flags; it shows in the key itself, as with keypad
    // Enter.
    const Case cases[] = {
        {"Down from the keypad: no modifier", Qt::Key_Down, Qt::KeypadModifier, {}, 0, Key::down, ""},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), 0, Key::keypadEnter, ""},
        {"Return", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), 0, Key::return_, ""},
        {"Ctrl is command", Qt::Key_D, Qt::ControlModifier, {}, 40, Key::d, "ctrl"},
        {"Meta is control", Qt::Key_R, Qt::MetaModifier, {}, 27, Key::r, "meta"},
        {"Alt is option", Qt::Key_Y, Qt::AltModifier, {}, 29, Key::y, "alt"},
        {"Shift+Tab arrives as Backtab", Qt::Key_Backtab, Qt::ShiftModifier, {}, 23, Key::backtab, "shift"},
        {"Ctrl+Shift+N", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, {}, 57, Key::n, "ctrl shift"},
        {"Cyrillic ve on the D key is D", 0x412, Qt::ControlModifier, {}, 40, Key::d, "ctrl"},
        {"Greek delta on the D key is D", 0x394, Qt::ControlModifier, {}, 40, Key::d, "ctrl"},
        {"a Cyrillic letter without a scan code", 0x412, Qt::ControlModifier, {}, 0, Key::other, "ctrl"},
        {"a Cyrillic letter on another key", 0x410, Qt::ControlModifier, {}, 41, Key::other, "ctrl"},
        {"Space", Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), 65, Key::space, ""},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), 22, Key::backspace, ""},
        {"a digit", Qt::Key_1, Qt::KeypadModifier, QStringLiteral("1"), 0, Key::other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QKeyEvent takes the scan code, the virtual key and the native modifiers in this order;
        // the latter two are left at 0, as the reading has to manage without them.
        const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0, c.text);
        const PaneKeyEvent read = PaneKeyEvent::from(event);
        const PaneKeyEvent expected = press(c.key, c.held, c.text);
        EXPECT_EQ(read.key, expected.key);
        EXPECT_EQ(read.shift, expected.shift);
        EXPECT_EQ(read.command, expected.command);
        EXPECT_EQ(read.control, expected.control);
        EXPECT_EQ(read.option, expected.option);
        // The text is handed on unchanged, control characters included: Return still carries
        // "\\r". Whether it can start a search is decided later, by `decidePaneKey`.
        EXPECT_EQ(read.text, c.text);
    }

    // Type-to-select reads the first character whole: a letter with its
    // combining mark, a non-Latin letter, a digit.
    struct Typed {
        QString text;
        std::optional<QString> searched;
    };
    // For "e", U+0301, "x" the search text is the first two code points, which make up one
    // character, and the x is dropped. A tab, an arrow sign and an empty text are neither letter
    // nor digit, so the key is not taken.
    const Typed typedCases[] = {
        {QStringLiteral("e\u0301x"), QStringLiteral("e\u0301")},
        {QStringLiteral("\u0416"), QStringLiteral("\u0416")},
        {QStringLiteral("7"), QStringLiteral("7")},
        {QStringLiteral("\t"), std::nullopt},
        {QStringLiteral("\u2192"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Typed& t : typedCases) {
        SCOPED_TRACE(t.text.toStdString());
        // The pane has no name starting with 7 or U+0416, and yet the key is decided: taking it
        // depends on the character, not on a match.
        const auto decided = decidePaneKey(typed(t.text), *pane);
        EXPECT_EQ(decided.has_value(), t.searched.has_value());
        // EXPECT does not stop the test, so both are checked again before they are dereferenced.
        if (decided && t.searched) {
            EXPECT_EQ(decided->text, *t.searched);
        }
    }
}

}  // namespace
}  // namespace orrindel::test
