#pragma once

#include <SSHEngine/sftp/SFTPStatus.hpp>

#include <cstddef>
#include <exception>
#include <string>

namespace orrindel {

// The error of the SFTP layer: a status and a message (the server's, or one
// of the client's own). Users see one fixed sentence per status; only ok,
// failure and badMessage show the message itself.
class SFTPError : public std::exception {
public:
    SFTPError(SFTPStatus status, std::string message);

    // What every waiter hears when its channel or transport has ended.
    static SFTPError channelClosed();
    // What every waiter hears once the channel was closed because the server
    // broke the protocol (the SSH connection itself stays up): a frame
    // announcing `length` bytes, more than any reply may hold, or a packet
    // that does not decode.
    static SFTPError oversizedMessage(std::size_t length);
    static SFTPError malformedMessage();
    // A folder listing went past what the client keeps of one listing.
    static SFTPError listingTooLarge();

    SFTPStatus status() const noexcept { return status_; }
    const std::string& message() const noexcept { return message_; }

    const std::string& userMessage() const noexcept { return userMessage_; }
    const char* what() const noexcept override { return userMessage_.c_str(); }

    friend bool operator==(const SFTPError& a, const SFTPError& b) noexcept
    {
        return a.status_ == b.status_ && a.message_ == b.message_;
    }

private:
    SFTPStatus status_;
    std::string message_;
    std::string userMessage_;
};

}  // namespace orrindel
