// A scripted SFTP server on stdin/stdout for what a real server will not do.
// It answers INIT with VERSION 3, announcing the extensions given before the
// script as "+NAME=DATA" arguments (none by default), then follows its script:
//
//   reverse N     gathers N STAT requests, then answers them last first
//   hold-first    keeps the reply to the first request until the second
//                 arrives, then answers both, then everything at once
//   extra-replies before each answer sends a VERSION, a reply to an id nobody
//                 used, and after it a second reply to the same id
//   silent        answers nothing more
//   no-version    ends without answering INIT
//   reply HEX     answers every request with the body HEX, the request's id
//                 put after HEX's first (type) byte
//   raw HEX       after the first request writes the bytes HEX as they are
//   end-output    after the first request closes its stdout and stderr (sshd
//                 sends EOF once both are closed), and goes on reading until
//                 its stdin ends
//   hostile-names answers OPENDIR, READDIR (twice with names, then status 0)
//                 and CLOSE
//   write-window  answers OPEN with a handle, logging "open PFLAGS"; logs
//                 each WRITE as "write OFFSET LENGTH outstanding N" (N: WRITEs
//                 not yet answered, this one included) and holds the replies
//                 until no request has come for 500 ms, logging "over-window"
//                 for a WRITE that arrives while 64 are held; then answers all
//                 held ones, and from then on each WRITE at once, until the
//                 next OPEN
//   read-oversized answers OPEN with a handle and each READ with one byte
//                 more than asked
//   silent-after-open answers OPEN with a handle, then nothing more
//   read-fail-at N answers OPEN with a handle, a READ below offset N with as
//                 many bytes as asked, and one at or past N with a failure
//                 status "read refused"
//   self-nesting [N] every folder holds one folder, named by N (default 1)
//                 "d" characters, and nothing else. Logs "opendir P";
//                 REMOVE and RMDIR are logged like tree's and succeed
//   endless-listing N L
//                 answers OPENDIR with a handle and every READDIR with N
//                 files whose names are L bytes long (never the same name
//                 twice), never with EOF; REALPATH with "/", everything else
//                 as below
//   tree          serves a fixed tree: /t holds the file a, the folder d (with
//                 the file f) and the link l (link type bits); /u holds the
//                 files b, c and b-refuse. Logs "opendir P", "remove P" and
//                 "rmdir P"; REMOVE of a path holding "refuse" answers
//                 permission denied, everything else succeeds
//   relay-without NAME PROGRAM [ARGS…]
//                 runs PROGRAM (a real server) on pipes, sharing this
//                 program's stderr, and passes every byte between it and the
//                 client as it is, except that the extension NAME is taken
//                 out of its VERSION reply. Nothing is logged: the program's
//                 own log is the request log. (Before INIT, unlike the others.)
//
// STAT of "/N" (N a decimal number) is answered with ATTRS of size N.
// Every request is logged to stderr as "request TYPE ID".
#include <SSHEngine/keys/SSHWire.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using orrindel::appendString;
using orrindel::appendUInt32;
using orrindel::Bytes;
using orrindel::ByteView;
using orrindel::SSHWireReader;

constexpr std::uint8_t kInit = 1;
constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kOpen = 3;
constexpr std::uint8_t kRead = 5;
constexpr std::uint8_t kWrite = 6;
constexpr std::uint8_t kOpendir = 11;
constexpr std::uint8_t kRemove = 13;
constexpr std::uint8_t kRmdir = 15;
constexpr std::uint8_t kReaddir = 12;
constexpr std::uint8_t kRealpath = 16;
constexpr std::uint8_t kStat = 17;
constexpr std::uint8_t kStatus = 101;
constexpr std::uint8_t kHandle = 102;
constexpr std::uint8_t kData = 103;
constexpr std::uint8_t kName = 104;
constexpr std::uint8_t kAttrs = 105;

struct Request {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    Bytes body;  // everything after the type byte
};

bool readExactly(int fd, std::uint8_t* into, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, into, count);
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool readExactly(std::uint8_t* into, std::size_t count)
{
    return readExactly(STDIN_FILENO, into, count);
}

void writeAllTo(int fd, const std::uint8_t* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t sent = ::write(fd, bytes + done, count - done);
        if (sent <= 0) std::exit(0);
        done += static_cast<std::size_t>(sent);
    }
}

void writeAll(const Bytes& bytes)
{
    writeAllTo(STDOUT_FILENO, bytes.data(), bytes.size());
}

std::optional<Request> readRequest()
{
    std::uint8_t length[4];
    if (!readExactly(length, 4)) return std::nullopt;
    const std::uint32_t size = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                               (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
    Bytes packet(size);
    if (size == 0 || !readExactly(packet.data(), size)) return std::nullopt;
    Request request;
    request.type = packet[0];
    request.body.assign(packet.begin() + 1, packet.end());
    if (request.type != kInit && request.body.size() >= 4) {
        request.id = SSHWireReader(request.body).readUInt32();
    }
    std::fprintf(stderr, "request %u %u\n", unsigned{request.type}, request.id);
    std::fflush(stderr);
    return request;
}

void sendPacket(std::uint8_t type, const Bytes& fields)
{
    Bytes packet;
    appendUInt32(packet, static_cast<std::uint32_t>(fields.size() + 1));
    packet.push_back(type);
    packet.insert(packet.end(), fields.begin(), fields.end());
    writeAll(packet);
}

// The "+NAME=DATA" arguments, as extension pairs.
std::vector<std::pair<std::string, std::string>> announced;

void sendVersion()
{
    Bytes fields;
    appendUInt32(fields, 3);
    for (const auto& [name, data] : announced) {
        appendString(fields, std::string_view(name));
        appendString(fields, std::string_view(data));
    }
    sendPacket(kVersion, fields);
}

void sendStatus(std::uint32_t id, std::uint32_t code)
{
    Bytes fields;
    appendUInt32(fields, id);
    appendUInt32(fields, code);
    appendString(fields, std::string_view());
    appendString(fields, std::string_view());
    sendPacket(kStatus, fields);
}

void sendSize(std::uint32_t id, std::uint64_t size)
{
    Bytes fields;
    appendUInt32(fields, id);
    appendUInt32(fields, 0x01);
    appendUInt32(fields, static_cast<std::uint32_t>(size >> 32));
    appendUInt32(fields, static_cast<std::uint32_t>(size));
    sendPacket(kAttrs, fields);
}

void sendNames(std::uint32_t id, const std::vector<std::string>& names)
{
    Bytes fields;
    appendUInt32(fields, id);
    appendUInt32(fields, static_cast<std::uint32_t>(names.size()));
    for (const auto& name : names) {
        appendString(fields, std::string_view(name));
        appendString(fields, std::string_view(name));
        appendUInt32(fields, 0);
    }
    sendPacket(kName, fields);
}

// The answer to STAT "/N": ATTRS of size N; anything else: status ok.
void answer(const Request& request)
{
    if (request.type == kStat) {
        SSHWireReader reader(request.body);
        reader.readUInt32();
        const std::string path = reader.readName();
        if (path.size() > 1 && path[0] == '/') return sendSize(request.id, std::stoull(path.substr(1)));
    }
    sendStatus(request.id, 0);
}

Bytes fromHex(std::string_view hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

void drainUntilEnd()
{
    while (readRequest()) {
    }
}

int reverse(std::size_t batch)
{
    std::vector<Request> gathered;
    while (auto request = readRequest()) {
        gathered.push_back(std::move(*request));
        if (gathered.size() < batch) continue;
        for (auto it = gathered.rbegin(); it != gathered.rend(); ++it) answer(*it);
        gathered.clear();
    }
    return 0;
}

int holdFirst()
{
    auto first = readRequest();
    if (!first) return 0;
    while (auto request = readRequest()) {
        if (first) answer(*std::exchange(first, std::nullopt));
        answer(*request);
    }
    return 0;
}

int extraReplies()
{
    while (auto request = readRequest()) {
        sendVersion();
        sendSize(request->id + 1000, 7777);
        answer(*request);
        sendSize(request->id, 9999);
    }
    return 0;
}

int replyWith(const Bytes& reply)
{
    while (auto request = readRequest()) {
        Bytes fields;
        appendUInt32(fields, request->id);
        fields.insert(fields.end(), reply.begin() + 1, reply.end());
        sendPacket(reply.front(), fields);
    }
    return 0;
}

int hostileNames()
{
    int readdirs = 0;
    while (auto request = readRequest()) {
        if (request->type == kOpendir) {
            Bytes fields;
            appendUInt32(fields, request->id);
            appendString(fields, std::string_view("d"));
            sendPacket(kHandle, fields);
        } else if (request->type == kReaddir && readdirs++ == 0) {
            sendNames(request->id, {".", "..", "", "a/b", std::string("x\0y", 3), "good", "..."});
        } else if (request->type == kReaddir && readdirs == 2) {
            sendNames(request->id, {"..", "last"});
        } else {
            sendStatus(request->id, 0);
        }
    }
    return 0;
}

void sendHandle(std::uint32_t id)
{
    Bytes fields;
    appendUInt32(fields, id);
    appendString(fields, std::string_view("h"));
    sendPacket(kHandle, fields);
}

// WRITE's offset and data length (id, handle string, uint64 offset, data).
std::pair<std::uint64_t, std::uint32_t> writeRange(const Request& request)
{
    SSHWireReader reader(request.body);
    reader.readUInt32();
    reader.readName();
    const std::uint64_t high = reader.readUInt32();
    const std::uint64_t offset = (high << 32) | reader.readUInt32();
    return {offset, reader.readUInt32()};
}

bool inputWithin(int milliseconds)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, milliseconds) > 0;
}

int writeWindow()
{
    constexpr std::size_t kWindow = 64;
    std::vector<std::uint32_t> held;
    bool holding = true;
    for (;;) {
        if (holding && !held.empty() && !inputWithin(500)) {
            // The client stopped sending: it waits for a reply.
            for (const std::uint32_t id : held) sendStatus(id, 0);
            held.clear();
            holding = false;
        }
        auto request = readRequest();
        if (!request) break;
        if (request->type == kOpen) {
            SSHWireReader reader(request->body);
            reader.readUInt32();
            reader.readName();
            std::fprintf(stderr, "open %u\n", reader.readUInt32());
            std::fflush(stderr);
            holding = true;
            sendHandle(request->id);
            continue;
        }
        if (request->type != kWrite) {
            sendStatus(request->id, 0);
            continue;
        }
        const auto [offset, length] = writeRange(*request);
        std::fprintf(stderr, "write %llu %u outstanding %zu\n", static_cast<unsigned long long>(offset), length,
                     held.size() + 1);
        std::fflush(stderr);
        if (!holding) {
            sendStatus(request->id, 0);
            continue;
        }
        if (held.size() >= kWindow) {
            std::fprintf(stderr, "over-window\n");
            std::fflush(stderr);
        }
        held.push_back(request->id);
    }
    return 0;
}

// The offset and length a READ asks for.
struct ReadRange {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

ReadRange readRange(const Request& request)
{
    SSHWireReader reader(request.body);
    reader.readUInt32();  // id
    reader.readName();    // handle
    const std::uint64_t high = reader.readUInt32();
    const std::uint64_t offset = (high << 32) | reader.readUInt32();
    return {offset, reader.readUInt32()};
}

int readOversized()
{
    while (auto request = readRequest()) {
        if (request->type == kOpen) {
            sendHandle(request->id);
        } else if (request->type == kRead) {
            const std::uint32_t length = readRange(*request).length;
            Bytes fields;
            appendUInt32(fields, request->id);
            appendString(fields, std::string(length + 1, 'x'));
            sendPacket(kData, fields);
        } else {
            sendStatus(request->id, 0);
        }
    }
    return 0;
}

int readFailAt(std::uint64_t limit)
{
    while (auto request = readRequest()) {
        if (request->type == kOpen) {
            sendHandle(request->id);
        } else if (request->type == kRead) {
            const auto [offset, length] = readRange(*request);
            Bytes fields;
            appendUInt32(fields, request->id);
            if (offset >= limit) {
                appendUInt32(fields, 4);
                appendString(fields, std::string_view("read refused"));
                appendString(fields, std::string_view());
                sendPacket(kStatus, fields);
                continue;
            }
            appendString(fields, std::string(length, 'r'));
            sendPacket(kData, fields);
        } else {
            sendStatus(request->id, 0);
        }
    }
    return 0;
}

int silentAfterOpen()
{
    while (auto request = readRequest()) {
        if (request->type == kOpen) sendHandle(request->id);
    }
    return 0;
}

std::string pathOf(const Request& request)
{
    SSHWireReader reader(request.body);
    reader.readUInt32();
    return reader.readName();
}

void logLine(const std::string& what, const std::string& path)
{
    std::fprintf(stderr, "%s %s\n", what.c_str(), path.c_str());
    std::fflush(stderr);
}

int selfNesting(std::size_t nameLength)
{
    const std::string name(nameLength, 'd');
    std::vector<std::string> listed;  // handles whose names were sent
    while (auto request = readRequest()) {
        if (request->type == kOpendir) {
            const std::string path = pathOf(*request);
            logLine("opendir", path);
            Bytes fields;
            appendUInt32(fields, request->id);
            appendString(fields, std::string_view(path));
            sendPacket(kHandle, fields);
        } else if (request->type == kReaddir) {
            const std::string handle = pathOf(*request);
            if (std::find(listed.begin(), listed.end(), handle) != listed.end()) {
                sendStatus(request->id, 1);
                continue;
            }
            listed.push_back(handle);
            Bytes fields;
            appendUInt32(fields, request->id);
            appendUInt32(fields, 1);
            appendString(fields, std::string_view(name));
            appendString(fields, std::string_view(name));
            appendUInt32(fields, 0x04);
            appendUInt32(fields, 040755);
            sendPacket(kName, fields);
        } else if (request->type == kRemove || request->type == kRmdir) {
            logLine(request->type == kRemove ? "remove" : "rmdir", pathOf(*request));
            sendStatus(request->id, 0);
        } else {
            sendStatus(request->id, 0);
        }
    }
    return 0;
}

int endlessListing(std::size_t batch, std::size_t nameLength)
{
    std::uint64_t named = 0;
    while (auto request = readRequest()) {
        if (request->type == kOpendir) {
            sendHandle(request->id);
        } else if (request->type == kReaddir) {
            Bytes fields;
            appendUInt32(fields, request->id);
            appendUInt32(fields, static_cast<std::uint32_t>(batch));
            for (std::size_t i = 0; i < batch; ++i) {
                std::string name = std::to_string(named++);
                name.insert(0, nameLength > name.size() ? nameLength - name.size() : 0, 'e');
                appendString(fields, std::string_view(name));
                appendString(fields, std::string_view(name));
                appendUInt32(fields, 0x04);
                appendUInt32(fields, 0100644);
            }
            sendPacket(kName, fields);
        } else if (request->type == kRealpath) {
            sendNames(request->id, {"/"});
        } else {
            answer(*request);
        }
    }
    return 0;
}

int tree()
{
    struct Item {
        std::string name;
        std::uint32_t mode;
    };
    const std::vector<std::pair<std::string, std::vector<Item>>> folders{
        {"/t", {{"a", 0100644}, {"d", 040755}, {"l", 0120777}}},
        {"/t/d", {{"f", 0100644}}},
        {"/u", {{"b", 0100644}, {"b-refuse", 0100644}, {"c", 0100644}}},
    };
    std::vector<std::string> listed;  // handles whose names were sent
    while (auto request = readRequest()) {
        if (request->type == kOpendir) {
            const std::string path = pathOf(*request);
            logLine("opendir", path);
            Bytes fields;
            appendUInt32(fields, request->id);
            appendString(fields, std::string_view(path));
            sendPacket(kHandle, fields);
        } else if (request->type == kReaddir) {
            const std::string handle = pathOf(*request);
            const auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == handle; });
            if (folder == folders.end() || std::find(listed.begin(), listed.end(), handle) != listed.end()) {
                sendStatus(request->id, 1);
                continue;
            }
            listed.push_back(handle);
            Bytes fields;
            appendUInt32(fields, request->id);
            appendUInt32(fields, static_cast<std::uint32_t>(folder->second.size()));
            for (const auto& item : folder->second) {
                appendString(fields, std::string_view(item.name));
                appendString(fields, std::string_view(item.name));
                appendUInt32(fields, 0x04);
                appendUInt32(fields, item.mode);
            }
            sendPacket(kName, fields);
        } else if (request->type == kRemove || request->type == kRmdir) {
            const std::string path = pathOf(*request);
            logLine(request->type == kRemove ? "remove" : "rmdir", path);
            sendStatus(request->id, path.find("refuse") == std::string::npos ? 0 : 3);
        } else {
            sendStatus(request->id, 0);
        }
    }
    return 0;
}

// One whole packet from `fd`, length field included; nothing at its end.
std::optional<Bytes> readFramed(int fd)
{
    Bytes packet(4);
    if (!readExactly(fd, packet.data(), 4)) return std::nullopt;
    const std::uint32_t size = SSHWireReader(packet).readUInt32();
    packet.resize(4 + size);
    if (!readExactly(fd, packet.data() + 4, size)) return std::nullopt;
    return packet;
}

// The VERSION packet `packet` without the extension `hidden`.
Bytes withoutExtension(const Bytes& packet, const std::string& hidden)
{
    SSHWireReader reader(ByteView(packet).subspan(5));
    Bytes fields;
    appendUInt32(fields, reader.readUInt32());
    while (reader.remaining() > 0) {
        const ByteView name = reader.readString();
        const ByteView data = reader.readString();
        if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) == hidden) continue;
        appendString(fields, name);
        appendString(fields, data);
    }
    Bytes rebuilt;
    appendUInt32(rebuilt, static_cast<std::uint32_t>(fields.size() + 1));
    rebuilt.push_back(kVersion);
    rebuilt.insert(rebuilt.end(), fields.begin(), fields.end());
    return rebuilt;
}

int relayWithout(const std::string& hidden, char** program)
{
    int toServer[2];
    int fromServer[2];
    if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::dup2(toServer[0], STDIN_FILENO);
        ::dup2(fromServer[1], STDOUT_FILENO);
        for (const int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) ::close(fd);
        ::execvp(program[0], program);
        ::_exit(127);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);

    const auto init = readFramed(STDIN_FILENO);
    if (!init) return 1;
    writeAllTo(toServer[1], init->data(), init->size());
    const auto version = readFramed(fromServer[0]);
    if (!version || version->size() < 5 || (*version)[4] != kVersion) return 1;
    writeAll(withoutExtension(*version, hidden));

    // Both ways until the server ends. What goes to the server waits here
    // rather than blocking this loop while the server waits for its replies
    // to be read; the client's end closes the server's input once that is
    // written, and what the server still says goes out.
    ::fcntl(toServer[1], F_SETFL, ::fcntl(toServer[1], F_GETFL) | O_NONBLOCK);
    constexpr std::size_t kHeldLimit = 1u << 20;
    std::uint8_t buffer[65536];
    Bytes held;
    bool clientOpen = true;
    int serverInput = toServer[1];
    for (;;) {
        const bool takeClient = clientOpen && held.size() < kHeldLimit;
        pollfd ends[3] = {{fromServer[0], POLLIN, 0},
                          {takeClient ? STDIN_FILENO : -1, POLLIN, 0},
                          {!held.empty() ? serverInput : -1, POLLOUT, 0}};
        if (::poll(ends, 3, -1) < 0) continue;
        if (ends[0].revents != 0) {
            const ssize_t got = ::read(fromServer[0], buffer, sizeof buffer);
            if (got <= 0) break;
            writeAllTo(STDOUT_FILENO, buffer, static_cast<std::size_t>(got));
        }
        if (ends[1].revents != 0) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                clientOpen = false;
            } else {
                held.insert(held.end(), buffer, buffer + got);
            }
        }
        if (ends[2].revents != 0) {
            const ssize_t sent = ::write(serverInput, held.data(), held.size());
            if (sent < 0 && errno != EAGAIN) break;
            if (sent > 0) held.erase(held.begin(), held.begin() + sent);
        }
        if (!clientOpen && held.empty() && serverInput >= 0) {
            ::close(serverInput);
            serverInput = -1;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    while (argc > 1 && argv[1][0] == '+') {
        const std::string_view pair = argv[1] + 1;
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) return 2;
        announced.emplace_back(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
        ++argv;
        --argc;
    }
    if (argc < 2) return 2;
    const std::string_view script = argv[1];
    if (script == "relay-without" && argc > 3) return relayWithout(argv[2], argv + 3);
    const auto init = readRequest();
    if (!init || init->type != kInit) return 1;
    if (script == "no-version") return 0;
    sendVersion();

    if (script == "reverse" && argc > 2) return reverse(std::stoul(argv[2]));
    if (script == "hold-first") return holdFirst();
    if (script == "extra-replies") return extraReplies();
    if (script == "silent") {
        drainUntilEnd();
        return 0;
    }
    if (script == "reply" && argc > 2) return replyWith(fromHex(argv[2]));
    if (script == "raw" && argc > 2) {
        if (!readRequest()) return 0;
        writeAll(fromHex(argv[2]));
        drainUntilEnd();
        return 0;
    }
    if (script == "end-output") {
        if (!readRequest()) return 0;
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        drainUntilEnd();
        return 0;
    }
    if (script == "hostile-names") return hostileNames();
    if (script == "write-window") return writeWindow();
    if (script == "read-oversized") return readOversized();
    if (script == "silent-after-open") return silentAfterOpen();
    if (script == "tree") return tree();
    if (script == "endless-listing" && argc > 3) return endlessListing(std::stoul(argv[2]), std::stoul(argv[3]));
    if (script == "self-nesting") return selfNesting(argc > 2 ? std::stoul(argv[2]) : 1);
    if (script == "read-fail-at" && argc > 2) return readFailAt(std::stoull(argv[2]));
    return 2;
}
