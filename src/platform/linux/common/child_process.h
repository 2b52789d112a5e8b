// Child processes started from an argument vector (never through a shell), with the tool
// taken from the system directories only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/common/unique_fd.h"

namespace qm::lnx {

// The absolute path of a tool in /usr/sbin, /sbin, /usr/bin or /bin (in that order), or an
// empty text when none of them holds an executable file of that name. Names with a slash
// are refused (empty result).
std::string FindSystemTool(std::string_view name);

// What a child's environment is: the clean one (PATH of the system directories and LC_ALL=C,
// nothing else) for our tools and daemons; ours only for helpers that need it (a test's
// stand-in that must find a private bus).
enum class ChildEnvironment { kClean, kInherited };

// A long-running child (a daemon kept in the foreground). Stop() ends it and reaps it; the
// destructor does the same, so no child outlives its holder as a zombie.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts argv[0] (an absolute path) with standard input from /dev/null and standard
    // output and error appended to `logPath` (or /dev/null when empty), in a process group of
    // its own and with a clean environment unless asked otherwise. Descriptors other than 0-2
    // are closed in the child. Returns 0 or an errno value.
    // The child never outlives this program, even one killed with SIGKILL: a small guardian
    // process waits on a pipe whose only writer is this program and, when the pipe closes,
    // ends the child (SIGTERM, SIGKILL after 5 s). The child runs argv[0] only once its
    // guardian stands; until then it waits on a pipe of ours, and ends when that closes. Unlike a
    // parent-death signal, this holds whichever thread started the child and when the child changes
    // its user (as dnsmasq does). The guardian goes by names of its own ("qm-guardian TOOL" as
    // its command line, "qm-guardian" as its command name): a kill of this program by name
    // (pkill, killall, pidof) leaves it standing to end the child.
    int Start(const std::vector<std::string>& argv, const std::string& logPath,
              ChildEnvironment environment = ChildEnvironment::kClean);

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // A descriptor that becomes readable when the child ends (a pidfd); -1 when none.
    int ExitFd() const { return pidfd_.Get(); }

    // Reaps the child if it has ended; true when it has (the exit status goes to `status`).
    bool Exited(int* status = nullptr);
    // Waits up to `timeout` for the child to end and reaps it; true when it has ended.
    bool WaitFor(std::chrono::milliseconds timeout, int* status = nullptr);
    // SIGTERM, then SIGKILL after `grace`; always reaps. Does nothing when not started.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    void EndGuardian();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    UniqueFd pidfd_;
    pid_t guardian_ = -1;
    UniqueFd watch_;  // the guardian's pipe; closing it (or dying) tells it to end the child
};

// For tests: runs in ChildProcess::Start with the child's pid after the child exists and
// before its guardian does (nullptr: nothing). A test that kills the program there shows that
// the child never runs.
void SetChildStartHookForTests(std::function<void(pid_t)> hook);

struct ToolResult {
    bool started = false;  // false: the tool could not be run at all
    int exitCode = -1;     // the exit status, or -1 when it died from a signal
    std::string output;    // standard output and error, interleaved as written
};

// Runs a tool to completion, feeding `input` to its standard input (at most 60000 bytes), with
// the clean environment.
ToolResult RunTool(const std::vector<std::string>& argv, std::string_view input = {});

}  // namespace qm::lnx
