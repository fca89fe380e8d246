// The detail column's editor pane.
#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/PaneHost.hpp>

#include <app/sftp-tab/EditorTab.hpp>
#include <app/sftp-tab/EditorTabView.hpp>

#include <QPointer>

#include <algorithm>

namespace orrindel {

// Registers the factory that builds the widget of an editor pane: it looks the pane's id up among
// the open editor tabs and makes a view on the match.
void MainWindowView::registerEditorPane() {
    paneHost_->setPaneFactory(ContentPane::Kind::editor, [this](const ContentPane& pane, QWidget* parent) -> QWidget* {
        const auto& tabs = model_->editorTabs();
        const auto found =
            std::find_if(tabs.begin(), tabs.end(), [&](const auto& tab) { return tab->id() == pane.tab(); });
        // A pane whose tab is not in the list gets no widget.
        if (found == tabs.end()) return nullptr;
        const std::shared_ptr<EditorTab> tab = *found;
        const QPointer<MainWindowModel> model(model_);
        // The callbacks hold the tab weakly and the window by QPointer, so they keep neither alive
        // and do nothing once one of them is gone.
        std::weak_ptr<EditorTab> weak = tab;
        EditorTabView::Callbacks callbacks;
        callbacks.backToDir = [model, weak] {
            if (const auto shown = weak.lock(); model && shown) model->returnFromEditor(shown);
        };
        callbacks.close = [model, weak] {
            if (const auto shown = weak.lock(); model && shown) model->requestCloseEditorTab(shown);
        };
        auto* view = new EditorTabView(tab, model_->canReturnFromEditor(tab->id()), std::move(callbacks),
                                       model_->environment().theme, parent);
        // The origin may close while the editor is shown.
        connect(model_, &MainWindowModel::workspaceChanged, view, [view, model, id = tab->id()] {
            // Worked out again from the id at each change. With view as the connection's context,
            // the connection ends with the view.
            if (model) view->setCanBackToDir(model->canReturnFromEditor(id));
        });
        return view;
    });
}

}  // namespace orrindel
