#pragma once

#include <QString>

#include <exception>

namespace orrindel {

// The sentence a pane or an editor shows for a failed file-provider call:
// the provider's own for a location outside a granted folder and for a
// message without a system error code; "Not connected to the server." for
// a provider without a connection and for a server connection that ended
// under the call; `generic` for anything else (a failure of the file system
// or the server, whose own wording is not meant for the user).
QString providerFailureText(std::exception_ptr failure, const QString& generic);

}  // namespace orrindel
