#pragma once

#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPResponse.hpp>
#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orrindel {

// The outlet of an SFTP channel's inbound side: every decoded response goes
// to onResponse, and the end of the channel (or of the byte stream) goes to
// onClosed, once, with the error that tells why. Touched only on the
// channel's strand. A response that arrives while no callback is set is
// dropped; a close subscriber that comes after the end hears it at once.
//
// The bytes of a DATA reply that arrives in pieces are gathered straight
// into the buffer the reply is delivered in; the receiver may say how much
// room that buffer gets (the length its READ asked for, so that a further
// READ for the rest of a short reply is appended without moving anything).
class SFTPResponseRouter {
public:
    using ResponseCallback = std::function<void(SFTPResponse)>;
    using ClosedCallback = std::function<void(const SFTPError& reason)>;
    // The room to reserve for the DATA reply to `id` that announces `count`
    // bytes; never less than `count`.
    using DataRoomCallback = std::function<std::size_t(std::uint32_t id, std::size_t count)>;

    void setOnResponse(ResponseCallback callback) { onResponse_ = std::move(callback); }
    void setOnClosed(ClosedCallback callback);
    void setDataRoom(DataRoomCallback callback) { dataRoom_ = std::move(callback); }

    // An empty buffer with room for the DATA reply to `id` of `count` bytes.
    Bytes dataBuffer(std::uint32_t id, std::size_t count) const;

    void deliver(SFTPResponse response);
    // Only the first call counts; responses after it are dropped.
    void deliverClosed(SFTPError reason = SFTPError::channelClosed());

    bool closed() const noexcept { return closed_; }

private:
    ResponseCallback onResponse_;
    ClosedCallback onClosed_;
    DataRoomCallback dataRoom_;
    bool closed_ = false;
    SFTPError reason_ = SFTPError::channelClosed();
};

}  // namespace orrindel
