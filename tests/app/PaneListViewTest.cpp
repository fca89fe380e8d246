// The pane list view: what it shows (rows, cells, colours, toolbar, path
// bar, header, empty, loading and error states), column resizing, clicks,
// context menus, and drags and drops. Looks are read from the rows'
// computed looks, not from pixels.
#include "PaneViewTestSupport.hpp"

#include <app/sftp-panes/KeyCapture.hpp>
#include <app/sftp-panes/PaneColumnHeader.hpp>
#include <app/sftp-panes/PaneColumns.hpp>
#include <app/sftp-panes/PaneMenus.hpp>
#include <app/ui/BusySpinner.hpp>

#include <file-transfer/FileProviderError.hpp>

#include <tests/file-transfer/TransferFakes.hpp>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace orrindel::test {
namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

// Each row as it reads: "..", "<empty folder>", "<only hidden>" or the name.
Names shownRows(const SFTPPaneView& view) {
    Names rows;
    for (int row = 0; row < view.rows().rowCount(); ++row) {
        // Rows are read through the same computed look that the painting uses. The empty-state
        // line is a row of the list too, so an empty folder below the root counts two rows: ".."
        // and that line.
        const PaneRowLook look = view.rowLook(row);
        if (look.kind == PaneListRows::Kind::emptyState) {
            rows.push_back(look.onlyHidden ? "<only hidden>" : "<empty folder>");
        } else {
            rows.push_back(look.name.toStdString());
        }
    }
    return rows;
}

using PaneListViewTest = PaneViewFixture;

TEST_F(PaneListViewTest, RowsFollowTheFolderWithTheParentRowAndTheEmptyStates) {
    // Made before a folder is open, so the later steps show the view following the model and not
    // merely reading it once. `isVisibleTo` is used because the view itself is not shown: it tells
    // whether a child would be visible if the view were.
    auto view = makeView();
    EXPECT_EQ(shownRows(*view), Names{}) << "no file system: no rows, no empty-state line";
    EXPECT_FALSE(view->pathBar()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->header()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->list()->isVisibleTo(view.get()));
    EXPECT_EQ(view->pathText(), "/");

    struct Step {
        const char* what;
        std::function<void()> act;
        Names rows;
    };
    // The steps build on each other with one view: the third opens dots/, whose names are .a and
    // .b, and the last two switch the hidden setting while standing there.
    const Step steps[] = {
        {"the tree: folders first, hidden names left out", [&] { open(); },
         {"..", "apps.d", "Docs", "dots", "empty", "Makefile", "README.MD", "report.final.txt"}},
        {"an empty folder", [&] { open(at("empty")); }, {"..", "<empty folder>"}},
        {"only hidden names", [&] { open(at("dots")); }, {"..", "<only hidden>"}},
        {"hidden names shown", [&] { pane->setShowHidden(true); }, {"..", ".a", ".b"}},
        {"hidden again", [&] { pane->setShowHidden(false); }, {"..", "<only hidden>"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Read straight after the step, without settling, so the rows have to follow the model at
        // once.
        EXPECT_EQ(shownRows(*view), step.rows);
        EXPECT_TRUE(view->pathBar()->isVisibleTo(view.get()));
        EXPECT_TRUE(view->header()->isVisibleTo(view.get()));
        EXPECT_EQ(view->pathText().toStdString(), pane->path()) << "the path bar follows the folder";
    }
}

TEST_F(PaneListViewTest, ALoadingOrFailedListingKeepsThePreviousRowsUnderTheIndicatorOrTheError) {
    using testing::FakeProvider;
    using testing::Gate;
    // A scripted provider, because a real disk can neither be held in the middle of a listing nor
    // made to fail on request.
    auto disk = std::make_shared<FakeProvider>("local", false);
    disk->setListing("/", {entry("/", "srv", true), entry("/", "notes.txt")});
    disk->setListing("/srv", {});
    disk->setListing("/gone", {});
    disk->failListing("/gone", std::make_exception_ptr(FileProviderError::notConnected()));
    run(*pane, attach(pane, disk));
    auto view = makeView();
    EXPECT_EQ(shownRows(*view), (Names{"srv", "notes.txt"})) << "no \"..\" row at /";
    EXPECT_FALSE(view->progress()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->errorLabel()->isVisibleTo(view.get()));

    run(*pane, pane->navigateTo("/srv"));
    // Settles the state before loading: the same folder shows its empty-state line when nothing is
    // running, so its absence below comes from the loading.
    ASSERT_EQ(shownRows(*view), (Names{"..", "<empty folder>"}));

    // While the gate is closed, the listing of /srv waits at it, which keeps the loading state in
    // place long enough to look at.
    auto held = std::make_shared<Gate>(GuiExecutor());
    disk->holdListing("/srv", held);
    // `start` and not `run`, which would wait for an end that cannot come before the gate opens.
    // One arrival at the gate proves that the listing is under way.
    auto refreshing = start(*pane, pane->refresh());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->arrivals() == 1; }, 10000));
    EXPECT_EQ(shownRows(*view), Names{".."}) << "no empty-state line while loading";
    EXPECT_TRUE(view->progress()->isVisibleTo(view.get()));
    held->open();
    ASSERT_TRUE(finish(refreshing));
    EXPECT_FALSE(view->progress()->isVisibleTo(view.get()));

    // Back to "/" first, so that there are rows worth keeping when the next listing fails.
    run(*pane, pane->navigateTo("/"));
    run(*pane, pane->navigateTo("/gone"));
    // The two names were listed for "/", but the path is already /gone. As that is not the root,
    // the ".." row joins them, although it was absent in "/" itself.
    EXPECT_EQ(shownRows(*view), (Names{"..", "srv", "notes.txt"})) << "the failed listing keeps the rows";
    EXPECT_TRUE(view->errorLabel()->isVisibleTo(view.get()));
    EXPECT_EQ(view->errorLabel()->text(), "Not connected to the server.");
    // As plain text, a message containing markup is shown as written and not interpreted by the
    // label.
    EXPECT_EQ(view->errorLabel()->textFormat(), Qt::PlainText);

    // Dropping the file system takes the error along with the rows, so the message does not
    // outlast the folder it was about.
    pane->reset();
    EXPECT_EQ(shownRows(*view), Names{});
    EXPECT_FALSE(view->errorLabel()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->pathBar()->isVisibleTo(view.get()));
}

TEST_F(PaneListViewTest, CellsShowSymbolExtensionSizeAndDateOfEachEntry) {
    open();
    // 2^63 is one more than the largest signed 64-bit value. With the largest unsigned value
    // below, it covers both ends of the range that a signed size cannot hold.
    FileEntry huge = entry(R, "disk.img", false, std::uint64_t{1} << 63);
    FileEntry largest = entry(R, "all.bin", false, std::numeric_limits<std::uint64_t>::max());
    // The two are added to a copy of the listing and exist in the model alone. They carry no date,
    // which the cases use for the dash in the date column.
    std::vector<FileEntry> listing = pane->entries();
    listing.push_back(huge);
    listing.push_back(largest);
    pane->setEntries(listing);
    auto view = makeView();
    const Palette& palette = theme.palette();

    struct Case {
        const char* name;
        const char* symbol;
        QColor symbolColor;
        const char* extension;
        const char* size;
        bool dated;
    };
    // The extension is the part after the last dot, in lower case: "report.final.txt" gives "txt"
    // and "README.MD" gives "md". A folder has none even with a dot in its name, and shows a dash
    // for its size. Both huge sizes stop at 2^63 - 1, about 9.22 x 10^18 bytes; unclamped, the
    // larger would read about 18.4 EB.
    const Case cases[] = {
        {"Docs", "folder", palette.accentLight, "", "\u2014", true},
        {"apps.d", "folder", palette.accentLight, "", "\u2014", true},
        {"Makefile", "doc", palette.textFaint, "", "5 bytes", true},
        {"README.MD", "doc", palette.textFaint, "md", "10 bytes", true},
        {"report.final.txt", "doc", palette.textFaint, "txt", "2 KB", true},
        // Beyond the signed range: written as the largest signed count.
        {"disk.img", "doc", palette.textFaint, "img", "9.22 EB", false},
        {"all.bin", "doc", palette.textFaint, "bin", "9.22 EB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaneRowLook look = view->rowLook(rowOf(*view, at(c.name)));
        EXPECT_EQ(look.name, QString::fromUtf8(c.name));
        EXPECT_EQ(look.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(look.symbolColor, c.symbolColor);
        EXPECT_EQ(look.extension, QString::fromUtf8(c.extension));
        EXPECT_EQ(look.size, QString::fromUtf8(c.size));
        EXPECT_FALSE(look.modified.isEmpty());
        // The date's wording depends on the locale and time, so the test asks just whether it is
        // the dash.
        EXPECT_EQ(look.modified != QStringLiteral("\u2014"), c.dated);
        EXPECT_EQ(look.nameColor, palette.textPrimary);
        EXPECT_EQ(look.extensionColor, palette.textMuted);
        EXPECT_EQ(look.detailColor, palette.textFaint);
        // An unset background means that the row paints none of its own and the list's shows
        // through.
        EXPECT_FALSE(look.background);
    }
    // Row 0 is the parent row, which has no entry; it uses the folder colour but a symbol of its
    // own.
    const PaneRowLook parent = view->rowLook(0);
    EXPECT_EQ(parent.symbol, "arrow.turn.up.left");
    EXPECT_EQ(parent.symbolColor, palette.accentLight);

    // Painting the whole list formats every row without stopping.
    show(*view, {640, 500});
    // Grabbing the viewport forces a real paint of the rows, the two huge sizes included, where
    // `rowLook` above had computed them one at a time.
    EXPECT_FALSE(view->list()->viewport()->grab().isNull());
}

TEST_F(PaneListViewTest, SelectionColoursGiveWayToTheRenameAndTheCursorOutlineNeedsAnActivePane) {
    open();
    auto view = makeView(false);
    const Palette& palette = theme.palette();
    const std::string readme = at("README.MD");
    // On a selected row the less important texts are the selection's text colour made more
    // transparent, 0.8 for the extension and 0.75 for size and date, instead of colours of their
    // own.
    QColor dimmedText = palette.selectionText;
    dimmedText.setAlphaF(0.8);
    QColor faintText = palette.selectionText;
    faintText.setAlphaF(0.75);

    struct Case {
        const char* what;
        bool selected;
        bool renaming;
        bool active;
        bool drawnSelected;
        bool outlined;
    };
    // The drawn selection is the model's selection minus the row under rename. The outline depends
    // on something else: the cursor, which is on the row in all five cases, and an active pane. So
    // the renamed row loses its background and keeps its outline.
    const Case cases[] = {
        {"selected, inactive pane", true, false, false, true, false},
        {"selected, active pane", true, false, true, true, true},
        {"selected under rename", true, true, true, false, true},
        {"not selected, active", false, false, true, false, true},
        {"not selected, inactive", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane->setSelection(c.selected ? std::set<std::string>{readme} : std::set<std::string>{});
        pane->setCursorPath(readme);
        pane->setRenamingPath(c.renaming ? std::optional<std::string>(readme) : std::nullopt);
        view->setActive(c.active);
        const PaneRowLook look = view->rowLook(rowOf(*view, readme));
        // `look.selected` is what is drawn and may differ from the model: in the third case the
        // path is still in the pane's selection while this is false.
        EXPECT_EQ(look.selected, c.drawnSelected);
        EXPECT_EQ(look.underRename, c.renaming);
        EXPECT_EQ(look.outlined, c.outlined);
        if (c.drawnSelected) {
            EXPECT_EQ(look.background, palette.selectionBackground);
            EXPECT_EQ(look.nameColor, palette.selectionText);
            EXPECT_EQ(look.symbolColor, palette.selectionText);
            EXPECT_EQ(look.extensionColor, dimmedText);
            EXPECT_EQ(look.detailColor, faintText);
        } else {
            EXPECT_FALSE(look.background);
            EXPECT_EQ(look.nameColor, palette.textPrimary);
        }
    }
    // The rename is ended so that the outline of ".." is seen by itself.
    pane->setRenamingPath(std::nullopt);
    pane->setCursorPath("..");
    view->setActive(false);
    EXPECT_FALSE(view->rowLook(0).outlined);
    view->setActive(true);
    EXPECT_TRUE(view->rowLook(0).outlined) << "the \"..\" row carries the cursor too";
    pane->reset();
    // A cursor may be set while there is no file system. It must not produce a row, nor upset the
    // view that follows it.
    pane->setCursorPath(at("x"));
    EXPECT_EQ(view->rows().rowCount(), 0);
}

TEST_F(PaneListViewTest, ToolbarButtonsFollowTheHistoryAndTheHiddenSetting) {
    open();
    auto view = makeView();
    show(*view);
    QToolButton* back = view->backButton();
    QToolButton* forward = view->forwardButton();
    const auto click = [](QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); };

    // Checked before the clicks, so that the empty log below is known to come from dimmed buttons.
    EXPECT_FALSE(back->isEnabled()) << "the first folder has no history";
    EXPECT_FALSE(forward->isEnabled());
    click(back);
    click(forward);
    EXPECT_EQ(log.take(), Lines{}) << "dimmed buttons ignore clicks";

    // A second folder gives the history its first step back; the forward button waits until that
    // step has been taken.
    open(at("Docs"));
    EXPECT_TRUE(back->isEnabled());
    click(back);
    EXPECT_EQ(log.take(), Lines{"back"});
    // The click merely reports "back" to the owner, so the pane has not moved yet. The test does
    // the owner's part here, and that is what lights up the forward button.
    run(*pane, pane->goBack());
    EXPECT_TRUE(forward->isEnabled());
    click(forward);
    EXPECT_EQ(log.take(), Lines{"forward"});

    struct Hidden {
        bool shown;
        const char* symbol;
        const char* tip;
    };
    // The symbol shows the present state and the tip what a click would do: with hidden files not
    // shown, the eye is struck through and the tip offers to show them.
    for (const Hidden h : {Hidden{false, "eye.slash", "Show hidden files"}, Hidden{true, "eye", "Hide hidden files"}}) {
        pane->setShowHidden(h.shown);
        EXPECT_EQ(view->hiddenButtonSymbol(), h.symbol);
        EXPECT_TRUE(view->hiddenButton()->toolTip().contains(QString::fromUtf8(h.tip)));
    }
    click(view->hiddenButton());
    click(view->changeButton());
    EXPECT_EQ(log.take(), (Lines{"toggle hidden", "change"})) << "no button activates the pane";

    // Refresh lists the folder again.
    std::ofstream(root / "late.txt") << "new";
    // Unlike the other buttons, refresh goes to the pane itself without asking the owner; the log
    // stays empty and the new file appears after the listing.
    click(view->refreshButton());
    // `rowOf` stays below 0 until the asynchronous listing has brought the new row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(*view, at("late.txt")) >= 0; }, 10000));
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(PaneListViewTest, ThePathBarSubmitsItsTextAsTypedAndFollowsTheFolder) {
    open();
    auto view = makeView();
    show(*view);
    QLineEdit* field = view->pathField();
    EXPECT_EQ(field->text().toStdString(), R);

    field->setFocus();
    // The typed text replaces the folder's path instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral(" ~/some where/ "));
    EXPECT_EQ(pane->path(), R) << "typing changes nothing else";
    QTest::keyClick(field, Qt::Key_Return);
    // The leading and trailing blanks and the "~" arrive untouched. Making sense of them is the
    // owner's part, so the field must neither trim nor expand.
    EXPECT_EQ(log.take(), Lines{"navigate [ ~/some where/ ]"});

    // Text set without Return stands for a path half typed when the folder changes for another
    // reason.
    field->setText(QStringLiteral("typed, not submitted"));
    open(at("Docs"));
    EXPECT_EQ(view->pathText().toStdString(), at("Docs")) << "a new folder overwrites what was typed";

    // Without a file system the bar goes; when it comes back, it shows the folder.
    pane->reset();
    pane->setPath("/elsewhere");
    // The path was changed while the bar was out of sight. When it returns, it has to show R and
    // neither this path nor the one before.
    EXPECT_FALSE(view->pathBar()->isVisibleTo(view.get()));
    open();
    EXPECT_TRUE(view->pathBar()->isVisibleTo(view.get()));
    EXPECT_EQ(view->pathText().toStdString(), R);
}

TEST_F(PaneListViewTest, HeaderTitlesSortAndOnlyTheSortColumnShowsItsChevron) {
    open();
    auto view = makeView();
    show(*view);
    // A reference to the header's own buttons, in column order: name, extension, size, date.
    const auto& titles = view->header()->sortButtons();
    // Gives one string for each title, "" where no chevron shows, so a comparison also catches a
    // second column left marked.
    const auto chevrons = [&] {
        std::vector<std::string> shown;
        for (PaneSortButton* title : titles) shown.push_back(title->chevron().toStdString());
        return shown;
    };
    // Names are compared without regard to case, so "apps.d" comes before "Docs"; the folders form
    // a block of their own above the files.
    const Names ascending{"..", "apps.d", "Docs", "dots", "empty", "Makefile", "README.MD", "report.final.txt"};
    EXPECT_EQ(chevrons(), (std::vector<std::string>{"chevron.up", "", "", ""}));
    EXPECT_EQ(shownRows(*view), ascending);

    // A click on the column that already sorts turns the direction round. The two blocks are
    // reversed separately and ".." stays on top.
    QTest::mouseClick(titles[0], Qt::LeftButton);
    EXPECT_EQ(chevrons(), (std::vector<std::string>{"chevron.down", "", "", ""}));
    EXPECT_EQ(shownRows(*view),
              (Names{"..", "empty", "dots", "Docs", "apps.d", "report.final.txt", "README.MD", "Makefile"}))
        << "reversed, folders still first";

    // Another column starts ascending, even though the name column had just been descending.
    QTest::mouseClick(titles[2], Qt::LeftButton);
    EXPECT_EQ(chevrons(), (std::vector<std::string>{"", "", "chevron.up", ""}));
    EXPECT_EQ(pane->sortKey(), PaneSortKey::size);
    EXPECT_TRUE(pane->sortAscending());
    EXPECT_EQ(log.take(), Lines{}) << "sorting is the view's own";
}

// Mouse events with explicit screen positions: the handle moves while it is
// dragged, the pointer does not.
void sendMouse(QWidget& target, QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    // The local position is worked out anew from the global one for each event, because the handle
    // may have moved since the last. A move names no button as its cause; the buttons still held
    // are passed separately in `buttons`.
    QMouseEvent event(type, target.mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

TEST_F(PaneListViewTest, DraggingAResizeHandleSetsTheColumnRightOfItFromTheWidthTheDragBeganWith) {
    open();
    auto view = makeView();
    show(*view);
    // Handle 0 lies between the name and the extension, so it sets the extension's width; sort
    // button 1 is that column's title.
    ResizeBoundaryCell& handle = *view->header()->resizeHandles()[0];
    PaneSortButton& extTitle = *view->header()->sortButtons()[1];
    // The widths in the table are worked out from 50, so another starting width should stop the
    // test here.
    ASSERT_EQ(pane->extWidth(), 50);
    // Where the extension column starts in the rows and in the header.
    const auto columnsAgree = [&] {
        // Works out the places from the model's widths exactly as the rows need them, and compares
        // them on screen with the title's. Both parts are mapped to global coordinates, as they
        // live in different widgets.
        const PaneColumnPlaces places = paneColumnPlaces(view->list()->viewport()->width(), pane->extWidth(),
                                                         pane->sizeWidth(), pane->modifiedWidth());
        const QPoint cell = view->list()->viewport()->mapToGlobal(QPoint(places.extLeft, 0));
        const QPoint title = extTitle.mapToGlobal(QPoint(0, 0));
        return cell.x() == title.x() && extTitle.width() == places.extWidth;
    };
    EXPECT_TRUE(columnsAgree());

    struct Drag {
        const char* what;
        std::vector<double> moves;  // translations, the last one also the release
        std::vector<double> widths;  // the stored width after each move
        double start;
    };
    // Moving right makes the column narrower: the width is the one at the start minus the
    // translation, held between 30 and 160. From 50, a move of 10 gives 40 and one of 100 would
    // give -50, so 30. The second drag begins at 30: -50 gives 80, and -200 would give 230, so
    // 160.
    const Drag drags[] = {
        {"100 right: narrower, down to 30", {0, 10, 100}, {50, 40, 30}, 50},
        {"200 left: wider, up to 160", {-50, -200}, {80, 160}, 30},
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.what);
        // Taken once per drag in global coordinates. Asking the handle again later would give
        // another point, because it moves along with the column.
        const QPointF pressAt = handle.mapToGlobal(QPointF(3, 7));
        sendMouse(handle, QEvent::MouseButtonPress, pressAt, Qt::LeftButton);
        for (std::size_t i = 0; i < drag.moves.size(); ++i) {
            // Translations count from the press and not from the previous move, so an error cannot
            // add up; a width held at its limit picks up again where the pointer is.
            sendMouse(handle, QEvent::MouseMove, pressAt + QPointF(drag.moves[i], 0), Qt::LeftButton);
            EXPECT_EQ(pane->extWidth(), drag.widths[i]) << "after " << drag.moves[i];
            EXPECT_EQ(preferences->sftpExtWidth(QStringLiteral("left")), pane->extWidth()) << "stored at every step";
            // The first drag opens with a move of 0, which leaves the handle merely pressed. Later
            // moves are at least 1 point away or follow one that was.
            EXPECT_EQ(handle.isDragging(), drag.moves[i] != 0 || i > 0) << "a drag starts 1 point away";
            EXPECT_TRUE(columnsAgree()) << "title and cells move together";
        }
        // Still the width from the beginning, although the column has changed with each move.
        // Measuring from the current width instead would count the same distance repeatedly.
        EXPECT_EQ(view->dragStartExt(), drag.start);
        sendMouse(handle, QEvent::MouseButtonRelease, pressAt + QPointF(drag.moves.back(), 0), Qt::NoButton);
        EXPECT_FALSE(handle.isDragging());
        EXPECT_EQ(pane->extWidth(), drag.widths.back());
    }
    EXPECT_EQ(log.take(), Lines{});
}

// A width stored by hand beyond any screen: shown at the largest width,
// never wrapped round; the drag sets it from the stored value.
TEST_F(PaneListViewTest, AStoredWidthBeyondAnyScreenIsShownSaturated) {
    // Written before a new pane is made, since the model takes its widths from the preferences
    // when it is constructed; the fixture's first pane already has its own.
    preferences->setSftpSizeWidth(QStringLiteral("left"), 1e300);
    pane = makePane();
    open();
    auto view = makeView();
    show(*view);
    EXPECT_EQ(pane->sizeWidth(), 1e300) << "kept as stored until set";
    // 600 stands for the width of the list. The size column alone exceeds it, so the name column
    // falls back to its floor and the others run off the right edge.
    const PaneColumnPlaces places = paneColumnPlaces(600, pane->extWidth(), pane->sizeWidth(), pane->modifiedWidth());
    EXPECT_EQ(places.sizeWidth, largestColumnPixels);
    EXPECT_EQ(places.nameWidth, paneNameFloor);
    // The sum of the positions has to keep growing: an integer that wrapped round would put the
    // date column to the left of the size column.
    EXPECT_GT(places.modifiedLeft, places.sizeLeft);
    // Converting a NaN or a number out of range to an integer is undefined in C++, so both have to
    // be caught before the conversion; they and negative widths give 0.
    EXPECT_EQ(columnPixels(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(columnPixels(-5), 0);
    // Painting with such widths must come to an end and yield a picture.
    EXPECT_FALSE(view->grab().isNull());

    ResizeBoundaryCell& handle = *view->header()->resizeHandles()[1];
    const QPointF pressAt = handle.mapToGlobal(QPointF(3, 7));
    sendMouse(handle, QEvent::MouseButtonPress, pressAt, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, pressAt + QPointF(5, 0), Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, pressAt + QPointF(5, 0), Qt::NoButton);
    // The drag works from the stored value: 1e300 - 5 is still 1e300 as a double, which the model
    // cuts down to its upper limit of 200.
    EXPECT_EQ(pane->sizeWidth(), 200) << "clamped by the model";
}

TEST_F(PaneListViewTest, ClicksSelectExtendToggleAndOpenAndEachClickActivatesThePane) {
    open();
    auto view = makeView();
    show(*view);
    QWidget* viewport = view->list()->viewport();
    const auto row = [&](const std::string& name) { return rowOf(*view, name == ".." ? ".." : at(name)); };
    // Through the window, as the windowing system delivers them: a
    // double-click is press, release, press with double-click, release.
    const auto inWindow = [&](const std::string& name) { return viewport->mapTo(view.get(), pointIn(*view, row(name))); };
    // The position is looked up at the time of the click, so a click still hits its row when an
    // earlier step has scrolled the list.
    const auto click = [&](const std::string& name, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, modifiers, inWindow(name));
    };
    // Sends the whole sequence of a double-click, so its first press selects just as a single
    // click does.
    const auto doubleClick = [&](const std::string& name, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseDClick(view->windowHandle(), Qt::LeftButton, modifiers, inWindow(name));
    };
    const auto names = [&](const std::set<std::string>& paths) {
        std::set<std::string> shown;
        for (const auto& path : paths) shown.insert(path.substr(path.rfind('/') + 1));
        return shown;
    };
    using Set = std::set<std::string>;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;

    struct Step {
        const char* what;
        std::function<void()> act;
        Set selection;
        std::string cursor;  // a name, "..", or "" for none
        Lines log;
    };
    // Steps run in order on one pane. After the Ctrl click the anchor is report.final.txt, so
    // Shift on dots takes the five rows between them. Ctrl with Shift then removes empty but still
    // puts the cursor there. In the double-click with Ctrl, Makefile joins README.MD once; a
    // second toggle by the second press would take it out again.
    const Step steps[] = {
        {"click a file", [&] { click("Makefile"); }, {"Makefile"}, "Makefile", {"activate"}},
        {"Ctrl adds", [&] { click("report.final.txt", ctrl); }, {"Makefile", "report.final.txt"},
         "report.final.txt", {"activate"}},
        {"Shift extends from the anchor", [&] { click("dots", shift); },
         {"dots", "empty", "Makefile", "README.MD", "report.final.txt"}, "dots", {"activate"}},
        {"Ctrl and Shift together toggle", [&] { click("empty", ctrl | shift); },
         {"dots", "Makefile", "README.MD", "report.final.txt"}, "empty", {"activate"}},
        {"click a folder", [&] { click("Docs"); }, {"Docs"}, "Docs", {"activate"}},
        {"Ctrl on \"..\" acts as a plain click", [&] { click("..", ctrl); }, {}, "..", {"activate"}},
        {"Shift on \"..\" too", [&] {
             // Gives the Shift click an anchor and a selection to lose; the log of this first
             // click is dropped so that the step is compared with its own lines.
             click("Makefile");
             log.take();
             click("..", shift);
         },
         {}, "..", {"activate"}},
        {"double-click a file: its first press clicks, then it is viewed", [&] { doubleClick("README.MD"); },
         {"README.MD"}, "README.MD", {"activate", "view " + at("README.MD")}},
        {"double-click with Ctrl", [&] { doubleClick("Makefile", ctrl); }, {"Makefile", "README.MD"},
         "Makefile", {"activate", "view " + at("Makefile")}},
        {"double-click \"..\"", [&] { doubleClick(".."); }, {}, "..", {"activate", "up"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(names(pane->selection()), step.selection);
        // No cursor is written as an empty text here, and ".." is its own identity, so neither is
        // turned into a path below R.
        EXPECT_EQ(pane->cursorPath().value_or(""), step.cursor.empty() || step.cursor == ".." ? step.cursor : at(step.cursor));
        EXPECT_EQ(log.take(), step.log);
    }

    // A click on the empty part of the list does nothing.
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {},
                      viewport->mapTo(view.get(), QPoint(20, viewport->height() - 4)));
    // No activation either: the pane learns of a click through the row it hits, and there is none
    // at this point.
    EXPECT_EQ(log.take(), Lines{});

    // A double-click on a folder opens it.
    doubleClick("Docs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->path() == at("Docs") && !pane->isLoading(); }, 10000));
    // Opening a folder is the pane's own affair, so the owner hears of the activation and nothing
    // else, while viewing a file or going up is reported to it.
    EXPECT_EQ(log.take(), Lines{"activate"});
}

TEST_F(PaneListViewTest, RowMenusNameTheirActionsForTheEntryAndTheSelection) {
    // Turns a menu into plain texts, "-" for a divider, so the order, the dividers and the
    // destructive mark are compared in one go.
    const auto labels = [](const PaneMenu& menu) {
        std::vector<std::string> texts;
        for (const auto& item : menu) {
            texts.push_back(item.kind == PaneMenuEntry::Kind::divider ? "-"
                                                                      : item.text.toStdString() +
                                                                            (item.destructive ? " (destructive)" : ""));
        }
        return texts;
    };
    // The menu is built from the entry and the selection alone; /d does not exist and no pane is
    // involved.
    const FileEntry file = entry("/d", "a.txt");
    const FileEntry folder = entry("/d", "sub", true);
    using Set = std::set<std::string>;
    struct Case {
        const char* what;
        FileEntry entry;
        Set selection;
        std::vector<std::string> labels;
    };
    const std::vector<std::string> tail{"Rename", "Permissions\u2026", "-"};
    // "All" appears when the entry is part of a selection of at least two; a selection elsewhere
    // or of the entry alone leaves the plain names. Rename and Permissions keep theirs, as they
    // act on one entry. A folder offers Open in place of View, Edit, Copy and Move, though its
    // Delete covers the whole selection.
    const Case cases[] = {
        {"a file outside a selection of three", file, {"/d/b", "/d/c", "/d/e"},
         {"View", "Edit", "Copy", "Move", "Rename", "Permissions\u2026", "-", "Delete (destructive)", "-", "New File",
          "New Folder"}},
        {"one of three selected files", file, {"/d/a.txt", "/d/b", "/d/c"},
         {"View All", "Edit All", "Copy All", "Move All", "Rename", "Permissions\u2026", "-",
          "Delete All (destructive)", "-", "New File", "New Folder"}},
        {"the only selected file", file, {"/d/a.txt"},
         {"View", "Edit", "Copy", "Move", "Rename", "Permissions\u2026", "-", "Delete (destructive)", "-", "New File",
          "New Folder"}},
        {"a folder in a multi-selection", folder, {"/d/sub", "/d/a.txt"},
         {"Open", "Rename", "Permissions\u2026", "-", "Delete All (destructive)", "-", "New File", "New Folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labels(paneRowMenu(c.entry, c.selection)), c.labels);
    }
    EXPECT_EQ(labels(paneBackgroundMenu()), (std::vector<std::string>{"New File", "New Folder"}));

    // The ".." row and the empty part of the list have the list's menu.
    open();
    auto view = makeView();
    EXPECT_EQ(labels(view->menuForRow(0)), (std::vector<std::string>{"New File", "New Folder"}));
    // Row -1 is how a position below the last row is passed on.
    EXPECT_EQ(labels(view->menuForRow(-1)), (std::vector<std::string>{"New File", "New Folder"}));
}

TEST_F(PaneListViewTest, MenuActionsActOnTheEntryOrOnTheWholeSelection) {
    open();
    auto view = makeView();
    const std::string makefile = at("Makefile");
    const std::string readme = at("README.MD");
    const std::string report = at("report.final.txt");
    const std::string docs = at("Docs");
    // The entry is copied out, since its row may be replaced while a command changes the pane. The
    // row has to be a real entry: ".." has none to dereference.
    const auto entryAt = [&](const std::string& path) { return std::optional<FileEntry>(*view->rows().row(rowOf(*view, path)).entry); };
    using Set = std::set<std::string>;
    struct Case {
        const char* what;
        Set selection;
        std::string on;
        PaneMenuCommand command;
        Set after;
        Lines log;
    };
    // Actions that work on the selection first make sure that the entry is in it: if not, it
    // becomes the whole selection, as with Makefile in the first case. Permissions, New File and
    // New Folder go past the selection and leave it as it was.
    const Case cases[] = {
        {"Copy on a file outside the selection selects it alone", {readme, report, docs}, makefile,
         PaneMenuCommand::copy, {makefile}, {"action copy"}},
        {"Delete All keeps the selection", {readme, report, makefile}, makefile, PaneMenuCommand::delete_,
         {readme, report, makefile}, {"action delete"}},
        {"Delete All from a selected folder", {docs, makefile}, docs, PaneMenuCommand::delete_, {docs, makefile},
         {"action delete"}},
        {"View of the only selected file", {makefile}, makefile, PaneMenuCommand::view, {makefile}, {"action view"}},
        {"Edit, Move", {}, readme, PaneMenuCommand::edit, {readme}, {"action edit"}},
        {"Permissions leave the selection alone", {readme}, makefile, PaneMenuCommand::permissions, {readme},
         {"chmod " + makefile}},
        {"New File", {readme}, makefile, PaneMenuCommand::newFile, {readme}, {"mkfile"}},
        {"New Folder", {readme}, makefile, PaneMenuCommand::newFolder, {readme}, {"mkdir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane->setSelection(c.selection);
        // Runs the command as a chosen menu item would, without a popup on screen.
        view->runMenuCommand(c.command, entryAt(c.on));
        EXPECT_EQ(pane->selection(), c.after);
        EXPECT_EQ(log.take(), c.log) << "never an activation";
    }

    // Open goes into the folder.
    view->runMenuCommand(PaneMenuCommand::open, entryAt(docs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->path() == docs && !pane->isLoading(); }, 10000));
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(PaneListViewTest, ARightClickOpensTheRowMenuAndItsItemRuns) {
    open();
    auto view = makeView();
    show(*view);
    // Makefile is deliberately left out, so its menu reads "Copy" and the click has a selection to
    // replace.
    pane->setSelection({at("Docs"), at("README.MD"), at("report.final.txt")});
    // This local point hides the fixture's `at()`, which is why the rest of the test writes
    // `this->at`.
    const QPoint at = view->list()->viewport()->mapTo(view.get(), pointIn(*view, rowOf(*view, this->at("Makefile"))));
    QTest::mouseClick(view->windowHandle(), Qt::RightButton, {}, at);
    // The click has already returned while the menu is open, so the menu may not run an event loop
    // of its own: the test would hang in it.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Copy")) copy = action;
    }
    ASSERT_NE(copy, nullptr) << "the file is not part of the selection";
    // Counted with the divider: View, Edit, Copy, Move, Rename, Permissions, divider, and Delete
    // at index 7.
    EXPECT_TRUE(menu->actions()[7]->property("destructive").toBool()) << "Delete";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    // The selection of three is gone: choosing Copy selected the clicked file alone before the
    // action was posted.
    EXPECT_EQ(pane->selection(), std::set<std::string>{this->at("Makefile")});
    EXPECT_EQ(log.take(), Lines{"action copy"});

    // From the keyboard, the menu of the cursor's row.
    pane->setCursorPath(this->at("Docs"));
    // The reason is Keyboard and the positions are empty, so the row can be found through the
    // cursor and not through the pointer.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(view->list(), &key);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // "Open" is the first item of a folder's menu, while a file's begins with "View"; that is how
    // the menu is known to be for Docs.
    EXPECT_EQ(menu->actions().front()->text(), "Open");
    // An open popup takes the mouse and keyboard for itself and would disturb what runs next.
    menu->close();
}

// Stands for the pane column: the widget around the view that takes drops.
class DropRecorder final : public QWidget {
public:
    std::vector<std::string> drops;

protected:
    // A widget has to accept the entering drag before Qt gives it the moves and the drop.
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        // Keeps the text in order of arrival, so the test sees both what the list passed on and
        // when.
        drops.push_back(event->mimeData()->text().toStdString());
        event->acceptProposedAction();
    }
};

TEST_F(PaneListViewTest, AFileRowDragsItsPathAndFolderRowsTakeDroppedText) {
    open();
    DropRecorder column;
    column.setAcceptDrops(true);
    auto* layout = new QVBoxLayout(&column);
    // Made with `new` because the layout gives it to `column`, which then deletes it; the end of
    // the test takes it back.
    auto* view = new SFTPPaneView(pane, QStringLiteral("Local"), log.callbacks(), true, 0, theme);
    layout->addWidget(view);
    column.resize(640, 400);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));

    struct Drag {
        const char* row;
        const char* carries;  // nullptr: no drag
    };
    for (const Drag& d : {Drag{"README.MD", "README.MD"}, Drag{"Docs", nullptr}, Drag{"..", nullptr}}) {
        SCOPED_TRACE(d.row);
        const std::string identity = std::string(d.row) == ".." ? ".." : at(d.row);
        // Asks for the data that a drag would carry without starting one, as a real drag runs an
        // event loop until the button is released.
        const std::unique_ptr<QMimeData> data = view->dragData(rowOf(*view, identity));
        if (!d.carries) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        // A single format: a file list or URL beside it would let other programs treat the row as
        // a local file, which a pane's path need not be.
        EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
        EXPECT_EQ(data->text().toStdString(), at(d.carries));
    }

    // Constructed drops, as the list receives them.
    const auto drop = [&](const std::string& identity, const QString& text) {
        QMimeData data;
        data.setText(text);
        const QPoint point = pointIn(*view, rowOf(*view, identity));
        // Enter, move and drop come in the order Qt sends them, at the same point. Both copy and
        // move are offered, so the action reported at the end is the list's choice.
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        view->listDragEnter(&enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        view->listDragMove(&move);
        QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        view->listDrop(&dropped);
        // Acceptance and action are read from the drop event itself, whoever ended up taking it.
        return std::make_pair(dropped.isAccepted(), dropped.dropAction());
    };
    const auto [taken, action] = drop(at("Docs"), QStringLiteral("/elsewhere/a\nb.txt"));
    EXPECT_TRUE(taken);
    EXPECT_EQ(action, Qt::CopyAction);
    // A line break is allowed in a file name, so the text is one path and not a list of two.
    EXPECT_EQ(log.take(), Lines{"drop " + at("Docs") + " [/elsewhere/a\nb.txt]"}) << "one text, never split";
    EXPECT_EQ(column.drops, Lines{});

    // Anywhere else the drop is the column's.
    drop(at("Makefile"), QStringLiteral("/x/one"));
    drop("..", QStringLiteral("/x/two"));
    EXPECT_EQ(log.take(), Lines{}) << "a file row and \"..\" are no drop targets";
    // The list hands on what it does not take: both texts reach the widget around it, in order,
    // and neither is lost or delivered twice.
    EXPECT_EQ(column.drops, (Lines{"/x/one", "/x/two"}));

    // Without a column around it, the list refuses them.
    layout->removeWidget(view);
    // Without a parent the view no longer belongs to the column, so the pointer below takes it
    // over and deletes it. `drop` still uses `view`, which stays valid until then.
    view->setParent(nullptr);
    std::unique_ptr<SFTPPaneView> alone(view);
    EXPECT_FALSE(drop(at("Makefile"), QStringLiteral("/x/three")).first);
    // Folder rows are served by the list itself, so they go on taking drops where nothing is
    // around it.
    EXPECT_TRUE(drop(at("apps.d"), QStringLiteral("/x/four")).first);
    EXPECT_EQ(log.take(), Lines{"drop " + at("apps.d") + " [/x/four]"});
}

TEST_F(PaneListViewTest, ADraggedPathKeepsTheBytesOfANameThatIsNotUtf8) {
    // The byte E9 begins a sequence in UTF-8 that "." cannot continue, so the name has no valid
    // decoding.
    const std::string latin1 = "caf\xE9.txt";
    std::ofstream(root / latin1) << "x";
    open();
    auto view = makeView();
    show(*view);
    // The row is looked up by the path's bytes; the shown name has lost them and could not lead
    // back to the file.
    const int row = rowOf(*view, at(latin1));
    ASSERT_GE(row, 0);
    EXPECT_EQ(view->rowLook(row).name, QStringLiteral("caf\uFFFD.txt")) << "shown with U+FFFD";

    const std::unique_ptr<QMimeData> data = view->dragData(row);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
    // The raw bytes are what counts here: taken from the shown name, the path would contain U+FFFD
    // and name a file that does not exist.
    EXPECT_EQ(data->data(QStringLiteral("text/plain")).toStdString(), at(latin1));
    EXPECT_EQ(data->text(), QString::fromStdString(at(latin1))) << "text readers get the shown form";

    // Dropped on a folder row, the same bytes arrive.
    const QPoint point = pointIn(*view, rowOf(*view, at("Docs")));
    QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    view->listDragEnter(&enter);
    QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    view->listDragMove(&move);
    // The data object is the one made for the drag, so the test covers the whole way from one
    // pane's row to another's.
    QDropEvent dropped(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    view->listDrop(&dropped);
    EXPECT_TRUE(dropped.isAccepted());
    // The bytes come out as they went in, which means that the drop reads the raw data and not
    // `text()`, where E9 is already replaced.
    EXPECT_EQ(log.take(), Lines{"drop " + at("Docs") + " [" + at(latin1) + "]"});
}

}  // namespace
}  // namespace orrindel::test
