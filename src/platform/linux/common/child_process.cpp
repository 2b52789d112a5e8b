#include "platform/linux/common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

extern char** environ;

namespace qm::lnx {
namespace {

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        out.push_back(const_cast<char*>(arg.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

int OpenPidFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void CloseAllBut(int a, int b) {
    if (a > b) {
        std::swap(a, b);
    }
    const unsigned first = 3;
    const auto lo = static_cast<unsigned>(a);
    const auto hi = static_cast<unsigned>(b);
    if (lo > first) {
        ::close_range(first, lo - 1, 0);
    }
    if (hi > lo + 1) {
        ::close_range(lo + 1, hi - 1, 0);
    }
    ::close_range(hi + 1, ~0U, 0);
}

// A guardian's names: a fork of the program would go by the program's own (its command name and
// command line), so that killing the program by name (pkill, killall, kill $(pidof ...)) would
// take the guardians along and leave the daemons running. It takes names of its own instead: the
// command name, and a command line written over the program's own (arguments of a command line
// are the process's memory, as process titles are set).
struct GuardianTitle {
    std::string text;      // "qm-guardian <tool>"
    char* area = nullptr;  // the program's command line in memory, or null when not found
    std::size_t size = 0;  // its length with the NULs
};

GuardianTitle MakeGuardianTitle(const std::string& tool) {
    GuardianTitle title;
    title.text = "qm-guardian " + tool.substr(tool.rfind('/') + 1);
    // The command line as the kernel shows it starts at argv[0]; written over only when it
    // does (the same text there), all of it, so no argument of the program stays.
    char buffer[4096];
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return title;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && program_invocation_name != nullptr &&
        std::strcmp(program_invocation_name, buffer) == 0) {
        title.area = program_invocation_name;
        title.size = static_cast<std::size_t>(n);
    }
    return title;
}

// In the guardian after the fork: only async-signal-safe calls.
void TakeGuardianTitle(const GuardianTitle& title) {
    ::prctl(PR_SET_NAME, "qm-guardian", 0, 0, 0);
    if (title.area != nullptr && title.size > 1) {
        std::memset(title.area, 0, title.size);
        std::memcpy(title.area, title.text.data(), std::min(title.text.size(), title.size - 1));
    }
}

// The guardian of the process behind `pidfd`: a fork of this process that waits until either
// that process ends (then it has nothing to do) or the pipe it reads from closes, which happens
// when this program closes its end or dies in any way; then it ends the process. Runs only
// async-signal-safe calls (this program may have other threads). Returns its pid or -1.
pid_t StartGuardian(int pidfd, const GuardianTitle& title, UniqueFd* watch) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t guardian = ::fork();
    if (guardian < 0) {
        const int rc = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        errno = rc;
        return -1;
    }
    if (guardian == 0) {
        // Nothing of ours stays open here but the two it watches: another guardian forked
        // later must not hold this one's pipe open.
        const int readEnd = pipeFds[0];
        CloseAllBut(readEnd, pidfd);
        TakeGuardianTitle(title);
        pollfd fds[2] = {{readEnd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ::_exit(1);
            }
            if (fds[1].revents != 0) {
                ::_exit(0);  // the child ended on its own or was stopped
            }
            if (fds[0].revents != 0) {
                break;  // the program let go or died
            }
        }
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
        pollfd ended{pidfd, POLLIN, 0};
        while (::poll(&ended, 1, 5000) < 0 && errno == EINTR) {
        }
        if (ended.revents == 0) {
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        }
        ::_exit(0);
    }
    ::close(pipeFds[0]);
    watch->Reset(pipeFds[1]);
    return guardian;
}

// File actions shared by both kinds of start: descriptors 0-2 as given, the rest closed.
class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    int Dup(int from, int to) {
        return ok_ ? posix_spawn_file_actions_adddup2(&actions_, from, to) : ENOMEM;
    }
    int CloseRest() {
        return ok_ ? posix_spawn_file_actions_addclosefrom_np(&actions_, 3) : ENOMEM;
    }
    posix_spawn_file_actions_t* Get() { return &actions_; }
    bool Ok() const { return ok_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// What our tools and daemons get instead of our own environment: nothing of the caller's
// (library paths, proxies, locale) reaches a root daemon, and every tool speaks the same
// language to the code that reads its messages.
char* const kCleanEnvironment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                                   const_cast<char*>("LC_ALL=C"), nullptr};

// `ownGroup`: the child leads a process group of its own, so a signal to ours (Ctrl+C in a
// terminal) does not reach it behind our back; we end it in order.
int Spawn(const std::vector<std::string>& argv, int in, int out, pid_t* pid,
          ChildEnvironment environment, bool ownGroup) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        return EINVAL;
    }
    FileActions actions;
    if (!actions.Ok()) {
        return ENOMEM;
    }
    int rc = actions.Dup(in, 0);
    if (rc == 0)
        rc = actions.Dup(out, 1);
    if (rc == 0)
        rc = actions.Dup(out, 2);
    if (rc == 0)
        rc = actions.CloseRest();
    if (rc != 0) {
        return rc;
    }
    // The child starts with default signal handling and an empty signal mask.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return ENOMEM;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    std::vector<char*> args = ArgvPointers(argv);
    rc = posix_spawn(pid, argv[0].c_str(), actions.Get(), &attr, args.data(),
                     environment == ChildEnvironment::kClean ? kCleanEnvironment : environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// Starts a daemon held at a gate: the forked child sets itself up (its own process group,
// default signal handling, descriptors 0-2) and then waits until a byte arrives on `gate`
// before it executes argv[0]; when the gate closes instead (we gave up, or died), it ends
// without ever running the program. Between fork and exec only async-signal-safe calls run
// (this program may have other threads). An exec failure comes back through `status` (closed
// on exec) as its errno. Returns 0 or errno; `pid` is the child's.
int ForkGated(const std::vector<std::string>& argv, int in, int out, ChildEnvironment environment,
              int gate, int gateWriteEnd, int status, pid_t* pid) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        return EINVAL;
    }
    std::vector<char*> args = ArgvPointers(argv);
    char* const* env = environment == ChildEnvironment::kClean ? kCleanEnvironment : environ;
    // No signal handler of ours runs in the child before it has reset them to the defaults.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t child = ::fork();
    if (child != 0) {
        const int rc = errno;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (child < 0) {
            return rc;
        }
        *pid = child;
        return 0;
    }
    ::close(gateWriteEnd);  // only the program may hold the gate open
    ::setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(sig, &dfl, nullptr);
    }
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
        ::_exit(127);
    }
    char go = 0;
    ssize_t n = 0;
    while ((n = ::read(gate, &go, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) {
        ::_exit(127);  // its guardian never stood: the program is not run
    }
    CloseAllBut(status, status);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0].c_str(), args.data(), env);
    const int failure = errno;
    [[maybe_unused]] const ssize_t w = ::write(status, &failure, sizeof failure);
    ::_exit(127);
}

std::function<void(pid_t)>& ChildStartHook() {
    static std::function<void(pid_t)> hook;
    return hook;
}

}  // namespace

void SetChildStartHookForTests(std::function<void(pid_t)> hook) {
    ChildStartHook() = std::move(hook);
}

std::string FindSystemTool(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return {};
    }
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        std::string path = std::string(dir) + "/" + std::string(name);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(other.status_),
      pidfd_(std::move(other.pidfd_)),
      guardian_(std::exchange(other.guardian_, -1)),
      watch_(std::move(other.watch_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = other.status_;
        pidfd_ = std::move(other.pidfd_);
        guardian_ = std::exchange(other.guardian_, -1);
        watch_ = std::move(other.watch_);
    }
    return *this;
}

void ChildProcess::EndGuardian() {
    watch_.Reset();  // it sees the pipe close, or the child gone, and ends
    if (guardian_ > 0) {
        int status = 0;
        while (::waitpid(guardian_, &status, 0) < 0 && errno == EINTR) {
        }
        guardian_ = -1;
    }
}

ChildProcess::~ChildProcess() {
    Stop();
}

int ChildProcess::Start(const std::vector<std::string>& argv, const std::string& logPath,
                        ChildEnvironment environment) {
    if (Started()) {
        return EBUSY;
    }
    UniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd out(logPath.empty()
                     ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                     : ::open(logPath.c_str(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!in.Valid() || !out.Valid()) {
        return errno != 0 ? errno : EIO;
    }
    // The child runs the program only once its guardian stands: a SIGKILL of ours before
    // that closes the gate, and the child ends without having run it.
    int gateFds[2];
    int statusFds[2];
    if (::pipe2(gateFds, O_CLOEXEC) != 0) {
        return errno;
    }
    UniqueFd gate(gateFds[1]);
    UniqueFd gateRead(gateFds[0]);
    if (::pipe2(statusFds, O_CLOEXEC) != 0) {
        return errno;
    }
    UniqueFd status(statusFds[0]);
    UniqueFd statusWrite(statusFds[1]);
    pid_t pid = -1;
    const int rc = ForkGated(argv, in.Get(), out.Get(), environment, gateRead.Get(), gate.Get(),
                             statusWrite.Get(), &pid);
    if (rc != 0) {
        return rc;
    }
    gateRead.Reset();
    statusWrite.Reset();
    pid_ = pid;
    reaped_ = false;
    status_ = 0;
    if (ChildStartHook()) {
        ChildStartHook()(pid);
    }
    pidfd_.Reset(OpenPidFd(pid));
    guardian_ =
        pidfd_.Valid() ? StartGuardian(pidfd_.Get(), MakeGuardianTitle(argv[0]), &watch_) : -1;
    if (guardian_ < 0) {
        // Without its guardian the child could outlive us: not started after all.
        const int failure = errno != 0 ? errno : ENOSYS;
        gate.Reset();  // the child ends at the closed gate
        Stop(std::chrono::milliseconds(0));
        return failure;
    }
    const char go = 1;
    ssize_t n = 0;
    while ((n = ::write(gate.Get(), &go, 1)) < 0 && errno == EINTR) {
    }
    gate.Reset();
    // The status pipe closes at a successful exec; an errno arrives when it failed.
    int failure = 0;
    while ((n = ::read(status.Get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof failure) && failure != 0) {
        Stop(std::chrono::milliseconds(0));
        return failure;
    }
    return 0;
}

bool ChildProcess::Exited(int* status) {
    if (!Started()) {
        return true;
    }
    if (!reaped_) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            status_ = st;
        }
    }
    if (reaped_ && status != nullptr) {
        *status = status_;
    }
    return reaped_;
}

bool ChildProcess::WaitFor(std::chrono::milliseconds timeout, int* status) {
    if (Exited(status)) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Exited(status);
        }
        if (pidfd_.Valid()) {
            pollfd p{pidfd_.Get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            ::usleep(10000);
        }
        if (Exited(status)) {
            return true;
        }
    }
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (!Started()) {
        return;
    }
    if (!Exited()) {
        ::kill(pid_, SIGTERM);
        if (!WaitFor(grace)) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            status_ = st;
        }
    }
    pid_ = -1;
    reaped_ = false;
    pidfd_.Reset();
    EndGuardian();
}

ToolResult RunTool(const std::vector<std::string>& argv, std::string_view input) {
    ToolResult result;
    if (input.size() > 60000) {
        return result;
    }
    int inPipe[2];
    int outPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
        return result;
    }
    UniqueFd inRead(inPipe[0]);
    UniqueFd inWrite(inPipe[1]);
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    }
    UniqueFd outRead(outPipe[0]);
    UniqueFd outWrite(outPipe[1]);
    pid_t pid = -1;
    if (Spawn(argv, inRead.Get(), outWrite.Get(), &pid, ChildEnvironment::kClean, false) != 0) {
        return result;
    }
    result.started = true;
    inRead.Reset();
    outWrite.Reset();
    // The input fits the pipe's buffer, so writing it all before reading cannot stall.
    // SIGPIPE (a tool that exits without reading) is blocked for this thread meanwhile.
    {
        sigset_t block;
        sigset_t old;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        bool broken = false;
        std::size_t written = 0;
        while (written < input.size()) {
            const ssize_t n =
                ::write(inWrite.Get(), input.data() + written, input.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                broken = true;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (broken) {
            timespec zero{0, 0};
            sigtimedwait(&block, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    inWrite.Reset();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(outRead.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace qm::lnx
