#pragma once

#include <asio/awaitable.hpp>

#include <memory>

namespace orrindel {

class FileProvider;
class PaneModel;

// Makes the pane show the provider's file system from its home folder:
// the history emptied for a server (Back never leads off it), otherwise the
// current location recorded; the provider; the home path ("/" when it
// cannot be had); no selection, anchor or cursor; the listing; then the
// cursor on the first row shown, also after a failed listing. Runs on the
// GUI thread (spawnOnGui(pane.get(), …)) and never fails.
//
// The attach takes the pane's next request number: a later attach or
// navigation of the pane wins, and this one ends after whichever wait
// finds itself overtaken, having written nothing more.
asio::awaitable<void> attachProvider(std::shared_ptr<FileProvider> provider, std::shared_ptr<PaneModel> pane);

// The same at the end of a connect: the pane's connecting label and failure
// text go at once, before the home path is asked for.
asio::awaitable<void> attachConnectedProvider(std::shared_ptr<FileProvider> provider, std::shared_ptr<PaneModel> pane);

}  // namespace orrindel
