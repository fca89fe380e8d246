#pragma once

#include <SSHEngine/detail/PendingCompletion.hpp>
#include <SSHEngine/sftp/SFTPAttributes.hpp>
#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPPacketType.hpp>
#include <SSHEngine/sftp/SFTPRequestIDs.hpp>
#include <SSHEngine/sftp/SFTPResponse.hpp>
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>
#include <SSHEngine/sftp/SFTPTransport.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orrindel {

// What a server tells of its limits (the limits@openssh.com extension), as
// it tells them; 0 means it sets none of its own.
struct SFTPLimits {
    std::uint64_t maxPacketLength = 0;
    std::uint64_t maxReadLength = 0;
    std::uint64_t maxWriteLength = 0;
    std::uint64_t maxOpenHandles = 0;
    friend bool operator==(const SFTPLimits&, const SFTPLimits&) = default;
};

// What one folder listing may hold: its entries, and the bytes of their names
// (short and long forms together). No real folder comes near the defaults; a
// server that keeps sending names and never ends the listing meets them
// instead of growing the client's memory without end.
struct SFTPListingLimits {
    static constexpr std::size_t kMaxEntries = 1'000'000;
    static constexpr std::size_t kMaxNameBytes = std::size_t{256} << 20;

    std::size_t maxEntries = kMaxEntries;
    std::size_t maxNameBytes = kMaxNameBytes;
};

// The SFTP v3 client of one byte pipe (normally an SSH channel's "sftp"
// subsystem). Its state lives on the pipe's strand; its operations may be
// awaited from any executor, by any number of coroutines at once: each
// request gets its own id and waits for the reply with that id, so replies
// may come back in any order.
//
// Failures reach the caller as SFTPError: the server's status with its
// message, or one of the client's own ("Unexpected response", "realpath
// failed", "open failed", "Oversized SFTP data"). Once the pipe has ended
// every waiting and every later request fails with the reason the pipe gave:
// SFTPError::channelClosed(), shown as "Not connected to the server.", when
// it closed or its transport was lost, or the protocol violation that made
// it close (SFTPError::oversizedMessage, SFTPError::malformedMessage).
// Cancelling an awaiting coroutine (its cancellation slot) ends its wait
// with asio::error::operation_aborted; a reply that comes later is dropped.
// There is no time limit at this level.
//
// A coroutine that waits holds the client, so keep the pipe's end in mind:
// the SSH session closes it on disconnect, which releases every waiter.
class SFTPClient : public std::enable_shared_from_this<SFTPClient> {
public:
    static constexpr std::uint32_t kProtocolVersion = 3;
    static constexpr std::uint32_t kOpenRead = 0x01;
    static constexpr std::uint32_t kOpenWrite = 0x02;
    static constexpr std::uint32_t kOpenCreate = 0x08;
    static constexpr std::uint32_t kOpenTruncate = 0x10;
    static constexpr std::uint32_t kOpenExclusive = 0x20;
    static constexpr std::string_view kStatvfsExtension = "statvfs@openssh.com";
    static constexpr std::string_view kLimitsExtension = "limits@openssh.com";

    // Installs the client's response and close callbacks on the router (on
    // the transport's strand, holding the client weakly). No I/O; callable
    // from any thread.
    static std::shared_ptr<SFTPClient> create(std::shared_ptr<SFTPTransport> transport,
                                              std::shared_ptr<SFTPResponseRouter> router);

    SFTPClient(const SFTPClient&) = delete;
    SFTPClient& operator=(const SFTPClient&) = delete;

    // Sends INIT (version 3) and waits for the server's VERSION, whatever
    // version it names, and keeps the extensions it announces. When they
    // include limits@openssh.com, asks for the server's limits and keeps
    // them (a refusal or a reply too short to hold them leaves none). Call
    // once, before anything else.
    asio::awaitable<void> initialize();

    // The extensions the server announced in its VERSION reply, in its
    // order. Read them once initialize() has returned; they never change.
    const std::vector<SFTPExtension>& serverExtensions() const noexcept { return serverExtensions_; }
    bool offersExtension(std::string_view name) const noexcept;
    // The server's limits, when it told them; read like serverExtensions().
    const std::optional<SFTPLimits>& serverLimits() const noexcept { return serverLimits_; }

    // The strand requests are registered and replies handled on (the
    // transport's). A coroutine there that sends requests and awaits their
    // replies resumes without a hop to another thread per reply.
    const asio::any_io_executor& strand() const noexcept { return strand_; }

    // The server's canonical form of `path`.
    asio::awaitable<std::string> realpath(std::string path);
    // Follows symbolic links.
    asio::awaitable<SFTPAttributes> stat(std::string path);
    // Every entry, in the server's order, without "." and "..", and without
    // names no folder can hold (empty, or holding "/" or NUL). A listing
    // that goes past the client's listing limits closes its handle and
    // throws SFTPError::listingTooLarge().
    asio::awaitable<std::vector<SFTPName>> listDirectory(std::string path);
    // The limits of every listing started from now on (the defaults unless
    // set). Set them before the client is shared.
    void setListingLimits(SFTPListingLimits limits) noexcept { listingLimits_ = limits; }
    asio::awaitable<void> mkdir(std::string path);
    asio::awaitable<void> remove(std::string path);
    asio::awaitable<void> rmdir(std::string path);
    asio::awaitable<void> rename(std::string oldPath, std::string newPath);
    // `mode` is sent as the whole permissions word, file-type bits included.
    asio::awaitable<void> setPermissions(std::string path, std::uint32_t mode);
    // Bytes available to unprivileged users; nothing when the server cannot
    // tell (a short reply, or no statvfs extension announced: then nothing
    // is sent).
    asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string path);
    asio::awaitable<Bytes> openForReading(std::string path);
    // Creates the file when missing; truncates it when `truncate`.
    asio::awaitable<Bytes> openForWriting(std::string path, bool truncate);
    // Creates the file and opens it for writing only when nothing is there
    // (OPEN with CREAT and EXCL); an existing item fails on the server.
    asio::awaitable<Bytes> createExclusive(std::string path);
    // At most `length` bytes (fewer when the server sends fewer); nothing at
    // the end of the file. The bytes come in a buffer with room for
    // `length`, so the rest of a short reply can be appended to it in place.
    asio::awaitable<std::optional<Bytes>> read(Bytes handle, std::uint64_t offset, std::uint32_t length);
    asio::awaitable<void> write(Bytes handle, std::uint64_t offset, Bytes data);
    // Writes bytes [from, from + length) of a buffer shared with other
    // writes: the request is encoded straight from it, and the reference is
    // dropped once the request is built, before the reply is awaited. Once
    // called, the WRITE goes out even when the wait is cancelled before it
    // was sent (the wait still ends at once): of several writes started in
    // file order and then cancelled, none can leave a hole before a later one.
    asio::awaitable<void> write(Bytes handle, std::uint64_t offset, std::shared_ptr<const Bytes> buffer,
                                std::size_t from, std::size_t length);
    // Accepts any reply; only a failure to send throws.
    asio::awaitable<void> closeHandle(Bytes handle);

    // The pipe has ended: every request from now on fails. Callable from any
    // thread.
    bool hasEnded() const noexcept { return ended_.load(std::memory_order_acquire); }
    // The requests sent so far (INIT not counted), readable from any thread.
    std::uint64_t requestsSent() const noexcept { return requestsSent_.load(std::memory_order_relaxed); }

    // Request encoders: each returns one framed packet (uint32 length, type
    // byte, payload).
    static Bytes encodeInit();
    static Bytes encodePathRequest(SFTPPacketType type, std::uint32_t id, std::string_view path);
    static Bytes encodeHandleRequest(SFTPPacketType type, std::uint32_t id, ByteView handle);
    static Bytes encodeOpen(std::uint32_t id, std::string_view path, std::uint32_t pflags);
    static Bytes encodeMkdir(std::uint32_t id, std::string_view path);
    static Bytes encodeRename(std::uint32_t id, std::string_view oldPath, std::string_view newPath);
    static Bytes encodeSetPermissions(std::uint32_t id, std::string_view path, std::uint32_t mode);
    static Bytes encodeExtended(std::uint32_t id, std::string_view extension, std::string_view path);
    // An extended request made of its name alone.
    static Bytes encodeExtended(std::uint32_t id, std::string_view extension);
    static Bytes encodeRead(std::uint32_t id, ByteView handle, std::uint64_t offset, std::uint32_t length);
    static Bytes encodeWrite(std::uint32_t id, ByteView handle, std::uint64_t offset, ByteView data);

    // Returns for a status 0; throws SFTPError for any other status (codes of
    // 9 and above as failure, with the server's message) and
    // SFTPError(failure, "Unexpected response") for any other kind.
    static void checkStatus(const SFTPResponse& response);

private:
    using Waiter = detail::PendingCompletion<std::exception_ptr, SFTPResponse>;

    // One wait, as its cancellation handler sees it: the handler may run on
    // any thread, before or after the wait is registered on the strand.
    struct Ticket {
        std::atomic<bool> cancelled{false};
        bool registered = false;
        std::uint32_t id = 0;
    };
    struct Pending {
        std::shared_ptr<Ticket> ticket;
        Waiter waiter;
        // The room a DATA reply to this request gets.
        std::size_t replyRoom = 0;
    };

    SFTPClient(std::shared_ptr<SFTPTransport> transport, std::shared_ptr<SFTPResponseRouter> router);

    // Sends a packet built with id 0 under a fresh id, and waits for its
    // reply; a DATA reply gets a buffer with room for `replyRoom` bytes.
    asio::awaitable<SFTPResponse> send(Bytes packet, std::size_t replyRoom = 0);
    // The same, but the packet is sent even when the wait was cancelled
    // before it was registered.
    asio::awaitable<SFTPResponse> sendCommitted(Bytes packet);
    asio::awaitable<SFTPResponse> send(Bytes packet, bool committed, std::size_t replyRoom);

    asio::awaitable<void> learnLimits();

    template <class Handler, class Register>
    void arm(Handler handler, Register registerOnStrand);
    void registerRequest(std::shared_ptr<Ticket> ticket, Waiter waiter, Bytes packet, bool committed,
                         std::size_t replyRoom);
    void registerHandshake(std::shared_ptr<Ticket> ticket, Waiter waiter);
    void cancel(const std::shared_ptr<Ticket>& ticket);

    void handle(SFTPResponse response);
    std::size_t dataRoom(std::uint32_t id) const;
    void failAll(const SFTPError& error);
    std::exception_ptr endedError() const;
    void failRequest(std::uint32_t id, std::exception_ptr error);
    void failVersionWaiter(std::exception_ptr error);
    void closeInBackground(Bytes handle);

    std::shared_ptr<SFTPTransport> transport_;
    std::shared_ptr<SFTPResponseRouter> router_;
    asio::any_io_executor strand_;
    SFTPRequestIDs ids_;
    std::unordered_map<std::uint32_t, Pending> waiters_;
    std::optional<Pending> versionWaiter_;
    bool closed_ = false;
    // closed_, readable off the strand.
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> requestsSent_{0};
    // Why the pipe ended, once closed_.
    SFTPError closedReason_ = SFTPError::channelClosed();
    // Written once, on the strand, before the handshake's waiter resumes.
    std::vector<SFTPExtension> serverExtensions_;
    // Written once by initialize(), before it returns.
    std::optional<SFTPLimits> serverLimits_;
    SFTPListingLimits listingLimits_;
};

}  // namespace orrindel
