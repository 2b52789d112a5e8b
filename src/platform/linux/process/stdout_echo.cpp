/*
 * Copies bytes to standard output until a write fails. Each write runs with SIGPIPE blocked in the
 * calling thread, so a closed reader shows up as an EPIPE error, and that clears the flag tested
 * before later writes.
 */
#include "platform/linux/process/stdout_echo.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace qm::linux_process {
namespace {

// Continues after a short write: if 1000 of 4096 bytes go out, the next call gets the remaining
// 3096.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes with SIGPIPE blocked in this thread; a SIGPIPE that the write itself raised is
// taken back so that it is never delivered later.
bool WriteWithoutSigpipe(int fd, std::string_view bytes) {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pendingBefore;
    sigemptyset(&pendingBefore);
    // A SIGPIPE already pending was not raised by this write and must stay pending.
    sigpending(&pendingBefore);
    sigset_t oldMask;
    if (pthread_sigmask(SIG_BLOCK, &pipeOnly, &oldMask) != 0) {
        return false;
    }
    const bool written = WriteAll(fd, bytes);
    const int error = errno;
    if (!written && error == EPIPE && sigismember(&pendingBefore, SIGPIPE) == 0) {
        // A zero timeout returns at once even when no signal is pending.
        const timespec noWait{};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return written;
}

}  // namespace

StdoutEcho::StdoutEcho() : active_(::fcntl(STDOUT_FILENO, F_GETFD) != -1) {}

void StdoutEcho::Write(std::string_view bytes) {
    if (active_ && !WriteWithoutSigpipe(STDOUT_FILENO, bytes)) {
        active_ = false;
    }
}

}  // namespace qm::linux_process
