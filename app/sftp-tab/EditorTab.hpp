#pragma once

#include <file-transfer/FileProvider.hpp>

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <string>

namespace orrindel {

// One text-editor tab: a file reached through the provider of the file pane
// it was opened from. The provider and the path are fixed when the tab is
// made; the chip's title is the file's name. Lives on the GUI thread.
//
// So far it holds what the main window keeps and names; loading, editing and
// saving complete it.
class EditorTab final : public QObject {
    Q_OBJECT
public:
    EditorTab(std::shared_ptr<FileProvider> provider, std::string path, QObject* parent = nullptr);

    const QUuid& id() const noexcept { return id_; }
    const std::shared_ptr<FileProvider>& provider() const noexcept { return provider_; }
    const std::string& path() const noexcept { return path_; }
    // The last non-empty component of the path; empty when there is none.
    const QString& fileName() const noexcept { return fileName_; }

private:
    const QUuid id_;
    const std::shared_ptr<FileProvider> provider_;
    const std::string path_;
    const QString fileName_;
};

}  // namespace orrindel
