/*
 * Adds a MainWindowModel to the base fixture and gives tests helpers that put tabs into it.
 * Terminals open through the shared SessionsModel, while file browsers and editors are added by
 * writing a longer tab list back to the model. Loading and saving are coroutines, so those helpers
 * spin until a local result has been filled in. SetUp must have succeeded before a helper touches
 * the model.
 */
#pragma once

#include "MainWindowTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/main-window/MainWindowModel.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/terminal/SessionsModel.hpp>

#include <tests/file-transfer/TransferFakes.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {

// A main window's state over an open vault, with tabs of every kind at hand:
// terminals without a shell, file browsers over in-memory files and editors
// of in-memory files.
class WorkspaceFixture : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the model would still be built on a half-made fixture.
        if (HasFatalFailure()) return;
        model = std::make_unique<MainWindowModel>(database(), environmentWith(terminals));
    }

    void TearDown() override {
        // The model works on the base fixture's database, so it goes before the base tears down.
        model.reset();
        MainWindowFixture::TearDown();
    }

    MainWindowEnvironment environmentWith(SessionsModel& tabs) {
        return {mainWindowAppOf(*app, theme), tabs, recording, theme, revealer};
    }

    QUuid openTerminal(const QString& title) { return terminals.open(title, TerminalTab::LocalSource{})->id(); }

    std::shared_ptr<SFTPTab> openFileBrowser() {
        auto tab = std::make_shared<SFTPTab>(std::make_shared<PaneModel>(QStringLiteral("left"), preferences),
                                             std::make_shared<PaneModel>(QStringLiteral("right"), preferences));
        // This is a copy: the model sees the new tab only when the whole list is set again.
        auto tabs = model->sftpTabs();
        tabs.push_back(tab);
        model->setSftpTabs(std::move(tabs));
        return tab;
    }

    // An editor of /docs/<name> on `files`, loaded, holding `text` (unsaved
    // when it differs from the file's "saved" content).
    std::shared_ptr<EditorTab> openEditor(const std::string& name, const QString& text = QStringLiteral("saved")) {
        files->setFile("/docs/" + name, "saved");
        auto tab = std::make_shared<EditorTab>(files, "/docs/" + name);
        bool loaded = false;
        spawnOnGui(tab.get(), loadThenMark(tab, &loaded));
        EXPECT_TRUE(spinUntil([&] { return loaded; }));
        // Set after the load has finished, so that loading cannot write over it.
        tab->setText(text);
        auto tabs = model->editorTabs();
        tabs.push_back(tab);
        model->setEditorTabs(std::move(tabs));
        return tab;
    }

    // Saves the editor as its Save button does; its answer.
    bool save(const std::shared_ptr<EditorTab>& tab) {
        // Empty means still running, which a plain bool could not tell apart from a save that
        // answered false.
        std::optional<bool> saved;
        spawnOnGui(tab.get(), saveThenRecord(tab, &saved));
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }

    std::shared_ptr<testing::Gate> gate() { return std::make_shared<testing::Gate>(GuiExecutor()); }

    SessionsModel terminals{shellLessTabs()};
    std::shared_ptr<testing::FakeProvider> files = std::make_shared<testing::FakeProvider>("local", false);
    // Declared after `terminals`, which it is given, so it is also destroyed before them.
    std::unique_ptr<MainWindowModel> model;

private:
    // The tab is taken by value: the coroutine's own copy keeps it alive while the save is
    // suspended.
    static asio::awaitable<void> saveThenRecord(std::shared_ptr<EditorTab> tab, std::optional<bool>* saved) {
        const bool answer = co_await tab->save();
        *saved = answer;
    }
    static asio::awaitable<void> loadThenMark(std::shared_ptr<EditorTab> tab, bool* loaded) {
        co_await tab->load();
        *loaded = true;
    }
};

}  // namespace orrindel::test
