#pragma once

#include "AppTestSupport.hpp"
#include "PaneTestSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/sftp-panes/PaneListRows.hpp>
#include <app/sftp-panes/SFTPPaneView.hpp>
#include <app/ui/ThemeManager.hpp>

#include <file-transfer/LocalFileProvider.hpp>

#include <QAbstractItemView>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orrindel::test {

// What a pane view handed to its owner, in order, one line per callback:
// "activate", "view <path>", "rename <path> <name>", "action copy", …
struct CallbackLog {
    std::vector<std::string> lines;

    PaneViewCallbacks callbacks() {
        const auto entryLine = [this](std::string what) {
            return [this, what](const FileEntry& entry) { lines.push_back(what + " " + entry.path); };
        };
        const auto line = [this](std::string what) { return [this, what] { lines.push_back(what); }; };
        PaneViewCallbacks made;
        made.onTransfer = entryLine("transfer");
        made.onMkdir = line("mkdir");
        made.onMkfile = line("mkfile");
        made.onDropOnFolder = [this](const FileEntry& folder, const std::vector<std::string>& texts) {
            std::string text = "drop " + folder.path;
            for (const auto& t : texts) text += " [" + t + "]";
            lines.push_back(text);
        };
        made.onDelete = entryLine("delete");
        made.onRename = [this](const FileEntry& entry, const std::string& name) {
            lines.push_back("rename " + entry.path + " [" + name + "]");
        };
        made.onChmod = entryLine("chmod");
        made.onView = entryLine("view");
        made.onEdit = entryLine("edit");
        made.onUp = line("up");
        made.onBack = line("back");
        made.onForward = line("forward");
        made.onChange = line("change");
        made.onNavigatePath = [this](const std::string& path) { lines.push_back("navigate [" + path + "]"); };
        made.onToggleHidden = line("toggle hidden");
        made.onActivate = line("activate");
        made.onSwitchPane = line("switch pane");
        made.onAction = [this](PaneAction action) {
            static const char* const names[] = {"copy", "move", "delete", "newFolder", "reset", "view", "edit"};
            lines.push_back(std::string("action ") + names[static_cast<int>(action)]);
        };
        return made;
    }

    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// A pane over a small real folder tree:
//   R/Docs/             a folder
//   R/apps.d/           a folder whose name holds a dot
//   R/Makefile          no extension
//   R/README.MD         an upper-case extension
//   R/report.final.txt
//   R/.profile          hidden
//   R/empty/            nothing inside
//   R/dots/.a, .b       only hidden names
class PaneViewFixture : public PaneFixture {
protected:
    PaneViewFixture() {
        namespace fs = std::filesystem;
        fs::create_directory(root / "Docs");
        fs::create_directory(root / "apps.d");
        std::ofstream(root / "Makefile") << "all:\n";
        std::ofstream(root / "README.MD") << "# read me\n";
        std::ofstream(root / "report.final.txt") << std::string(2048, 'r');
        std::ofstream(root / ".profile") << "x";
        fs::create_directory(root / "empty");
        fs::create_directory(root / "dots");
        std::ofstream(root / "dots" / ".a") << "a";
        std::ofstream(root / "dots" / ".b") << "b";
    }

    std::string at(const std::string& name) const { return name.empty() ? R : R + "/" + name; }

    // The pane showing `folder` (R by default) of the local disk.
    void open(const std::string& folder = {}) {
        if (!pane->provider()) run(*pane, attach(pane, std::make_shared<LocalFileProvider>(R, false)));
        const std::string target = folder.empty() ? R : folder;
        if (pane->path() != target) run(*pane, pane->navigateTo(target));
    }

    std::unique_ptr<SFTPPaneView> makeView(bool active = true, std::int64_t bump = 0) {
        return std::make_unique<SFTPPaneView>(pane, QStringLiteral("Local"), log.callbacks(), active, bump, theme);
    }

    // The view shown in a window of its own, laid out.
    static void show(SFTPPaneView& view, QSize size = {640, 360}) {
        view.resize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
    }

    static int rowOf(const SFTPPaneView& view, const std::string& identity) { return view.rows().rowOf(identity); }

    // The middle of a row's cell: x inside the row (from its left edge), in
    // the list's viewport.
    static QPoint pointIn(const SFTPPaneView& view, int row, int x = -1) {
        const QRect rect = view.list()->visualRect(view.rows().index(row));
        return {x < 0 ? rect.center().x() : rect.left() + x, rect.center().y()};
    }

    fixtures::TempDir tree{"orrindel-pane-view-"};
    const std::filesystem::path root = std::filesystem::canonical(tree.path());
    const std::string R = root.string();
    std::shared_ptr<PaneModel> pane = makePane();
    AppNotifications notifications;
    ThemeManager theme{preferences, notifications};
    CallbackLog log;
};

}  // namespace orrindel::test
