/*
 * Keeps track of a daemon through a pid file, so that it can be found and ended later without a
 * handle to it. Since a pid may be reused by an unrelated process, a recorded number counts only
 * if the live process's command line matches the expected program and marker. Ending a daemon
 * relies on that check before any signal is sent. A separate helper maps errno values to HRESULTs.
 */
#include "platform/linux/common/daemon_record.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/linux/common/files.h"

namespace qm::lnx {
namespace {

bool Alive(pid_t pid) {
    // A zombie is dead for our purposes: it holds no sockets or interfaces.
    std::string stat;
    if (ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &stat) != 0) {
        return false;
    }
    // The command name is in parentheses and may itself contain ')', so the search runs from the
    // end; the state letter follows after one space.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

int WritePidFile(const std::string& path, pid_t pid) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return EINVAL;
    }
    return WriteFileAtomically(path.substr(0, slash), path.substr(slash + 1),
                               std::to_string(pid) + "\n", 0600);
}

pid_t FindRecordedDaemon(const std::string& pidFile, const std::string& programName,
                         const std::string& marker) {
    std::string text;
    if (ReadWholeFile(pidFile, &text) != 0) {
        return 0;
    }
    long pid = 0;
    for (const char c : text) {
        if (c == '\n')
            break;
        // Checking the size before each multiplication keeps the value far from overflow, however
        // many digits the file holds.
        if (c < '0' || c > '9' || pid > 4194304)
            return 0;
        pid = pid * 10 + (c - '0');
    }
    // An empty file leaves 0, which is refused here along with pid 1.
    if (pid <= 1 || !Alive(static_cast<pid_t>(pid))) {
        return 0;
    }
    std::string cmdline;
    if (ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", &cmdline) != 0 ||
        cmdline.empty()) {
        return 0;
    }
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    const std::string base = argv0.substr(argv0.rfind('/') + 1);
    // Arguments are separated by NULs, so a marker normally has to lie within a single argument.
    if (base != programName || cmdline.find(marker) == std::string::npos) {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

bool EndRecordedDaemon(const std::string& pidFile, const std::string& programName,
                       const std::string& marker, std::chrono::milliseconds grace) {
    const pid_t pid = FindRecordedDaemon(pidFile, programName, marker);
    bool ended = false;
    if (pid > 0 && ::kill(pid, SIGTERM) == 0) {
        ended = true;
        const auto deadline = std::chrono::steady_clock::now() + grace;
        // Polls /proc because waitpid works only on our own children.
        while (Alive(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (Alive(pid)) {
            ::kill(pid, SIGKILL);
            // SIGKILL takes effect asynchronously, so wait up to about a second (100 times 10 ms)
            // for the process to go.
            for (int i = 0; i < 100 && Alive(pid); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ::unlink(pidFile.c_str());
    // True means SIGTERM was delivered; the pid file is removed in either case.
    return ended;
}

HRESULT HResultFromErrno(int error) {
    switch (error) {
        case 0:
            return S_OK;
        case EPERM:
        case EACCES:
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case ENOMEM:
            return E_OUTOFMEMORY;
        case EINVAL:
            return E_INVALIDARG;
        case EBUSY:
        case EADDRINUSE:
            return HRESULT_FROM_WIN32(ERROR_BUSY);
        // Errors without a specific counterpart, negative values included, collapse to E_FAIL.
        default:
            return E_FAIL;
    }
}

}  // namespace qm::lnx
