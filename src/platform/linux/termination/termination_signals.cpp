/*
 * Turns termination signals into bytes on a non-blocking pipe that an event loop can poll. Install
 * makes the pipe and sets the handlers, the handler writes the signal's number, and Drain reads it
 * back in the loop. A handler gets no object, so the pipe's write end, the count of signals and
 * the previous handlers are process-wide, and one object at a time can be installed.
 */
#include "platform/linux/termination/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qm::lnx {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> gWriteFd{-1};
std::atomic<int> gReceived{0};
struct sigaction gPrevious[sizeof(kSignals) / sizeof(kSignals[0])];

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    // The count is reset only by Install, so any later signal takes this path, even one of another
    // kind. The signal is blocked while its handler runs, so the raised one strikes when the
    // handler returns.
    if (gReceived.fetch_add(1) > 0) {
        // Asked again while the first request is handled: end now.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
    }
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

bool TerminationSignals::Install() {
    if (installed_ || gWriteFd.load() >= 0) {
        return false;
    }
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // The count and the descriptor must be in place before the first handler is, as a signal may
    // arrive right after sigaction.
    gReceived.store(0);
    gWriteFd.store(writeFd_);
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
        if (::sigaction(kSignals[i], &action, &gPrevious[i]) != 0) {
            // All or nothing: the handlers already replaced are put back before the pipe closes.
            for (std::size_t j = 0; j < i; ++j) {
                ::sigaction(kSignals[j], &gPrevious[j], nullptr);
            }
            gWriteFd.store(-1);
            ::close(readFd_);
            ::close(writeFd_);
            readFd_ = writeFd_ = -1;
            return false;
        }
    }
    installed_ = true;
    return true;
}

TerminationSignals::~TerminationSignals() {
    if (installed_) {
        // The handlers go first, then the shared descriptor, then the pipe.
        for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
        }
        gWriteFd.store(-1);
    }
    if (readFd_ >= 0) {
        ::close(readFd_);
    }
    if (writeFd_ >= 0) {
        ::close(writeFd_);
    }
}

int TerminationSignals::Drain() {
    int last = 0;
    unsigned char bytes[16];
    while (readFd_ >= 0) {
        const ssize_t got = ::read(readFd_, bytes, sizeof(bytes));
        if (got <= 0) {
            break;
        }
        // Bytes come in order of arrival, so the last one read is the latest signal.
        last = bytes[got - 1];
    }
    return last;
}

}  // namespace qm::lnx
