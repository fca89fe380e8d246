#include <app/sftp-panes/PaneModel.hpp>

#include <file-transfer/FileProviderError.hpp>

#include <exception>
#include <utility>

namespace orrindel {

PaneModel::PaneModel(QString side, QObject* parent) : QObject(parent), side_(std::move(side)) {}

void PaneModel::setProvider(std::shared_ptr<FileProvider> provider) {
    if (provider == provider_) return;
    provider_ = std::move(provider);
    emit providerChanged();
}

void PaneModel::setPath(std::string path) {
    if (path == path_) return;
    path_ = std::move(path);
    emit pathChanged();
}

void PaneModel::setSelection(std::set<std::string> selection) {
    if (selection == selection_) return;
    selection_ = std::move(selection);
    emit selectionChanged();
}

void PaneModel::setAnchorPath(std::optional<std::string> path) {
    if (path == anchorPath_) return;
    anchorPath_ = std::move(path);
    emit selectionChanged();
}

void PaneModel::setCursorPath(std::optional<std::string> path) {
    if (path == cursorPath_) return;
    cursorPath_ = std::move(path);
    emit selectionChanged();
}

void PaneModel::setConnectingLabel(std::optional<QString> label) {
    if (label == connectingLabel_) return;
    connectingLabel_ = std::move(label);
    emit connectionStateChanged();
}

void PaneModel::setFailedMessage(std::optional<QString> message) {
    if (message == failedMessage_) return;
    failedMessage_ = std::move(message);
    emit connectionStateChanged();
}

void PaneModel::pushHistory() {
    if (!provider_) return;
    backStack_.push_back(Location{provider_, path_});
    if (backStack_.size() > maxBackStack) {
        backStack_.erase(backStack_.begin(), backStack_.end() - static_cast<std::ptrdiff_t>(maxBackStack));
    }
    forwardStack_.clear();
    emit historyChanged();
}

QString PaneModel::listingFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FileProviderError& error) {
        switch (error.kind()) {
        case FileProviderError::Kind::outsideRoot:
            return QStringLiteral("That location is outside the folder you granted access to.");
        case FileProviderError::Kind::notConnected: return QStringLiteral("Not connected to the server.");
        case FileProviderError::Kind::message: return QString::fromStdString(error.what());
        }
    } catch (...) {
    }
    return QStringLiteral("Couldn't list this folder.");
}

asio::awaitable<void> PaneModel::refresh() {
    if (!provider_) co_return;
    isLoading_ = true;
    error_.reset();
    emit listingChanged();

    // The provider and the path as they are now; both may change meanwhile.
    const std::shared_ptr<FileProvider> provider = provider_;
    const std::string folder = path_;
    std::vector<FileEntry> listing;
    std::exception_ptr failure;
    try {
        listing = co_await provider->list(folder);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        error_ = listingFailureText(failure);
    } else {
        entries_ = std::move(listing);
    }
    isLoading_ = false;
    emit listingChanged();
}

}  // namespace orrindel
