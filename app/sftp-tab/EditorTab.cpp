#include <app/sftp-tab/EditorTab.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/ProviderFailureText.hpp>

#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/TextFileRead.hpp>

#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <system_error>
#include <utility>

namespace orrindel {

// The saves asked for while a write was in flight: one write serves them all.
struct EditorTab::SaveRound {
    std::vector<detail::PendingCompletion<bool>> waiters;
};

namespace {

QString labelOf(const std::shared_ptr<FileProvider>& provider) {
    return provider ? QString::fromStdString(provider->label()) : QString();
}

bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
    }
    return false;
}

// The UTF-8 bytes of `text`, exactly as QString::toStdString makes them,
// built at their final size: a large text is converted a piece at a time
// instead of into one buffer three times its length that is then copied.
std::string utf8Of(QStringView text) {
    constexpr qsizetype pieceLength = qsizetype{1} << 16;
    const auto forEachPiece = [&](auto take) {
        for (qsizetype at = 0; at < text.size();) {
            qsizetype length = std::min(pieceLength, text.size() - at);
            // A surrogate pair is never cut in two.
            if (at + length < text.size() && text[at + length - 1].isHighSurrogate()) --length;
            take(text.sliced(at, length).toUtf8());
            at += length;
        }
    };
    std::size_t size = 0;
    forEachPiece([&](const QByteArray& piece) { size += static_cast<std::size_t>(piece.size()); });
    std::string bytes;
    bytes.reserve(size);
    forEachPiece([&](const QByteArray& piece) { bytes.append(piece.constData(), static_cast<std::size_t>(piece.size())); });
    return bytes;
}

}  // namespace

EditorTab::EditorTab(std::shared_ptr<FileProvider> provider, std::string path, bool readOnly, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      provider_(std::move(provider)),
      path_(std::move(path)),
      fileName_(QString::fromStdString(lastPathComponent(path_))),
      sourceLabel_(labelOf(provider_)),
      readOnly_(readOnly) {}

EditorTab::~EditorTab() = default;

bool EditorTab::isDirty() const noexcept { return !isLoading_ && !didFail_ && !textIsSaved_; }

bool EditorTab::matchesSavedText(const QString& text) const {
    return text.size() == savedLength_ && QtPrivate::equalStrings(QStringView(text), QUtf8StringView(savedBytes_));
}

void EditorTab::setSavedText(const QString& text) {
    // The old bytes go first (an emptied string would keep its buffer): the
    // new ones are not made beside them.
    std::string().swap(savedBytes_);
    savedBytes_ = utf8Of(text);
    savedLength_ = text.size();
    textIsSaved_ = matchesSavedText(text_);
}

template <class Change>
void EditorTab::changeDirtyInputs(Change change) {
    const bool dirtyBefore = isDirty();
    change();
    if (isDirty() != dirtyBefore) emit dirtyChanged();
}

void EditorTab::setReadOnly(bool readOnly) {
    // Text that is not the file's own never becomes editable.
    if (!readOnly && !exactText_) return;
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    emit readOnlyChanged();
}

void EditorTab::setText(const QString& text) {
    if (text == text_) return;
    changeDirtyInputs([&] {
        text_ = text;
        textIsSaved_ = matchesSavedText(text_);
    });
    emit textChanged();
}

void EditorTab::setStatus(std::optional<QString> status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

QString EditorTab::failureText(std::exception_ptr failure, const QString& generic) {
    return providerFailureText(std::move(failure), generic);
}

void EditorTab::rebind(std::shared_ptr<FileProvider> provider) {
    if (!provider || provider == provider_) return;
    provider_ = std::move(provider);
    if (exactText_ && !didFail_) setStatus(std::nullopt);
}

void EditorTab::showNotConnected() { setStatus(QString::fromStdString(FileProviderError::notConnected().what())); }

asio::awaitable<void> EditorTab::load(CancelCheck cancelled) {
    if (loadedOnce_) co_return;
    const QPointer<EditorTab> self(this);
    changeDirtyInputs([&] {
        isLoading_ = true;
        didFail_ = false;
    });
    setStatus(std::nullopt);
    emit loadStateChanged();
    const auto provider = provider_;
    TextFileContent read;
    std::exception_ptr failure;
    try {
        if (!provider) throw FileProviderError::notConnected();
        // No class temporaries in a co_await expression (see waitForSavesToEnd).
        auto reading = readTextFile(provider, path_);
        read = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if ((cancelled && cancelled()) || (failure && isCancellation(failure))) co_return;
    if (failure) {
        setStatus(failureText(failure, loadFailedText));
        changeDirtyInputs([&] {
            didFail_ = true;
            isLoading_ = false;
        });
        emit loadStateChanged();
        co_return;
    }
    // Decoded as it stands: a byte-order mark at the start is text too, and
    // goes back to the file with it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(read.text.data(), static_cast<qsizetype>(read.text.size())));
    exactText_ = read.validUtf8;
    changeDirtyInputs([&] {
        text_ = std::move(text);
        // The bytes read (invalid sequences already replaced) decode to the
        // text exactly: they are the saved text as they stand.
        savedBytes_ = std::move(read.text);
        savedLength_ = text_.size();
        textIsSaved_ = true;
        loadedOnce_ = true;
        isLoading_ = false;
    });
    if (!exactText_) {
        if (!readOnly_) {
            readOnly_ = true;
            emit readOnlyChanged();
        }
        setStatus(notUtf8Text);
    }
    emit textChanged();
    emit savedTextChanged();
    emit loadStateChanged();
}

// g++ 12 destroys class temporaries of a co_await expression twice when a
// coroutine is torn down while it waits there (its owner went away): the
// awaited operations are made into locals first.
asio::awaitable<void> EditorTab::waitForSavesToEnd() {
    while (isSaving()) {
        auto idle = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this](auto handler) { idleWaiters_.emplace_back(std::move(handler)); }, asio::use_awaitable);
        co_await std::move(idle);
    }
}

asio::awaitable<void> EditorTab::reload() {
    const QPointer<EditorTab> self(this);
    auto saves = waitForSavesToEnd();
    co_await std::move(saves);
    if (!self) co_return;
    loadedOnce_ = false;
    auto loading = load();
    co_await std::move(loading);
}

asio::awaitable<bool> EditorTab::save() {
    if (!queuedRound_) queuedRound_ = std::make_shared<SaveRound>();
    const auto round = queuedRound_;
    if (!writing_) {
        writing_ = true;
        spawnOnGui(this, writeRounds());
    }
    auto answer = asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
        [round](auto handler) { round->waiters.emplace_back(std::move(handler)); }, asio::use_awaitable);
    const bool written = co_await std::move(answer);
    co_return written;
}

asio::awaitable<void> EditorTab::writeRounds() {
    while (queuedRound_) {
        const auto round = std::exchange(queuedRound_, nullptr);
        auto writing = writeCurrentText();
        const bool written = co_await std::move(writing);
        for (auto& waiter : round->waiters) waiter.complete(written);
    }
    endSaving();
}

void EditorTab::endSaving() {
    writing_ = false;
    auto waiters = std::exchange(idleWaiters_, {});
    for (auto& waiter : waiters) waiter.complete();
}

asio::awaitable<bool> EditorTab::writeCurrentText() {
    if (!exactText_) co_return false;
    if (provider_ && !provider_->isConnected() && reconnect_) {
        const QPointer<EditorTab> self(this);
        const Reconnect reconnect = reconnect_;
        auto reconnecting = reconnect();
        const Reconnection answer = co_await std::move(reconnecting);
        if (!self) co_return false;
        if (!answer.provider) {
            setStatus(answer.failure);
            co_return false;
        }
        rebind(answer.provider);
    }
    const QString written = text_;
    const auto provider = provider_;
    std::exception_ptr failure;
    try {
        if (!provider) throw FileProviderError::notConnected();
        auto writing = provider->writeText(path_, utf8Of(written));
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setStatus(failureText(failure, saveFailedText));
        co_return false;
    }
    if (!matchesSavedText(written)) {
        changeDirtyInputs([&] { setSavedText(written); });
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
