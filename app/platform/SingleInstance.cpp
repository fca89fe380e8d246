/*
 * Lets one process hold a support folder and lets later starts signal it. start opens the lock
 * file and tries the lock: the winner listens on a local socket, the loser connects to that
 * socket, sends one line and waits for one line back. Both sides derive the socket's path from the
 * folder through serverName, so they meet without sharing anything else. The lock decides who is
 * primary, and the socket only carries the request. failure_ holds the reason for a failed step
 * and also tells a lock error from a lock that is merely held.
 */
#include <app/platform/SingleInstance.hpp>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orrindel {

namespace {

namespace fs = std::filesystem;

// The whole exchange: one line asking, one line answering.
constexpr QByteArrayView raiseRequest = "raise\n";
constexpr QByteArrayView raisedAnswer = "raised\n";
// Bytes either end takes while waiting for a newline before it gives up; the two real lines are 6
// and 7 bytes long.
constexpr qint64 longestLine = 64;
constexpr std::chrono::milliseconds retryPause{100};
constexpr std::chrono::milliseconds connectWait{250};

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Whether the process at the other end of a connected local socket runs as
// this user.
bool peerIsThisUser(const QLocalSocket& socket) {
    // The kernel supplies these credentials, so the user ID does not depend on anything the peer
    // sends. A failed lookup counts as a stranger.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

// A folder no other user can enter or plant a socket in.
bool isPrivateFolder(const fs::path& folder) {
    struct stat info {};
    if (folder.empty() || !folder.is_absolute() || ::stat(folder.c_str(), &info) != 0) return false;
    // Any permission bit for group or others disqualifies the folder: 0700 passes, while 0750
    // leaves 050 after the mask and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The first private folder, runtime folder first, where the socket's path
// fits a local socket address.
std::optional<fs::path> socketPath(const fs::path& supportDirectory, const std::string& fileName) {
    // sun_path has 108 bytes on Linux and one goes to the closing null, leaving 107.
    // "/run/user/1000/" plus the 41-character name from serverName makes 56, which fits; a deeply
    // nested support folder may not.
    constexpr std::size_t longestPath = sizeof(sockaddr_un::sun_path) - 1;
    std::vector<fs::path> folders;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) folders.emplace_back(runtime);
    folders.push_back(supportDirectory);
    for (const fs::path& folder : folders) {
        const fs::path path = folder / fileName;
        if (path.native().size() <= longestPath && isPrivateFolder(folder)) return path;
    }
    return std::nullopt;
}

}  // namespace

SingleInstance::SingleInstance(fs::path supportDirectory, QObject* parent)
    : QObject(parent), directory_(std::move(supportDirectory)) {}

SingleInstance::~SingleInstance() {
    // Closing the descriptor releases the lock; -1 means start never opened the file.
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::serverName(const fs::path& supportDirectory) {
    // The same folder reached by another path (a link) gives the same name.
    std::error_code ignored;
    // An error leaves the path empty, and the folder is then hashed as it was given.
    fs::path canonical = fs::weakly_canonical(supportDirectory, ignored);
    if (canonical.empty()) canonical = supportDirectory;
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical.string()), QCryptographicHash::Sha256);
    // 32 hex digits are half of the SHA-256 digest, which keeps the name short enough for a socket
    // address.
    const auto path = socketPath(canonical, "orrindel-" + digest.toHex().left(32).toStdString());
    return path ? QFile::decodeName(path->c_str()) : QString();
}

SingleInstance::Role SingleInstance::start(std::chrono::milliseconds patience) {
    // Makes only the last folder of the path, so a missing parent is a failure. A folder that
    // already exists is kept with the mode it has.
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) {
        failure_ = QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(directory_.c_str()), systemText(errno));
        return Role::handOverFailed;
    }
    const fs::path lockPath = directory_ / lockFileName;
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock held after this process ends. O_NOFOLLOW makes the open fail
    // when the lock file's name is a symbolic link.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        failure_ = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(lockPath.c_str()), systemText(errno));
        return Role::handOverFailed;
    }
    if (tryLock()) {
        listen();
        return Role::primary;
    }
    // An empty failure_ means the lock is simply held by someone else, the one case worth a
    // hand-over.
    if (!failure_.isEmpty()) return Role::handOverFailed;
    return handOver(patience);
}

// Never blocks. False has two meanings that callers separate through failure_: empty when another
// process holds the lock, set when flock itself failed.
bool SingleInstance::tryLock() {
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) failure_ = QStringLiteral("cannot lock the vault: %1").arg(systemText(errno));
    return false;
}

// Without the socket this process still holds the vault; only the hand-over
// from a later start is lost, and that start then says so. failure() tells why.
bool SingleInstance::listen() {
    const QString name = serverName(directory_);
    if (name.isEmpty()) {
        failure_ = QStringLiteral("cannot answer other starts: no folder private to this user for the socket");
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) answer(socket);
    });
    // Whatever is left at the path belongs to a holder that ended: this
    // process holds the lock now.
    QLocalServer::removeServer(name);
    if (server_->listen(name)) return true;
    failure_ = QStringLiteral("cannot answer other starts: %1").arg(server_->errorString());
    return false;
}

void SingleInstance::answer(QLocalSocket* socket) {
    // Connected before the peer check, so that a socket aborted below is deleted too.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A request may arrive in pieces: "rai" waits for the next readyRead, but more than 64
        // bytes without a newline ends the connection.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestLine) socket->abort();
            return;
        }
        if (socket->readLine(longestLine + 1) == raiseRequest) {
            // Emitted before the reply is written, so directly connected receivers have already
            // run when the other start reads "raised".
            emit activationRequested();
            socket->write(raisedAnswer.data(), raisedAnswer.size());
        }
        // Unlike abort, this lets the pending answer go out before the socket closes. Any other
        // request is closed without an answer.
        socket->disconnectFromServer();
    });
}

// Repeats lock attempt, connection and pause until one of them settles the role. A failed round
// costs up to 250 ms of connecting plus 100 ms of pause, and the deadline is checked between
// rounds, so the call can outlast patience slightly. With a patience of zero no round runs.
SingleInstance::Role SingleInstance::handOver(std::chrono::milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    const QString name = serverName(directory_);
    if (name.isEmpty()) {
        failure_ = QStringLiteral("no folder private to this user holds the running Orrindel's socket");
        return Role::handOverFailed;
    }
    while (!deadline.hasExpired()) {
        // The holder may have ended meanwhile: then this start holds the vault.
        if (tryLock()) {
            listen();
            return Role::primary;
        }
        if (!failure_.isEmpty()) return Role::handOverFailed;

        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(static_cast<int>(connectWait.count()))) {
            // The holder may still be starting.
            QThread::msleep(static_cast<unsigned long>(retryPause.count()));
            continue;
        }
        if (!peerIsThisUser(socket)) {
            failure_ = QStringLiteral("the process answering for the vault belongs to another user");
            return Role::handOverFailed;
        }
        socket.write(raiseRequest.data(), raiseRequest.size());
        QByteArray reply;
        // Ends at a newline, past 64 bytes, at the deadline or when a wait fails, as it does once
        // the holder disconnects. The floor of 1 ms keeps the timeout positive, because Qt takes
        // -1 as waiting without limit.
        while (!reply.endsWith('\n') && reply.size() <= longestLine && !deadline.hasExpired() &&
               socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            reply += socket.readAll();
        }
        // Picks up bytes that were buffered when the last wait gave up. The comparison is exact,
        // so a partial or longer reply counts as no answer.
        reply += socket.readAll();
        if (reply == raisedAnswer) return Role::handedOver;
        failure_ = QStringLiteral("the running Orrindel did not answer");
        return Role::handOverFailed;
    }
    failure_ = QStringLiteral("the running Orrindel did not answer in time");
    return Role::handOverFailed;
}

}  // namespace orrindel
