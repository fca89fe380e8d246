/*
 * Switches a pane to another provider in a coroutine. The request number taken first is checked
 * after each wait, so an attach that has been overtaken stops before touching the pane again.
 */
#include <app/sftp-panes/PaneAttach.hpp>

#include <app/sftp-panes/PaneModel.hpp>

#include <file-transfer/FileProvider.hpp>

#include <string>
#include <utility>

namespace orrindel {

asio::awaitable<void> attachProvider(std::shared_ptr<FileProvider> provider, std::shared_ptr<PaneModel> pane) {
    const PaneModel::RequestNumber request = pane->beginRequest();
    if (provider->isRemote()) {
        pane->clearHistory();
    } else {
        // Recorded before setProvider and setPath replace the provider and path.
        pane->pushHistory();
    }
    pane->setProvider(provider);
    std::string home = "/";
    try {
        home = co_await provider->homePath();
    } catch (...) {
        home = "/";
    }
    // The pane may have begun a newer request during the wait; its path must not be overwritten.
    if (!pane->isNewestRequest(request)) co_return;
    pane->setPath(std::move(home));
    pane->clearSelectionAndCursor();
    const bool newest = co_await pane->refresh(request);
    if (!newest) co_return;
    pane->placeCursorOnFirstRow();
}

asio::awaitable<void> attachConnectedProvider(std::shared_ptr<FileProvider> provider,
                                              std::shared_ptr<PaneModel> pane) {
    pane->setConnectingLabel(std::nullopt);
    pane->setFailedMessage(std::nullopt);
    co_await attachProvider(std::move(provider), std::move(pane));
}

}  // namespace orrindel
