/*
 * Turns SIGTERM and SIGINT into the received() Qt signal through a nonblocking socket pair. The
 * constructor publishes the write end in a process-wide atomic and installs forwardSignal, which
 * writes each signal number as one byte. A QSocketNotifier on the read end calls readPipe on the
 * event loop, which drains the socket and emits one received() per byte. The destructor restores
 * the saved handlers and clears the atomic before closing both descriptors.
 */
#include "Shell/TerminationSignals.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {

// The pipe's write end, for the handler; -1 while no instance exists. A signal handler can reach
// nothing else.
std::atomic<int> handlerPipe{-1};

extern "C" void forwardSignal(int signalNumber) {
    // write() may change errno, and the interrupted code may be about to read it, so the value is
    // put back.
    const int savedErrno = errno;
    const int descriptor = handlerPipe.load();
    if (descriptor >= 0) {
        // SIGTERM and SIGINT fit in one byte, so each signal is sent as one byte.
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe drops the byte: a quit is already waiting to be read then.
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    [[maybe_unused]] const int previous = handlerPipe.exchange(m_writeEnd);
    assert(previous < 0 && "one TerminationSignals at a time");

    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_previousTerminate);
    ::sigaction(SIGINT, &action, &m_previousInterrupt);
}

TerminationSignals::~TerminationSignals() {
    ::sigaction(SIGTERM, &m_previousTerminate, nullptr);
    ::sigaction(SIGINT, &m_previousInterrupt, nullptr);
    // Cleared once the old handlers are back and before the descriptors close, so the handler is
    // not left pointing at a closed descriptor.
    handlerPipe.store(-1);
    m_notifier.reset();
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

void TerminationSignals::readPipe() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(m_readEnd, bytes, sizeof bytes);
        // The read end is nonblocking: once drained, read returns -1 and the loop ends; 0 means
        // the other end was closed.
        if (count <= 0) {
            return;
        }
        for (ssize_t index = 0; index < count; ++index) {
            emit received(bytes[index]);
        }
    }
}
