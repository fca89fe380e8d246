/*
 * Builds the errors of the SFTP layer and settles, once per error, which sentence a user sees. The
 * constructor runs status and message through describe() and stores the result, so what() can hand
 * out a pointer that stays valid as long as the error does. The factories go through the same
 * constructor, so the status they pick decides whether their own text is shown or replaced.
 */
#include <SSHEngine/sftp/SFTPError.hpp>

#include <string>
#include <utility>

namespace orrindel {
namespace {

std::string describe(SFTPStatus status, const std::string& message)
{
    switch (status) {
    case SFTPStatus::eof:
        return "End of file.";
    case SFTPStatus::noSuchFile:
        return "No such file or directory.";
    case SFTPStatus::permissionDenied:
        return "Permission denied.";
    case SFTPStatus::noConnection:
    case SFTPStatus::connectionLost:
        return "Not connected to the server.";
    case SFTPStatus::opUnsupported:
        return "The server doesn't support that operation.";
    case SFTPStatus::ok:
    case SFTPStatus::failure:
    case SFTPStatus::badMessage:
        break;
    }
    return message.empty() ? "The server reported an error." : message;
}

}  // namespace

// userMessage_ is built from the members, which are initialised in declaration order; the
// parameter has been moved from by then.
SFTPError::SFTPError(SFTPStatus status, std::string message)
    : status_(status), message_(std::move(message)), userMessage_(describe(status_, message_))
{
}

SFTPError SFTPError::channelClosed()
{
    // connectionLost has a fixed sentence, so users read "Not connected to the server." and this
    // text stays in message().
    return SFTPError(SFTPStatus::connectionLost, "SFTP channel closed");
}

SFTPError SFTPError::oversizedMessage(std::size_t length)
{
    return SFTPError(SFTPStatus::badMessage, "The server sent a message too large to accept (" +
                                                 std::to_string(length) + " bytes); the file session was closed.");
}

SFTPError SFTPError::malformedMessage()
{
    return SFTPError(SFTPStatus::badMessage, "The server sent a malformed message; the file session was closed.");
}

SFTPError SFTPError::listingTooLarge()
{
    return SFTPError(SFTPStatus::failure, "The folder listing is too large to show.");
}

}  // namespace orrindel
