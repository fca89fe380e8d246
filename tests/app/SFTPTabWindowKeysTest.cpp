// A file-browser tab inside the real main window: a key that a pane and the
// window both hold goes to the pane that has the keyboard.
#include "MainWindowTestSupport.hpp"
#include "PaneTestSupport.hpp"

#include <app/main-window/MainWindowToolBar.hpp>
#include <app/main-window/PaneHost.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/sftp-panes/NameSheet.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/PaneColumn.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>

#include <file-transfer/LocalFileProvider.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace orrindel::test {
namespace {

using Side = SFTPTab::Side;

class SFTPTabWindowKeysTest : public MainWindowFixture {};

// The same key is pressed twice, first with the focus in a pane and then on the toolbar. Each time
// both possible receivers are checked, so a key that reaches both, or neither, fails the test.
TEST_F(SFTPTabWindowKeysTest, CtrlShiftNInAFocusedPaneAsksForANewFolderAndNotForANewHost) {
    insert(vaultRecord("V1"));
    auto view = showWindow({1200, 700});
    MainWindowModel& model = view->model();
    int hostSheets = 0;
    // Stands in for the real host sheet: it counts how often one is built and returns an empty
    // dialog.
    view->sheets().setFactory(SidebarSheet::Kind::newHost, [&](const SidebarSheet&, QWidget* parent) {
        ++hostSheets;
        return new QDialog(parent);
    });
    QAction* newHost = view->toolBar()->action(ToolbarCommand::newHost);
    // A disabled action would never trigger, and the later count of 0 would then prove nothing.
    ASSERT_TRUE(newHost->isEnabled());
    QSignalSpy newHosts(newHost, &QAction::triggered);

    view->toolBar()->action(ToolbarCommand::newLocalSFTPTab)->trigger();
    settle();
    ASSERT_EQ(model.sftpTabs().size(), 1u);
    const std::shared_ptr<SFTPTab> tab = model.sftpTabs()[0];
    auto* tabView = qobject_cast<SFTPTabView*>(view->paneHost()->paneView());
    ASSERT_NE(tabView, nullptr);

    // Both panes on a local folder; the right one takes the keyboard.
    const fixtures::TempDir folder{"orrindel-window-keys-"};
    // Each pane gets its own provider over the same folder, so both have a file listing behind
    // them when the key arrives.
    for (Side side : {Side::left, Side::right}) {
        run(*tab->pane(side), attach(tab->pane(side), std::make_shared<LocalFileProvider>(folder.path().string(), false)));
    }
    tab->activate(Side::right);
    settle();
    PaneColumn* column = tabView->column(Side::right);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Without this check the key could land outside the pane, and the test would no longer cover
    // the contested case.
    ASSERT_TRUE(column->isAncestorOf(focused)) << focused->metaObject()->className();

    QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    // The column carries the action out at once: its new-folder sheet.
    auto* sheet = qobject_cast<NameSheet*>(column->sheet());
    ASSERT_NE(sheet, nullptr);
    const auto labels = sheet->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* label) { return label->text() == QStringLiteral("New Folder"); }));
    EXPECT_EQ(tab->activeSide(), Side::right);
    // Three separate traces of New Host must be absent: the action's signal, the model's sheet
    // request and a built dialog.
    EXPECT_EQ(newHosts.count(), 0);
    EXPECT_FALSE(model.sheet());
    EXPECT_EQ(hostSheets, 0);
    // The folder sheet has to be closed before the second half, so that it cannot hold on to the
    // keyboard.
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(column->sheet(), nullptr);

    // With the keyboard outside the panes the window's New Host answers.
    QWidget* toolbarButton = view->toolBar()->firstFocusableButton();
    // This button lies in the toolbar and not in a pane column, so the pane has no claim on the
    // key.
    toolbarButton->setFocus();
    settle();
    QTest::keyClick(toolbarButton, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(newHosts.count(), 1);
    ASSERT_TRUE(model.sheet());
    EXPECT_EQ(model.sheet()->identifier(), "new-host");
    EXPECT_EQ(hostSheets, 1);
    // The pane side must stay silent this time: no action request is left on the tab.
    EXPECT_FALSE(tab->actionRequest());
}

}  // namespace
}  // namespace orrindel::test
