#include <app/sftp-tab/EditorTab.hpp>

#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>

#include <QPointer>

#include <utility>

namespace orrindel {

EditorTab::EditorTab(std::shared_ptr<FileProvider> provider, std::string path, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      provider_(std::move(provider)),
      path_(std::move(path)),
      fileName_(QString::fromStdString(lastPathComponent(path_))) {}

bool EditorTab::isDirty() const noexcept { return !isLoading_ && !didFail_ && text_ != savedText_; }

template <class Change>
void EditorTab::changeDirtyInputs(Change change) {
    const bool dirtyBefore = isDirty();
    change();
    if (isDirty() != dirtyBefore) emit dirtyChanged();
}

void EditorTab::setText(const QString& text) {
    if (text == text_) return;
    changeDirtyInputs([&] { text_ = text; });
    emit textChanged();
}

void EditorTab::setStatus(std::optional<QString> status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

QString EditorTab::failureText(std::exception_ptr failure, const QString& generic) {
    try {
        std::rethrow_exception(failure);
    } catch (const FileProviderError& error) {
        switch (error.kind()) {
        case FileProviderError::Kind::outsideRoot:
        case FileProviderError::Kind::notConnected:
        case FileProviderError::Kind::message: return QString::fromStdString(error.what());
        case FileProviderError::Kind::nestedTooDeeply: break;
        }
    } catch (...) {
    }
    return generic;
}

asio::awaitable<void> EditorTab::load() {
    if (loadedOnce_) co_return;
    const QPointer<EditorTab> self(this);
    changeDirtyInputs([&] {
        isLoading_ = true;
        didFail_ = false;
    });
    setStatus(std::nullopt);
    emit loadStateChanged();
    const auto provider = provider_;
    std::string read;
    std::exception_ptr failure;
    try {
        read = co_await provider->readText(path_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        setStatus(failureText(failure, loadFailedText));
        changeDirtyInputs([&] {
            didFail_ = true;
            isLoading_ = false;
        });
        emit loadStateChanged();
        co_return;
    }
    const QString text = QString::fromStdString(read);
    changeDirtyInputs([&] {
        text_ = text;
        savedText_ = text;
        loadedOnce_ = true;
        isLoading_ = false;
    });
    emit textChanged();
    emit savedTextChanged();
    emit loadStateChanged();
}

asio::awaitable<bool> EditorTab::save() {
    const QPointer<EditorTab> self(this);
    const QString written = text_;
    const auto provider = provider_;
    std::exception_ptr failure;
    try {
        co_await provider->writeText(path_, written.toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return !failure;
    if (failure) {
        setStatus(failureText(failure, saveFailedText));
        co_return false;
    }
    if (written != savedText_) {
        changeDirtyInputs([&] { savedText_ = written; });
        emit savedTextChanged();
    }
    if (!savedOnce_) {
        savedOnce_ = true;
        emit savedOnceChanged();
    }
    setStatus(std::nullopt);
    co_return true;
}

}  // namespace orrindel
