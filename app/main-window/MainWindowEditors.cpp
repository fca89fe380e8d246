// Opening editor tabs, going back from them, and keeping the unsaved ones
// while the vault is locked.
#include <app/main-window/MainWindowModel.hpp>

#include <app/sftp-tab/EditorTab.hpp>
#include <app/sftp-tab/KeptEditorTabs.hpp>

#include <file-transfer/FileProvider.hpp>

#include <QPointer>

#include <utility>

// asio's coroutine frames pair an unsized operator new with a sized operator
// delete; after inlining g++ 12 takes that for a mismatch (GCC PR 109224).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace orrindel {

namespace {

asio::awaitable<EditorTab::Reconnection> reconnectThroughWindow(QPointer<MainWindowModel> window,
                                                               std::weak_ptr<EditorTab> editor) {
    if (!window) co_return EditorTab::Reconnection{nullptr, EditorTab::saveFailedText};
    EditorTab::Reconnection answer = co_await window->reconnectEditor(std::move(editor));
    co_return answer;
}

}  // namespace

void MainWindowModel::openEditorTab(std::shared_ptr<FileProvider> provider, std::string path, bool readOnly,
                                    std::function<void()> returnAction) {
    if (!provider) return;
    if (const auto open = existingEditorTab(editorKey(*provider, path))) {
        // A tab whose server was lost takes the connection the user has
        // made again, with everything it holds.
        if (!open->provider()->isConnected() && provider->isConnected()) open->rebind(std::move(provider));
        setEditorReturn(open->id(), std::move(returnAction));
        setPane(ContentPane::editor(open->id()));
        return;
    }
    auto tab = std::make_shared<EditorTab>(std::move(provider), std::move(path), readOnly);
    setEditorOrigin(tab->id(), pane_);
    setEditorReturn(tab->id(), std::move(returnAction));
    std::vector<std::shared_ptr<EditorTab>> tabs = editorTabs_;
    tabs.push_back(tab);
    setEditorTabs(std::move(tabs));
    setPane(ContentPane::editor(tab->id()));
}

bool MainWindowModel::canReturnFromEditor(const QUuid& editor) const {
    const auto origin = editorOrigin_.constFind(editor);
    return origin != editorOrigin_.cend() && isPaneOpen(*origin);
}

void MainWindowModel::returnFromEditor(const std::shared_ptr<EditorTab>& tab) {
    if (!tab || !canReturnFromEditor(tab->id())) return;
    const ContentPane origin = *editorOrigin_.constFind(tab->id());
    const std::function<void()> returnAction = editorReturn_.value(tab->id());
    setPane(origin);
    if (tab->savedOnce() && returnAction) returnAction();
}

void MainWindowModel::keepUnsavedEditors() {
    if (!env_.keptEditors) return;
    std::vector<std::shared_ptr<EditorTab>> unsaved;
    for (const auto& tab : editorTabs_) {
        if (!tab->isDirty()) continue;
        // This window's way to the server goes with it.
        tab->setReconnect({});
        unsaved.push_back(tab);
    }
    env_.keptEditors->keep(std::move(unsaved));
}

void MainWindowModel::takeKeptEditors() {
    if (!env_.keptEditors || env_.keptEditors->empty()) return;
    std::vector<std::shared_ptr<EditorTab>> tabs = editorTabs_;
    for (auto& tab : env_.keptEditors->take()) {
        // Its file-browser tab went with the old window, and with it the
        // connection: a pane reaching its server gives it that one, and a
        // save connects its host again.
        if (tab->provider() && !tab->provider()->isConnected()) tab->showNotConnected();
        if (tab->provider() && tab->provider()->isRemote()) {
            tab->setReconnect([window = QPointer<MainWindowModel>(this), weak = std::weak_ptr<EditorTab>(tab)]() {
                return reconnectThroughWindow(window, weak);
            });
        }
        tabs.push_back(std::move(tab));
    }
    setEditorTabs(std::move(tabs));
}

}  // namespace orrindel
