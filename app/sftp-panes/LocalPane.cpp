/*
 * Detects a sandboxed run by probing for one environment variable, and builds a provider for the
 * user's home folder.
 */
#include <app/sftp-panes/LocalPane.hpp>

#include <file-transfer/LocalFileProvider.hpp>

#include <QDir>

#include <cstdlib>

namespace orrindel {

EnvironmentProbe processEnvironmentProbe() {
    return [](const char* name) { return std::getenv(name) != nullptr; };
}

bool runsSandboxed(const EnvironmentProbe& probe) {
    // Calling an empty std::function would throw, hence the fallback.
    return probe ? probe(appSandboxVariable) : processEnvironmentProbe()(appSandboxVariable);
}

std::shared_ptr<LocalFileProvider> homeFolderProvider() {
    return std::make_shared<LocalFileProvider>(QDir::homePath().toStdString(), false);
}

}  // namespace orrindel
