#pragma once

#include <file-transfer/FileProvider.hpp>

#include <SSHEngine/detail/PendingCompletion.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

// One text-editor tab: a file reached through the provider of the file pane
// it was opened from, read whole into memory and written back whole. The
// path is fixed when the tab is made; the chip's title is the file's name.
// Lives on the GUI thread.
//
// The text goes in and out exactly: a file whose bytes are valid UTF-8 is
// written back byte for byte as loaded, apart from the user's edits. A file
// that is not valid UTF-8 shows with its invalid bytes replaced, can't be
// edited and is never written. Files above maxTextFileSize are not loaded.
//
// Saves are serialised: one write is in flight at a time; a save asked for
// meanwhile waits for it, then writes the text current at that moment, and
// several asked for during the same write share one. A reload waits for the
// saves under way.
class EditorTab final : public QObject {
    Q_OBJECT
public:
    static inline const QString saveFailedText = QStringLiteral("Couldn't save this file.");
    static inline const QString loadFailedText = QStringLiteral("Couldn't open this file.");
    static inline const QString notUtf8Text =
        QStringLiteral("This file isn't valid UTF-8 text, so it can't be edited here.");

    // A load's question whether the one who started it still wants the answer.
    using CancelCheck = std::function<bool()>;
    // Reaching the file's server again: a provider of the same file, or
    // none and the sentence telling why.
    struct Reconnection {
        std::shared_ptr<FileProvider> provider;
        QString failure;
    };
    using Reconnect = std::function<asio::awaitable<Reconnection>()>;

    EditorTab(std::shared_ptr<FileProvider> provider, std::string path, bool readOnly = false,
              QObject* parent = nullptr);
    ~EditorTab() override;

    const QUuid& id() const noexcept { return id_; }
    const std::shared_ptr<FileProvider>& provider() const noexcept { return provider_; }
    const std::string& path() const noexcept { return path_; }
    // The last non-empty component of the path; empty when there is none.
    const QString& fileName() const noexcept { return fileName_; }
    // The provider's label when the tab was made.
    const QString& sourceLabel() const noexcept { return sourceLabel_; }

    // The text may not be edited. Cleared by the view's Edit, never set again;
    // a file that is not valid UTF-8 stays read-only whatever is asked.
    bool readOnly() const noexcept { return readOnly_; }
    void setReadOnly(bool readOnly);
    // Edit can leave read-only mode: the file has loaded as exact text.
    bool canEdit() const noexcept { return !isLoading_ && !didFail_ && exactText_; }

    // The text in the editor.
    const QString& text() const noexcept { return text_; }
    void setText(const QString& text);
    // True from creation until a load ends.
    bool isLoading() const noexcept { return isLoading_; }
    // The last load failed.
    bool didFail() const noexcept { return didFail_; }
    // A load has succeeded; while it is true a further load does nothing.
    bool loadedOnce() const noexcept { return loadedOnce_; }
    // The sentence of the last failed load or save (or why the loaded text
    // can't be edited).
    const std::optional<QString>& status() const noexcept { return status_; }
    // At least one save succeeded.
    bool savedOnce() const noexcept { return savedOnce_; }
    // Unsaved edits: never while loading or after a failed load, otherwise
    // whether the text differs from the saved text.
    bool isDirty() const noexcept;
    // A write is in flight or waiting.
    bool isSaving() const noexcept { return writing_ || queuedRound_ != nullptr; }

    // Reads the file into the text and the saved text, once: after a
    // successful load it does nothing. A failure is left in the status. When
    // `cancelled` answers true once the read has ended, the load ends without
    // changing anything further (the tab stays loading), and the next load
    // reads again.
    asio::awaitable<void> load(CancelCheck cancelled = {});
    // The view's Discard: waits for the saves under way, then reads the
    // file again, replacing the text and the saved text.
    asio::awaitable<void> reload();
    // Writes the text through the provider, after any write in flight. On
    // success the written text becomes the saved text (edits made meanwhile
    // stay unsaved), the tab has saved once and the status clears; on
    // failure the status tells why and nothing else changes. A tab whose text
    // is not the file's exact text writes nothing and answers false. Never
    // throws.
    asio::awaitable<bool> save();

    // Takes another provider of the same file (its server reached again),
    // keeping the text, the saved text, the read-only flag and the rest.
    void rebind(std::shared_ptr<FileProvider> provider);
    // Shows that the provider can't reach its server any more.
    void showNotConnected();
    // How a save reaches the server again once the provider has lost its
    // connection: the write then goes through the provider it answers
    // (rebound), or fails with its sentence. None (the default) writes
    // through the lost provider, which fails.
    void setReconnect(Reconnect reconnect) { reconnect_ = std::move(reconnect); }

    // The sentence for a failed load or save (providerFailureText).
    static QString failureText(std::exception_ptr failure, const QString& generic);

signals:
    void textChanged();
    void savedTextChanged();
    // isLoading, didFail or canEdit
    void loadStateChanged();
    void statusChanged();
    void savedOnceChanged();
    void readOnlyChanged();
    // The answer of isDirty() changed.
    void dirtyChanged();

private:
    struct SaveRound;

    // Runs `change`, then tells of a changed isDirty().
    template <class Change>
    void changeDirtyInputs(Change change);
    void setStatus(std::optional<QString> status);
    // Takes `text` as the file's content: kept as its UTF-8 bytes, a
    // large file's text is not held twice.
    void setSavedText(const QString& text);
    bool matchesSavedText(const QString& text) const;
    // Writes the queued rounds one after another.
    asio::awaitable<void> writeRounds();
    asio::awaitable<bool> writeCurrentText();
    asio::awaitable<void> waitForSavesToEnd();
    void endSaving();

    const QUuid id_;
    std::shared_ptr<FileProvider> provider_;
    const std::string path_;
    const QString fileName_;
    const QString sourceLabel_;
    bool readOnly_ = false;
    QString text_;
    // The text known to be the file's content, as UTF-8, and its length in
    // UTF-16 units (a quick answer for most edits).
    std::string savedBytes_;
    qsizetype savedLength_ = 0;
    bool textIsSaved_ = true;
    bool isLoading_ = true;
    bool didFail_ = false;
    bool loadedOnce_ = false;
    // The loaded text is the file's exact content.
    bool exactText_ = true;
    std::optional<QString> status_;
    bool savedOnce_ = false;

    bool writing_ = false;
    std::shared_ptr<SaveRound> queuedRound_;
    std::vector<detail::PendingCompletion<>> idleWaiters_;
    Reconnect reconnect_;
};

}  // namespace orrindel
