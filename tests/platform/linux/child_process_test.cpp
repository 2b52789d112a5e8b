#include "platform/linux/common/child_process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/linux/common/files.h"

#include "temp_dir.h"

namespace qm::lnx {
namespace {

bool ProcessExists(pid_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

// Running, not a zombie waiting for a parent that does not reap it.
bool Running(pid_t pid) {
    std::string stat;
    if (ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &stat) != 0) {
        return false;
    }
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits (up to a limit that only a stuck machine reaches) until the process has ended.
bool Ends(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Running(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(FindSystemToolTest, FindsToolsInSystemDirectoriesOnly) {
    const std::string sh = FindSystemTool("sh");
    ASSERT_FALSE(sh.empty());
    EXPECT_EQ(sh[0], '/');
    for (const char* bad : {"", ".", "..", "../bin/sh", "/bin/sh", "bin/sh", "no-such-tool-qm"}) {
        EXPECT_EQ(FindSystemTool(bad), "") << bad;
    }
}

TEST(RunToolTest, FeedsInputAndCapturesOutputAndExitCode) {
    const ToolResult cat = RunTool({FindSystemTool("cat")}, "line one\nline two\n");
    EXPECT_TRUE(cat.started);
    EXPECT_EQ(cat.exitCode, 0);
    EXPECT_EQ(cat.output, "line one\nline two\n");

    // Arguments reach the tool unchanged: no shell sees them.
    const ToolResult echo = RunTool({FindSystemTool("echo"), "$(id)", "a;b", "*"});
    EXPECT_EQ(echo.output, "$(id) a;b *\n");

    const ToolResult fail = RunTool({FindSystemTool("sh"), "-c", "echo oops >&2; exit 3"});
    EXPECT_TRUE(fail.started);
    EXPECT_EQ(fail.exitCode, 3);
    EXPECT_EQ(fail.output, "oops\n");
}

TEST(RunToolTest, LargeOutputArrivesWhole) {
    const ToolResult r = RunTool({FindSystemTool("head"), "-c", "300000", "/dev/zero"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.size(), 300000u);
}

TEST(RunToolTest, ToolThatDoesNotReadItsInputDoesNotHurtUs) {
    const std::string input(50000, 'x');
    const ToolResult r = RunTool({FindSystemTool("true")}, input);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
}

TEST(RunToolTest, RefusesRelativeOrMissingTools) {
    EXPECT_FALSE(RunTool({"sh", "-c", "true"}).started);
    EXPECT_FALSE(RunTool({}).started);
    EXPECT_FALSE(RunTool({"/nonexistent/tool"}).started);
}

TEST(ChildProcessTest, StopEndsAndReapsTheChild) {
    testing::TempDir dir;
    ChildProcess child;
    ASSERT_EQ(child.Start({FindSystemTool("sleep"), "30"}, dir.Sub("log")), 0);
    const pid_t pid = child.Pid();
    EXPECT_FALSE(child.Exited());
    EXPECT_GE(child.ExitFd(), 0);
    child.Stop();
    EXPECT_FALSE(child.Started());
    EXPECT_FALSE(ProcessExists(pid)) << "a zombie or a live child is left";
}

TEST(ChildProcessTest, ChildThatIgnoresTermIsKilledAfterGrace) {
    ChildProcess child;
    ASSERT_EQ(
        child.Start({FindSystemTool("sh"), "-c", "trap '' TERM; while :; do sleep 0.05; done"}, ""),
        0);
    const pid_t pid = child.Pid();
    child.Stop(std::chrono::milliseconds(200));
    EXPECT_FALSE(ProcessExists(pid));
}

TEST(ChildProcessTest, ExitIsSeenAndOutputGoesToTheLog) {
    testing::TempDir dir;
    ChildProcess child;
    ASSERT_EQ(child.Start({FindSystemTool("sh"), "-c", "echo hello; exit 4"}, dir.Sub("log")), 0);
    int status = 0;
    ASSERT_TRUE(child.WaitFor(std::chrono::seconds(20), &status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    std::ifstream log(dir.Sub("log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "hello\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.Sub("log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ChildProcessTest, DestructorReapsAndStartTwiceIsRefused) {
    pid_t pid = -1;
    {
        ChildProcess child;
        ASSERT_EQ(child.Start({FindSystemTool("sleep"), "30"}, ""), 0);
        EXPECT_EQ(child.Start({FindSystemTool("sleep"), "30"}, ""), EBUSY);
        pid = child.Pid();
    }
    EXPECT_FALSE(ProcessExists(pid));
}

TEST(ChildProcessTest, ExecFailuresComeBackAsTheirErrno) {
    testing::TempDir dir;
    ASSERT_EQ(WriteFileAtomically(dir.Path(), "not-executable", "#!/bin/sh\n", 0600), 0);
    struct Case {
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {"/nonexistent/tool", ENOENT},
        {dir.Sub("not-executable"), EACCES},
        {"relative/tool", EINVAL},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        EXPECT_EQ(child.Start({c.path}, ""), c.expected) << c.path;
        EXPECT_FALSE(child.Started()) << c.path;
    }
}

// The child starts with default signal handling and nothing blocked, whatever the thread that
// started it had.
TEST(ChildProcessTest, ChildStartsWithDefaultSignalsAndNothingBlocked) {
    testing::TempDir dir;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigset_t old;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldUsr2 {};
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &oldUsr2), 0);
    ChildProcess child;
    const int rc = child.Start({FindSystemTool("cat"), "/proc/self/status"}, dir.Sub("log"));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGUSR2, &oldUsr2, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(child.WaitFor(std::chrono::seconds(20)));
    std::string status;
    ASSERT_EQ(ReadWholeFile(dir.Sub("log"), &status), 0);
    // The masks as /proc prints them: signal n is bit n-1 of the hex number.
    auto mask = [&status](const std::string& field) {
        const auto at = status.find(field + ":\t");
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
    };
    for (const int s : {SIGTERM, SIGHUP, SIGUSR2}) {
        const unsigned long long bit = 1ull << (s - 1);
        EXPECT_EQ(mask("SigBlk") & bit, 0u) << "signal " << s << " blocked\n" << status;
        EXPECT_EQ(mask("SigIgn") & bit, 0u) << "signal " << s << " ignored\n" << status;
    }
}

// The processes this test program has started and not reaped (children of any of its threads).
std::vector<pid_t> OurChildren() {
    std::vector<pid_t> out;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::string text;
        ReadWholeFile(task.path().string() + "/children", &text);
        std::istringstream in(text);
        for (pid_t pid; in >> pid;) {
            out.push_back(pid);
        }
    }
    return out;
}

// Stopping leaves no process of ours behind (neither the child nor the one that guards it),
// whether the child still ran or had ended on its own.
TEST(ChildProcessTest, NothingIsLeftAfterStop) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"running", {FindSystemTool("sleep"), "60"}},
        {"ended by itself", {FindSystemTool("true")}},
    };
    ASSERT_TRUE(OurChildren().empty());
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_EQ(child.Start(c.argv, ""), 0) << c.name;
        EXPECT_EQ(OurChildren().size(), 2u) << c.name << ": the child and its guardian";
        if (std::string(c.name) == "ended by itself") {
            ASSERT_TRUE(child.WaitFor(std::chrono::seconds(30)));
        }
        child.Stop();
        EXPECT_TRUE(OurChildren().empty()) << c.name;
    }
}

// A daemon never outlives the program that started it: killed with SIGKILL, the program takes
// its children with it, also one that changed its user after it started (as dnsmasq does, which
// clears a parent-death signal).
TEST(ChildProcessTest, ChildEndsWhenItsParentIsKilled) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to start a child that changes its user";
    }
    struct Case {
        const char* name;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"plain", {FindSystemTool("sleep"), "60"}},
        {"changes its user",
         {FindSystemTool("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups",
          FindSystemTool("sleep"), "60"}},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::close(fds[0]);
            ChildProcess child;
            pid_t pid = -1;
            if (child.Start(c.argv, "") == 0) {
                pid = child.Pid();
            }
            [[maybe_unused]] const ssize_t n = ::write(fds[1], &pid, sizeof pid);
            ::kill(::getpid(), SIGKILL);
        }
        ::close(fds[1]);
        pid_t daemon = -1;
        ASSERT_EQ(::read(fds[0], &daemon, sizeof daemon), static_cast<ssize_t>(sizeof daemon));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_GT(daemon, 0) << c.name;
        EXPECT_TRUE(Ends(daemon)) << c.name << ": the daemon outlived its killed parent";
    }
}

// What a kill by name (pkill and killall by the command name, kill $(pidof NAME) by the command
// line's first word) takes of `pid` and its children: those that go by the name of `pid`.
std::vector<pid_t> NamedLike(pid_t pid) {
    const auto names = [](pid_t p) {
        std::string comm;
        std::string cmdline;
        ReadWholeFile("/proc/" + std::to_string(p) + "/comm", &comm);
        ReadWholeFile("/proc/" + std::to_string(p) + "/cmdline", &cmdline);
        const std::string first = cmdline.substr(0, cmdline.find('\0'));
        return std::make_pair(comm, first.substr(first.rfind('/') + 1));
    };
    const auto [comm, base] = names(pid);
    std::vector<pid_t> out = {pid};
    std::string text;
    ReadWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children",
                  &text);
    std::istringstream in(text);
    for (pid_t child; in >> child;) {
        const auto [c, b] = names(child);
        if (c == comm || b == base) {
            out.push_back(child);
        }
    }
    return out;
}

// Killed by its name, as people end a program (pkill, killall, kill $(pidof ...)), the program
// still takes its daemons with it: their guardians go by names of their own and live on to end
// them.
TEST(ChildProcessTest, ChildEndsWhenItsProgramIsKilledByName) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(fds[0]);
        ChildProcess child;
        pid_t pid = -1;
        if (child.Start({FindSystemTool("sleep"), "60"}, "") == 0) {
            pid = child.Pid();
        }
        [[maybe_unused]] const ssize_t n = ::write(fds[1], &pid, sizeof pid);
        ::pause();
        ::_exit(1);
    }
    ::close(fds[1]);
    pid_t daemon = -1;
    ASSERT_EQ(::read(fds[0], &daemon, sizeof daemon), static_cast<ssize_t>(sizeof daemon));
    ::close(fds[0]);
    ASSERT_GT(daemon, 0);
    // The guardian takes its names just after it starts: until a limit only a stuck machine
    // reaches.
    std::vector<pid_t> named = NamedLike(program);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (named.size() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        named = NamedLike(program);
    }
    for (const pid_t pid : named) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_EQ(named.size(), 1u) << "a guardian goes by the program's name";
    EXPECT_TRUE(Ends(daemon)) << "the daemon outlived its program killed by name";
    ::kill(daemon, SIGKILL);  // when it did
}

// Killed after its child exists and before the child's guardian does, the program leaves no
// daemon behind: the child waits for its guardian, so it never runs the program, and ends.
TEST(ChildProcessTest, ChildOfAProgramKilledBeforeItsGuardianStoodNeverRuns) {
    testing::TempDir dir;
    const std::string marker = dir.Sub("ran");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ::close(fds[0]);
        SetChildStartHookForTests([&](pid_t pid) {
            [[maybe_unused]] const ssize_t n = ::write(fds[1], &pid, sizeof pid);
            ::kill(::getpid(), SIGKILL);
        });
        ChildProcess child;
        child.Start({FindSystemTool("sh"), "-c", "touch " + marker + "; exec sleep 60"}, "");
        ::_exit(1);
    }
    ::close(fds[1]);
    pid_t daemon = -1;
    ASSERT_EQ(::read(fds[0], &daemon, sizeof daemon), static_cast<ssize_t>(sizeof daemon));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(Ends(daemon)) << "the child outlived its killed parent";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran without its guardian";
}

// The thread that started a child may end; the child runs on until the program stops it.
TEST(ChildProcessTest, ChildOutlivesTheThreadThatStartedIt) {
    ChildProcess child;
    int rc = -1;
    std::thread starter([&] { rc = child.Start({FindSystemTool("sleep"), "60"}, ""); });
    starter.join();
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(child.WaitFor(std::chrono::milliseconds(500)))
        << "the child ended with the thread that started it";
    child.Stop();
    EXPECT_FALSE(child.Started());
}

// Our tools and daemons see none of our environment (a library path or proxy set for us must
// not reach a root daemon), only the system PATH and the C locale; a daemon leads its own
// process group. A helper asked to inherit sees ours.
TEST(ChildProcessTest, CleanEnvironmentAndOwnProcessGroup) {
    ASSERT_EQ(::setenv("QM_LEAK_CHECK", "from-the-caller", 1), 0);
    const std::string clean = "LC_ALL=C\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\n";
    testing::TempDir dir;
    const struct {
        const char* what;
        ChildEnvironment environment;
        bool inherits;
    } cases[] = {
        {"clean", ChildEnvironment::kClean, false},
        {"inherited", ChildEnvironment::kInherited, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = dir.Sub(c.what);
        ChildProcess child;
        // Prints its environment sorted, then its process group and its own pid.
        ASSERT_EQ(child.Start({FindSystemTool("sh"), "-c",
                               "env | sort; cut -d' ' -f5 /proc/$$/stat; echo $$"},
                              log, c.environment),
                  0);
        ASSERT_TRUE(child.WaitFor(std::chrono::seconds(20)));
        std::string text;
        ASSERT_EQ(ReadWholeFile(log, &text), 0);
        const bool leaked = text.find("QM_LEAK_CHECK=from-the-caller") != std::string::npos;
        EXPECT_EQ(leaked, c.inherits) << text;
        if (!c.inherits) {
            // sh adds PWD (and SHLVL) of its own; nothing else but the clean pair.
            std::string env;
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line) && line.find('=') != std::string::npos) {
                if (line.rfind("PWD=", 0) != 0 && line.rfind("SHLVL=", 0) != 0 &&
                    line.rfind("_=", 0) != 0) {
                    env += line + "\n";
                }
            }
            EXPECT_EQ(env, clean);
        }
        // Its process group is its own pid: the last two lines are equal.
        std::vector<std::string> lines;
        std::istringstream all(text);
        for (std::string line; std::getline(all, line);) {
            lines.push_back(line);
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], lines.back());
        EXPECT_NE(lines.back(), std::to_string(::getpgrp()));
    }
    // Tools run to completion get the clean environment too.
    const ToolResult r = RunTool({FindSystemTool("env")});
    EXPECT_EQ(r.output, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL=C\n");
    ::unsetenv("QM_LEAK_CHECK");
}

}  // namespace
}  // namespace qm::lnx
