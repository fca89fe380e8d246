#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace orrindel {

class LocalFileProvider;

// Whether a variable is present in the process environment, with any value
// (the empty one included). Injectable so that both roads stay testable.
using EnvironmentProbe = std::function<bool(const char* name)>;
// The real process environment.
EnvironmentProbe processEnvironmentProbe();

// Set by a sandboxed installation: a local pane then opens a folder the
// user granted instead of the home folder.
inline constexpr char appSandboxVariable[] = "APP_SANDBOX_CONTAINER_ID";
// Whether `probe` finds the sandbox variable; an empty probe reads the
// process environment.
bool runsSandboxed(const EnvironmentProbe& probe);

// This machine's names in the file panes.
inline const QString thisComputerLabel = QStringLiteral("This Computer");
inline const QString filesOnThisComputer = QStringLiteral("Files on this computer");

// The current user's home folder, unconfined.
std::shared_ptr<LocalFileProvider> homeFolderProvider();

}  // namespace orrindel
