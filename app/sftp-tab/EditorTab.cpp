#include <app/sftp-tab/EditorTab.hpp>

#include <file-transfer/PathText.hpp>

#include <utility>

namespace orrindel {

EditorTab::EditorTab(std::shared_ptr<FileProvider> provider, std::string path, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      provider_(std::move(provider)),
      path_(std::move(path)),
      fileName_(QString::fromStdString(lastPathComponent(path_))) {}

}  // namespace orrindel
