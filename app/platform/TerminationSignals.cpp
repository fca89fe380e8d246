/*
 * Carries SIGTERM and SIGINT from signal context into the Qt event loop over a socket pair. The
 * handler writes a byte to one end; a notifier on the other end drains it and emits
 * terminationRequested, where ordinary code may run. The pair is global because a signal handler
 * receives no object.
 */
#include <app/platform/TerminationSignals.hpp>

#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace orrindel {

namespace {

// The handler may only write to a descriptor; the event loop reads the other end.
int signalFds[2] = {-1, -1};

void onTerminationSignal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalFds[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalFds) != 0)
        throw std::runtime_error("cannot create the signal socket pair");
    auto* notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Empties the non-blocking socket, or the notifier would fire again. Signals that arrive
        // close together can thus yield one emission.
        while (::read(signalFds[1], buffer, sizeof buffer) > 0) {
        }
        emit terminationRequested();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Default handling returns before the descriptors close, so the handler cannot write to a
    // closed one.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::close(signalFds[0]);
    ::close(signalFds[1]);
    signalFds[0] = signalFds[1] = -1;
}

}  // namespace orrindel
