#include "platform/linux/common/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace qm::lnx {
namespace {

bool ProcessExists(pid_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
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

}  // namespace
}  // namespace qm::lnx
