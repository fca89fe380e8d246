/*
 * Turns file operations into request packets and brings each reply back to the coroutine waiting
 * for it. An operation encodes its packet with id 0 and awaits send(), which goes through arm() to
 * the strand, where registerRequest() picks the id, records the waiter and writes. Replies travel
 * from the router into handle(), which looks up the waiter by id, removes it and completes it.
 * Cancellation, a failed write and the end of the pipe take waiters out of the same map, so a wait
 * ends once, whichever comes first.
 */
#include <SSHEngine/sftp/SFTPClient.hpp>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

namespace orrindel {
namespace {

// Where every request carries its id: after the length field and type byte.
constexpr std::size_t kRequestIdOffset = 5;

// The statvfs reply's f_frsize and f_bavail, of the uint64 fields f_bsize,
// f_frsize, f_blocks, f_bfree, f_bavail, …
constexpr std::size_t kFragmentSizeOffset = 8;
constexpr std::size_t kAvailableBlocksOffset = 32;
// Reaches to the end of f_bavail, 32 + 8; a longer reply is fine, as the fields behind it are not
// read.
constexpr std::size_t kStatvfsBytesRead = 40;

// The limits reply: max packet, read and write lengths and open handles,
// each a uint64.
constexpr std::size_t kLimitsBytesRead = 32;

using Signature = void(std::exception_ptr, SFTPResponse);

// Writes the id most significant byte first: 0x00000102 becomes 00 00 01 02 in bytes 5 to 8. The
// packet must hold at least nine bytes.
void stampRequestId(Bytes& packet, std::uint32_t id)
{
    packet[kRequestIdOffset] = static_cast<std::uint8_t>(id >> 24);
    packet[kRequestIdOffset + 1] = static_cast<std::uint8_t>(id >> 16);
    packet[kRequestIdOffset + 2] = static_cast<std::uint8_t>(id >> 8);
    packet[kRequestIdOffset + 3] = static_cast<std::uint8_t>(id);
}

// Reads a big-endian number: each round moves the earlier bytes up by eight bits, so six zero
// bytes followed by 10 00 (hex) give 4096. The caller must have checked that offset + 8 lies
// within the bytes.
std::uint64_t uint64At(ByteView bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[offset + i];
    return value;
}

// The error asio's own operations end with when cancelled, so a caller can tell a cancelled wait
// from an SFTPError.
std::exception_ptr cancelled()
{
    return std::make_exception_ptr(std::system_error(asio::error::operation_aborted));
}

SFTPStatus statusOfCode(std::uint32_t code)
{
    return sftpStatusFromRaw(code).value_or(SFTPStatus::failure);
}

// Names a listing may yield: "." and ".." are the folder itself and its
// parent, and a name holding a separator or NUL (or no name at all) would
// point a caller joining it to its folder somewhere else.
bool isListableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::shared_ptr<SFTPClient> SFTPClient::create(std::shared_ptr<SFTPTransport> transport,
                                               std::shared_ptr<SFTPResponseRouter> router)
{
    // The constructor is private, so std::make_shared could not reach it.
    auto client = std::shared_ptr<SFTPClient>(new SFTPClient(std::move(transport), std::move(router)));
    // The client owns the router, so callbacks holding the client strongly would form a cycle that
    // keeps both alive. The router is captured on its own, which lets the installation run even if
    // the client has been let go by then.
    asio::dispatch(client->strand_, [weak = std::weak_ptr<SFTPClient>(client), router = client->router_] {
        // Each reply is handled as soon as it is decoded, from inside the
        // pipe's read, which runs on the strand: a reply nobody waits for is
        // dropped at once instead of queueing behind the rest of the read.
        // Handling touches only the waiters and hands results on through
        // their own executors, never calling back into the pipe.
        router->setOnResponse([weak](SFTPResponse response) {
            if (auto self = weak.lock()) self->handle(std::move(response));
        });
        // The end may also be heard off the strand: a connection dropped on
        // another thread ends its channels there.
        router->setOnClosed([weak](const SFTPError& reason) {
            auto self = weak.lock();
            if (!self) return;
            // The strong reference keeps the client alive until its waiters have been failed, and
            // the reason is copied because the referenced one may be gone when this runs.
            asio::dispatch(self->strand_, [self, reason] { self->failAll(reason); });
        });
        // Gives the room for a DATA reply's buffer, never less than count. A count of 1,000 for a
        // read of 32,768 bytes yields 32,768; an id nobody waits for has room 0 and yields 1,000.
        router->setDataRoom([weak](std::uint32_t id, std::size_t count) {
            const auto self = weak.lock();
            return self ? std::max(count, self->dataRoom(id)) : count;
        });
    });
    return client;
}

// The strand is taken from the member because the parameter has been moved from by then. This
// relies on transport_ being declared before strand_.
SFTPClient::SFTPClient(std::shared_ptr<SFTPTransport> transport, std::shared_ptr<SFTPResponseRouter> router)
    : transport_(std::move(transport)), router_(std::move(router)), strand_(transport_->strand())
{
}

// Starts one wait: creates its ticket, connects the caller's cancellation slot and runs the
// registration on the strand. The waiter maps are touched only there, which is why they need no
// lock.
template <class Handler, class Register>
void SFTPClient::arm(Handler handler, Register registerOnStrand)
{
    auto ticket = std::make_shared<Ticket>();
    // Fetched before the handler is moved into its waiter below.
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
        slot.assign([weak = weak_from_this(), ticket](asio::cancellation_type) {
            // Seen by the registration when the cancel overtakes it.
            ticket->cancelled = true;
            // Setting the flag first and posting afterwards leaves no gap: a registration that
            // read the flag too early has finished by the time cancel() runs. Posting also keeps
            // the wait from completing inside the caller's cancel call.
            if (auto self = weak.lock()) asio::post(self->strand_, [self, ticket] { self->cancel(ticket); });
        });
    }
    asio::dispatch(strand_, [self = shared_from_this(), ticket = std::move(ticket), waiter = Waiter(std::move(handler)),
                             registerOnStrand = std::move(registerOnStrand)]() mutable {
        registerOnStrand(*self, std::move(ticket), std::move(waiter));
    });
}

asio::awaitable<void> SFTPClient::initialize()
{
    // The coroutine's own reference to the client, as its frame otherwise holds just a plain this
    // pointer and the caller may let go while a reply is awaited. The operations below do the
    // same.
    const auto self = shared_from_this();
    auto initiation = [self](auto handler) {
        self->arm(std::move(handler), [](SFTPClient& client, std::shared_ptr<Ticket> ticket, Waiter waiter) {
            client.registerHandshake(std::move(ticket), std::move(waiter));
        });
    };
    // With this signature asio rethrows a non-null exception_ptr from the co_await, which is how
    // an error given to a waiter reaches the caller.
    co_await asio::async_initiate<const asio::use_awaitable_t<>, Signature>(std::move(initiation),
                                                                           asio::use_awaitable);
    // Has to follow the VERSION reply, which fills the list looked at here. A cancellation or a
    // lost pipe during this second exchange still makes initialize() throw.
    if (offersExtension(kLimitsExtension)) co_await learnLimits();
}

asio::awaitable<void> SFTPClient::learnLimits()
{
    Bytes request = encodeExtended(0, kLimitsExtension);
    const SFTPResponse reply = co_await send(std::move(request));
    const auto* extended = std::get_if<SFTPResponse::ExtendedReply>(&reply.value);
    if (!extended || extended->payload.size() < kLimitsBytesRead) co_return;
    const ByteView payload = extended->payload;
    serverLimits_ = SFTPLimits{uint64At(payload, 0), uint64At(payload, 8), uint64At(payload, 16), uint64At(payload, 24)};
}

asio::awaitable<SFTPResponse> SFTPClient::send(Bytes packet, std::size_t replyRoom)
{
    co_return co_await send(std::move(packet), false, replyRoom);
}

// Passes no reply room, since a write is answered with a status and not with data.
asio::awaitable<SFTPResponse> SFTPClient::sendCommitted(Bytes packet)
{
    co_return co_await send(std::move(packet), true, 0);
}

asio::awaitable<SFTPResponse> SFTPClient::send(Bytes packet, bool committed, std::size_t replyRoom)
{
    const auto self = shared_from_this();
    auto initiation = [self, committed, replyRoom](auto handler, Bytes request) {
        self->arm(std::move(handler), [request = std::move(request), committed, replyRoom](
                                          SFTPClient& client, std::shared_ptr<Ticket> ticket, Waiter waiter) mutable {
            client.registerRequest(std::move(ticket), std::move(waiter), std::move(request), committed, replyRoom);
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, Signature>(
        std::move(initiation), asio::use_awaitable, std::move(packet));
}

void SFTPClient::registerHandshake(std::shared_ptr<Ticket> ticket, Waiter waiter)
{
    if (ticket->cancelled) return waiter.complete(cancelled(), {});
    if (closed_) return waiter.complete(endedError(), {});
    // VERSION carries no id, so two waiting handshakes could not be told apart; the second is
    // refused and the first goes on.
    if (versionWaiter_) {
        return waiter.complete(std::make_exception_ptr(std::system_error(asio::error::already_started)), {});
    }
    ticket->registered = true;
    // Stored before the write, because a failed write looks for the waiter here.
    versionWaiter_.emplace(Pending{std::move(ticket), std::move(waiter)});
    if (!transport_->write(encodeInit())) failVersionWaiter(endedError());
}

void SFTPClient::registerRequest(std::shared_ptr<Ticket> ticket, Waiter waiter, Bytes packet, bool committed,
                                 std::size_t replyRoom)
{
    // Read once, so that a cancel arriving from another thread cannot change the course halfway
    // through; the cancel() it posts deals with that case.
    const bool cancelledFirst = ticket->cancelled;
    if (cancelledFirst && !committed) return waiter.complete(cancelled(), {});
    if (closed_) return waiter.complete(endedError(), {});
    // An id that still has a waiter must not be given out again, or one reply could reach the
    // wrong coroutine.
    const std::uint32_t id = ids_.take([this](std::uint32_t candidate) { return waiters_.contains(candidate); });
    stampRequestId(packet, id);
    // Both fields are set before the ticket moves into the map. They need no atomics, as cancel()
    // reads them on this same strand.
    ticket->registered = true;
    ticket->id = id;
    waiters_.emplace(id, Pending{std::move(ticket), std::move(waiter), replyRoom});
    requestsSent_.fetch_add(1, std::memory_order_relaxed);
    // Fails this request alone; the others stay until their replies or the pipe's closing callback
    // arrive.
    if (!transport_->write(std::move(packet))) return failRequest(id, endedError());
    // Only a committed request gets here with its cancel already seen. Its packet has been
    // written, so just the wait ends, and the later reply finds no waiter.
    if (cancelledFirst) failRequest(id, cancelled());
}

void SFTPClient::cancel(const std::shared_ptr<Ticket>& ticket)
{
    // Either the registration has yet to run and will see the flag itself, or it has already
    // turned the wait away.
    if (!ticket->registered) return;
    if (versionWaiter_ && versionWaiter_->ticket == ticket) return failVersionWaiter(cancelled());
    const auto found = waiters_.find(ticket->id);
    // Comparing the id alone would not do: if request 5 was answered and 5 now belongs to a newer
    // request, a late cancel of the old one must leave the new one waiting.
    if (found == waiters_.end() || found->second.ticket != ticket) return;
    failRequest(ticket->id, cancelled());
}

void SFTPClient::handle(SFTPResponse response)
{
    const auto id = response.requestId();
    // A reply without an id is taken as the VERSION. One that comes while no handshake waits is
    // ignored and leaves the stored extensions as they are.
    if (!id) {
        if (versionWaiter_) {
            serverExtensions_ = std::get<SFTPResponse::Version>(response.value).extensions;
            // The waiter is moved out and its entry cleared before it completes, so whatever runs
            // from the completion finds the state settled. The same order is kept wherever a
            // waiter is completed.
            auto waiter = std::move(versionWaiter_->waiter);
            versionWaiter_.reset();
            waiter.complete(nullptr, std::move(response));
        }
        return;
    }
    const auto found = waiters_.find(*id);
    // Normal after a cancel: the waiter has gone, but the server still answers.
    if (found == waiters_.end()) return;
    auto waiter = std::move(found->second.waiter);
    waiters_.erase(found);
    waiter.complete(nullptr, std::move(response));
}

std::size_t SFTPClient::dataRoom(std::uint32_t id) const
{
    const auto found = waiters_.find(id);
    return found == waiters_.end() ? 0 : found->second.replyRoom;
}

void SFTPClient::failAll(const SFTPError& error)
{
    // The first reason stands; a later one changes nothing.
    if (closed_) return;
    // Set before any waiter completes, so a request registered by a resumed coroutine is refused
    // instead of joining a map that nobody will empty again.
    closed_ = true;
    ended_.store(true, std::memory_order_release);
    closedReason_ = error;
    const auto thrown = std::make_exception_ptr(error);
    failVersionWaiter(thrown);
    // The map is swapped out first, so nothing a completion sets off can change the one being
    // walked.
    auto waiters = std::exchange(waiters_, {});
    for (auto& [id, pending] : waiters) pending.waiter.complete(thrown, {});
}

std::exception_ptr SFTPClient::endedError() const
{
    // A write can fail before the closing callback has been handled; no reason is stored yet then,
    // so the general one is used.
    return std::make_exception_ptr(closed_ ? closedReason_ : SFTPError::channelClosed());
}

bool SFTPClient::offersExtension(std::string_view name) const noexcept
{
    // Before initialize() has received the VERSION the list is empty, and every extension counts
    // as not offered.
    return std::any_of(serverExtensions_.begin(), serverExtensions_.end(),
                       [name](const SFTPExtension& extension) { return extension.name == name; });
}

// Does nothing when the id has no waiter, so a request that was already answered or failed is not
// completed twice.
void SFTPClient::failRequest(std::uint32_t id, std::exception_ptr error)
{
    const auto found = waiters_.find(id);
    if (found == waiters_.end()) return;
    auto waiter = std::move(found->second.waiter);
    waiters_.erase(found);
    waiter.complete(std::move(error), {});
}

void SFTPClient::failVersionWaiter(std::exception_ptr error)
{
    if (!versionWaiter_) return;
    auto waiter = std::move(versionWaiter_->waiter);
    versionWaiter_.reset();
    waiter.complete(std::move(error), {});
}

// Closes a folder handle without making the listing wait. The listing needs this on its error
// path, where C++ allows no co_await inside a catch block. The close is not tied to the caller's
// cancellation, and asio::detached discards its error.
void SFTPClient::closeInBackground(Bytes handle)
{
    // The client and the handle are parameters and not captures: parameters are kept in the
    // coroutine's frame, while the lambda object is gone when this function returns.
    auto close = [](std::shared_ptr<SFTPClient> self, Bytes folder) -> asio::awaitable<void> {
        co_await self->closeHandle(std::move(folder));
    };
    asio::co_spawn(strand_, close(shared_from_this(), std::move(handle)), asio::detached);
}

void SFTPClient::checkStatus(const SFTPResponse& response)
{
    const auto* status = std::get_if<SFTPResponse::Status>(&response.value);
    if (!status) throw SFTPError(SFTPStatus::failure, "Unexpected response");
    if (status->code == static_cast<std::uint32_t>(SFTPStatus::ok)) return;
    throw SFTPError(statusOfCode(status->code), status->message);
}

asio::awaitable<std::string> SFTPClient::realpath(std::string path)
{
    const auto self = shared_from_this();
    // The id 0 is a placeholder in every request built here; registerRequest() stamps the real one
    // just before the write.
    Bytes request = encodePathRequest(SFTPPacketType::realpath, 0, path);
    SFTPResponse reply = co_await send(std::move(request));
    if (auto* name = std::get_if<SFTPResponse::Name>(&reply.value); name && !name->entries.empty()) {
        co_return std::move(name->entries.front().filename);
    }
    // Any status is an error here, even ok, because it brings no path to return; checkStatus()
    // would let ok pass.
    if (auto* status = std::get_if<SFTPResponse::Status>(&reply.value)) {
        throw SFTPError(statusOfCode(status->code), status->message);
    }
    throw SFTPError(SFTPStatus::failure, "realpath failed");
}

asio::awaitable<SFTPAttributes> SFTPClient::stat(std::string path)
{
    const auto self = shared_from_this();
    Bytes request = encodePathRequest(SFTPPacketType::stat, 0, path);
    SFTPResponse reply = co_await send(std::move(request));
    if (auto* attrs = std::get_if<SFTPResponse::Attrs>(&reply.value)) co_return attrs->attributes;
    checkStatus(reply);
    co_return SFTPAttributes{};
}

// Opens the folder, then asks for batch after batch of names until something other than a NAME
// reply arrives. Once a handle is held, each way out of the loop hands it to closeInBackground().
asio::awaitable<std::vector<SFTPName>> SFTPClient::listDirectory(std::string path)
{
    const auto self = shared_from_this();
    Bytes opendir = encodePathRequest(SFTPPacketType::opendir, 0, path);
    SFTPResponse opened = co_await send(std::move(opendir));
    auto* handle = std::get_if<SFTPResponse::Handle>(&opened.value);
    if (!handle) {
        checkStatus(opened);
        co_return std::vector<SFTPName>{};
    }
    const Bytes folder = std::move(handle->handle);

    // Copied once, so a running listing keeps the limits it started with.
    const SFTPListingLimits limits = listingLimits_;
    std::vector<SFTPName> entries;
    std::size_t nameBytes = 0;
    for (;;) {
        Bytes readdir = encodeHandleRequest(SFTPPacketType::readdir, 0, folder);
        SFTPResponse reply;
        try {
            reply = co_await send(std::move(readdir));
        } catch (...) {
            closeInBackground(folder);
            throw;
        }
        if (auto* names = std::get_if<SFTPResponse::Name>(&reply.value)) {
            for (auto& entry : names->entries) {
                if (!isListableName(entry.filename)) continue;
                nameBytes += entry.filename.size() + entry.longname.size();
                // Checked before the entry is stored: with maxEntries 3, three names pass and a
                // fourth throws. The name bytes may reach their limit exactly. Names skipped above
                // count towards neither.
                if (entries.size() >= limits.maxEntries || nameBytes > limits.maxNameBytes) {
                    closeInBackground(folder);
                    throw SFTPError::listingTooLarge();
                }
                entries.push_back(std::move(entry));
            }
            continue;
        }
        // The close comes before the status is looked at, because checkStatus() may throw. An eof
        // status is the normal end of a listing and must not reach it.
        closeInBackground(folder);
        const auto* status = std::get_if<SFTPResponse::Status>(&reply.value);
        if (!status || status->code != static_cast<std::uint32_t>(SFTPStatus::eof)) checkStatus(reply);
        co_return entries;
    }
}

// This operation and the four after it get back nothing but a status, so checkStatus() alone
// decides whether they return or throw.
asio::awaitable<void> SFTPClient::mkdir(std::string path)
{
    const auto self = shared_from_this();
    Bytes request = encodeMkdir(0, path);
    SFTPResponse reply = co_await send(std::move(request));
    checkStatus(reply);
}

asio::awaitable<void> SFTPClient::remove(std::string path)
{
    const auto self = shared_from_this();
    Bytes request = encodePathRequest(SFTPPacketType::remove, 0, path);
    SFTPResponse reply = co_await send(std::move(request));
    checkStatus(reply);
}

asio::awaitable<void> SFTPClient::rmdir(std::string path)
{
    const auto self = shared_from_this();
    Bytes request = encodePathRequest(SFTPPacketType::rmdir, 0, path);
    SFTPResponse reply = co_await send(std::move(request));
    checkStatus(reply);
}

asio::awaitable<void> SFTPClient::rename(std::string oldPath, std::string newPath)
{
    const auto self = shared_from_this();
    Bytes request = encodeRename(0, oldPath, newPath);
    SFTPResponse reply = co_await send(std::move(request));
    checkStatus(reply);
}

asio::awaitable<void> SFTPClient::setPermissions(std::string path, std::uint32_t mode)
{
    const auto self = shared_from_this();
    Bytes request = encodeSetPermissions(0, path, mode);
    SFTPResponse reply = co_await send(std::move(request));
    checkStatus(reply);
}

asio::awaitable<std::optional<std::uint64_t>> SFTPClient::freeSpace(std::string path)
{
    const auto self = shared_from_this();
    if (!offersExtension(kStatvfsExtension)) co_return std::nullopt;
    Bytes request = encodeExtended(0, kStatvfsExtension, path);
    SFTPResponse reply = co_await send(std::move(request));
    const auto* extended = std::get_if<SFTPResponse::ExtendedReply>(&reply.value);
    // A refusal also ends here and gives nothing instead of throwing; a lost pipe or a
    // cancellation still throws from send().
    if (!extended || extended->payload.size() < kStatvfsBytesRead) co_return std::nullopt;
    // Available blocks are counted in units of f_frsize, not f_bsize: 4096 times 1,000 blocks
    // makes 4,096,000 bytes.
    const std::uint64_t fragmentSize = uint64At(extended->payload, kFragmentSizeOffset);
    const std::uint64_t availableBlocks = uint64At(extended->payload, kAvailableBlocksOffset);
    std::uint64_t bytes = 0;
    // A server's nonsense may not wrap around to a small, plausible figure.
    if (__builtin_mul_overflow(fragmentSize, availableBlocks, &bytes)) {
        co_return std::numeric_limits<std::uint64_t>::max();
    }
    co_return bytes;
}

asio::awaitable<Bytes> SFTPClient::openForReading(std::string path)
{
    const auto self = shared_from_this();
    Bytes request = encodeOpen(0, path, kOpenRead);
    SFTPResponse reply = co_await send(std::move(request));
    // The explicit move is needed, since a member of a local object is not moved out by co_return
    // on its own.
    if (auto* handle = std::get_if<SFTPResponse::Handle>(&reply.value)) co_return std::move(handle->handle);
    checkStatus(reply);
    // Reached only for an ok status, which carries no handle; checkStatus() throws for everything
    // else.
    throw SFTPError(SFTPStatus::failure, "open failed");
}

asio::awaitable<Bytes> SFTPClient::openForWriting(std::string path, bool truncate)
{
    const auto self = shared_from_this();
    // Gives 0x1a with truncate and 0x0a without, in which case an existing file keeps its
    // contents.
    const std::uint32_t flags = kOpenWrite | kOpenCreate | (truncate ? kOpenTruncate : 0);
    Bytes request = encodeOpen(0, path, flags);
    SFTPResponse reply = co_await send(std::move(request));
    if (auto* handle = std::get_if<SFTPResponse::Handle>(&reply.value)) co_return std::move(handle->handle);
    checkStatus(reply);
    throw SFTPError(SFTPStatus::failure, "open failed");
}

asio::awaitable<Bytes> SFTPClient::createExclusive(std::string path)
{
    const auto self = shared_from_this();
    // The flags make 0x2a; truncation is left out because the file can only be new.
    Bytes request = encodeOpen(0, path, kOpenWrite | kOpenCreate | kOpenExclusive);
    SFTPResponse reply = co_await send(std::move(request));
    if (auto* handle = std::get_if<SFTPResponse::Handle>(&reply.value)) co_return std::move(handle->handle);
    checkStatus(reply);
    throw SFTPError(SFTPStatus::failure, "open failed");
}

asio::awaitable<std::optional<Bytes>> SFTPClient::read(Bytes handle, std::uint64_t offset, std::uint32_t length)
{
    const auto self = shared_from_this();
    Bytes request = encodeRead(0, handle, offset, length);
    // The length doubles as the reply room, which dataRoom() looks up when the DATA packet
    // arrives.
    SFTPResponse reply = co_await send(std::move(request), length);
    if (auto* data = std::get_if<SFTPResponse::Data>(&reply.value)) {
        // For a read of 100 bytes, 100 or fewer pass and 101 throw, so callers can rely on the
        // result fitting the range they asked for.
        if (data->data.size() > length) throw SFTPError(SFTPStatus::badMessage, "Oversized SFTP data");
        co_return std::move(data->data);
    }
    // Tested before checkStatus(), which would throw for eof as for any other status but ok.
    if (const auto* status = std::get_if<SFTPResponse::Status>(&reply.value);
        status && status->code == static_cast<std::uint32_t>(SFTPStatus::eof)) {
        co_return std::nullopt;
    }
    checkStatus(reply);
    co_return std::nullopt;
}

asio::awaitable<void> SFTPClient::write(Bytes handle, std::uint64_t offset, Bytes data)
{
    const auto self = shared_from_this();
    Bytes request = encodeWrite(0, handle, offset, data);
    // The packet holds its own copy; with many writes in flight the
    // originals would double what waits in memory.
    data = Bytes();
    SFTPResponse reply = co_await send(std::move(request));
    checkStatus(reply);
}

asio::awaitable<void> SFTPClient::write(Bytes handle, std::uint64_t offset, std::shared_ptr<const Bytes> buffer,
                                        std::size_t from, std::size_t length)
{
    const auto self = shared_from_this();
    // Comparing from first keeps the subtraction from wrapping, and from + length, which could
    // overflow, is never formed. In a buffer of 100 bytes, from 90 with length 20 throws, since
    // only 10 remain.
    if (!buffer || from > buffer->size() || length > buffer->size() - from) {
        throw std::out_of_range("SFTP write outside its buffer");
    }
    Bytes request = encodeWrite(0, handle, offset, ByteView(*buffer).subspan(from, length));
    buffer.reset();
    SFTPResponse reply = co_await sendCommitted(std::move(request));
    checkStatus(reply);
}

asio::awaitable<void> SFTPClient::closeHandle(Bytes handle)
{
    const auto self = shared_from_this();
    Bytes request = encodeHandleRequest(SFTPPacketType::close, 0, handle);
    // The wait keeps the request's id taken until the server has answered.
    co_await send(std::move(request));
}

}  // namespace orrindel
