#pragma once

#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace orrindel {

// One text-editor tab: a file reached through the provider of the file pane
// it was opened from, read whole into memory and written back whole. The
// provider and the path are fixed when the tab is made; the chip's title is
// the file's name. Lives on the GUI thread.
//
// So far it holds what the main window keeps, names, saves and closes; the
// editor view and its loading states complete it.
class EditorTab final : public QObject {
    Q_OBJECT
public:
    static inline const QString saveFailedText = QStringLiteral("Couldn't save this file.");
    static inline const QString loadFailedText = QStringLiteral("Couldn't open this file.");

    EditorTab(std::shared_ptr<FileProvider> provider, std::string path, QObject* parent = nullptr);

    const QUuid& id() const noexcept { return id_; }
    const std::shared_ptr<FileProvider>& provider() const noexcept { return provider_; }
    const std::string& path() const noexcept { return path_; }
    // The last non-empty component of the path; empty when there is none.
    const QString& fileName() const noexcept { return fileName_; }

    // The text in the editor, and the text known to be the file's content.
    const QString& text() const noexcept { return text_; }
    void setText(const QString& text);
    const QString& savedText() const noexcept { return savedText_; }
    // True from creation until a load ends.
    bool isLoading() const noexcept { return isLoading_; }
    // The last load failed.
    bool didFail() const noexcept { return didFail_; }
    // The sentence of the last failed load or save.
    const std::optional<QString>& status() const noexcept { return status_; }
    // At least one save succeeded.
    bool savedOnce() const noexcept { return savedOnce_; }
    // Unsaved edits: never while loading or after a failed load, otherwise
    // whether the text differs from the saved text.
    bool isDirty() const noexcept;

    // Reads the file into the text and the saved text, once: after a
    // successful load it does nothing. A failure is left in the status.
    asio::awaitable<void> load();
    // Writes the current text through the provider. On success the written
    // text becomes the saved text (edits made meanwhile stay unsaved), the
    // tab has saved once and the status clears; on failure the status tells
    // why and nothing else changes. Never throws.
    asio::awaitable<bool> save();

    // The sentence for a failed load or save.
    static QString failureText(std::exception_ptr failure, const QString& generic);

signals:
    void textChanged();
    void savedTextChanged();
    // isLoading or didFail
    void loadStateChanged();
    void statusChanged();
    void savedOnceChanged();
    // The answer of isDirty() changed.
    void dirtyChanged();

private:
    // Runs `change`, then tells of a changed isDirty().
    template <class Change>
    void changeDirtyInputs(Change change);
    void setStatus(std::optional<QString> status);

    const QUuid id_;
    const std::shared_ptr<FileProvider> provider_;
    const std::string path_;
    const QString fileName_;
    QString text_;
    QString savedText_;
    bool isLoading_ = true;
    bool didFail_ = false;
    bool loadedOnce_ = false;
    std::optional<QString> status_;
    bool savedOnce_ = false;
};

}  // namespace orrindel
