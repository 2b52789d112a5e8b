// RunCommand on Linux: descriptors, standard streams, signals and the tool search.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "process_test_support.h"
#include "util/run_command.h"

namespace {

using namespace qm::process_test;
using ::testing::HasSubstr;

// The iterator's own handle on the directory is among the entries it counts. It is there in every
// call, so two counts can be compared, but a single count is one higher than what the program
// holds open.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Points the program's standard output at a file for a scope.
class StdoutToFile {
public:
    // Text still buffered in stdout is flushed first, so it goes to the old output and not into
    // the file.
    explicit StdoutToFile(const fs::path& file) {
        std::fflush(stdout);
        // This duplicate keeps the old output open while dup2 replaces descriptor 1, and the
        // destructor puts it back from here.
        saved_ = ::dup(STDOUT_FILENO);
        // O_CLOEXEC covers only this temporary descriptor; dup2 does not copy the flag, so
        // descriptor 1 itself stays inheritable as a standard stream should.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    // Flushing before the switch sends what was printed inside the scope to the file; afterwards
    // it would land on the restored output.
    ~StdoutToFile() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
    int saved_ = -1;
};

// Reads the bytes unchanged up to the end; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RunCommandLinux, NoDescriptorIsLeftOpenOnAnyPath) {
    std::string capture;
    ASSERT_TRUE(RunCommand(u"printf warm-up", &capture));  // first-use allocations settle
    const int before = OpenDescriptors();
    // The lines cover long output, no output, an unknown tool, blank lines, a path in place of a
    // name, a tool that reads its input and one that fails.
    const std::u16string_view lines[] = {
        u"seq 1 20000", u"true", u"qm-no-such-tool",     u"", u"   ",
        u"/bin/true",   u"cat",  u"ls /qm-no-such-path",
    };
    for (const std::u16string_view line : lines) {
        RunCommand(line, &capture);
        RunCommand(line, nullptr);
        // Checked after each line, so a failure names the command that left something open.
        EXPECT_EQ(OpenDescriptors(), before) << qm::Utf16ToUtf8(line);
    }
}

TEST(RunCommandLinux, ToolGetsOnlyItsThreeStandardDescriptors) {
    // A descriptor of ours without close-on-exec must not reach the tool either.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    std::string capture;
    // /proc/self means the process that reads it, so ls lists its own descriptors and not those of
    // the test.
    const bool ran = RunCommand(u"ls /proc/self/fd", &capture);
    ::close(inheritable);
    // A failed ASSERT leaves the test at once, which is why the descriptor is closed before this
    // check.
    ASSERT_TRUE(ran);
    EXPECT_EQ(capture, "0\n1\n2\n3\n");  // 3 is ls's own handle on the directory
}

TEST(RunCommandLinux, ToolReadsAnEmptyInputAndItsErrorsAreCaptured) {
    std::string capture = "old text";
    // Without arguments cat copies its input until the end, so it returns promptly only if that
    // input is empty rather than an open terminal.
    ASSERT_TRUE(RunCommand(u"cat", &capture));
    EXPECT_EQ(capture, "");
    // A tool that fails is no failure of the runner; what it printed on stderr is captured.
    ASSERT_TRUE(RunCommand(u"ls /qm-no-such-path", &capture));
    EXPECT_THAT(capture, HasSubstr("/qm-no-such-path"));
}

TEST(RunCommandLinux, WordsReachTheToolAsTheyAreWithoutAShell) {
    struct Case {
        std::u16string_view line;
        std::string output;
    };
    // printf repeats its format for every argument, so each word shows up in its own brackets.
    // Inside quotes a doubled quote stands for one: "say ""hi""" arrives as say "hi", and a bare
    // "" as an empty word. Variables, separators, backquotes and the star stay plain text, and
    // U+00E9 arrives as the UTF-8 bytes C3 A9.
    const Case cases[] = {
        {u"printf \"[%s]\" \"a b\" c", "[a b][c]"},
        {u"printf \"[%s]\" $HOME;x|y>z `id` *", "[$HOME;x|y>z][`id`][*]"},
        {u"printf \"[%s]\" \"say \"\"hi\"\"\" \"\"", "[say \"hi\"][]"},
        {u"printf \"[%s]\" caf\u00E9", "[caf\xC3\xA9]"},
    };
    for (const Case& c : cases) {
        std::string capture;
        ASSERT_TRUE(RunCommand(c.line, &capture)) << qm::Utf16ToUtf8(c.line);
        EXPECT_EQ(capture, c.output) << qm::Utf16ToUtf8(c.line);
    }
}

TEST(RunCommandLinux, SeveralHundredKilobytesArriveWholeAndAreEchoed) {
    ScratchDir dir;
    const fs::path echoFile = dir.Path() / "stdout.txt";
    DebugRecorder debug;
    std::string capture;
    bool ran = false;
    {
        // The inner scope ends before the checks, so the file is flushed and the test's own
        // messages go to the real output again.
        const StdoutToFile redirect(echoFile);
        ran = RunCommand(u"seq 1 70000", &capture);
    }
    ASSERT_TRUE(ran);
    const std::string expected = Counted(70000);
    // The numbers up to 9999 take 48,888 bytes and the other 60,001 lines six bytes each, 408,894
    // in all. That is far beyond a default Linux pipe buffer, so the tool can finish only if it is
    // read while it runs.
    ASSERT_GT(expected.size(), 400000u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
    EXPECT_TRUE(capture == expected) << "capture of " << capture.size() << " bytes differs";
    EXPECT_TRUE(ReadFile(echoFile) == expected) << "echo differs";
    EXPECT_TRUE(debug.Text() == expected) << "debugger output differs";
}

TEST(RunCommandLinux, SearchPathAndCurrentDirectoryAreIgnored) {
    ScratchDir dir;
    PlantFakeTool(dir, "seq");
    PlantFakeTool(dir, "qm-path-only-tool");
    // The value is copied into a string because setenv can invalidate the pointer that getenv
    // returned.
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.Path().c_str(), 1);
    std::string fromSystem;
    std::string fromPath = "old text";
    const bool ranSystem = RunCommand(u"seq 3", &fromSystem);
    const bool ranPathOnly = RunCommand(u"qm-path-only-tool", &fromPath);
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_TRUE(ranSystem);
    // Real numbers show that the system's seq ran, although PATH led only to the planted one.
    EXPECT_EQ(fromSystem, "1\n2\n3\n");
    EXPECT_FALSE(ranPathOnly);
    EXPECT_EQ(fromPath, "old text");
}

// The cases below change the process's standard descriptors, so each runs in a child.
class RunCommandStdio : public ::testing::Test {
protected:
    // In this style the child starts the test binary afresh instead of continuing from a bare
    // fork, so locks held by other threads cannot block it.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exits 0 when RunCommand ran `line` and captured exactly `expected`.
[[noreturn]] void RunAndExit(std::u16string_view line, const std::string& expected) {
    std::string capture;
    const bool ran = RunCommand(line, &capture);
    if (ran && capture == expected) {
        ::_exit(0);
    }
    // GoogleTest collects the child's standard error and shows it when the exit code is not the
    // expected one.
    std::fprintf(stderr, "ran=%d capture=[%s]\n", ran ? 1 : 0, capture.c_str());
    ::_exit(1);
}

TEST_F(RunCommandStdio, ProgramWithoutStandardStreamsStillCaptures) {
    // New descriptors take the lowest free numbers, so the first ones opened by the call become 0,
    // 1 and 2, the very numbers the tool's streams need.
    EXPECT_EXIT(
        {
            ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
            RunAndExit(u"seq 1 3000", Counted(3000));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunCommandStdio, BrokenStandardOutputEndsTheEchoWithoutASignal) {
    // Writing to a pipe without readers raises SIGPIPE, and the default action set here would kill
    // the child. Exit code 0 therefore shows that the echo failed quietly while all 168,894 bytes
    // were still captured.
    EXPECT_EXIT(
        {
            int fds[2];
            if (::pipe(fds) != 0) {
                ::_exit(2);
            }
            ::close(fds[0]);  // nobody will read what is echoed
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[1]);
            ::signal(SIGPIPE, SIG_DFL);
            RunAndExit(u"seq 1 30000", Counted(30000));
        },
        ::testing::ExitedWithCode(0), "");
}

// The standard signals (1-31) among the hexadecimal mask of `field` in a /proc status text.
unsigned long StandardSignals(const std::string& status, const std::string& field) {
    const std::size_t at = status.find(field + ":\t");
    if (at == std::string::npos) {
        // All bits set makes a missing field fail the caller's check for zero instead of passing
        // as no signals.
        return ~0UL;
    }
    // Skips the colon and tab, then reads 16 hexadecimal digits. Signal n is bit n-1, so an
    // ignored SIGPIPE (13) would give 1000 and a blocked SIGTERM (15) 4000.
    return std::stoul(status.substr(at + field.size() + 2, 16), nullptr, 16) & 0x7FFFFFFFUL;
}

// Ignored signals and the blocked mask survive exec, unlike handlers, so both must be reset before
// the tool starts. The tool is cat reading its own status, which makes the masks those it was
// started with.
TEST_F(RunCommandStdio, ToolStartsWithDefaultSignalsWhateverTheProgramIgnores) {
    // With SIGPIPE inherited as ignored, a tool writing into a closed pipe would get EPIPE
    // instead of ending the usual way; a blocked SIGTERM would make it hard to stop.
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_IGN);
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
            std::string status;
            const bool ran = RunCommand(u"cat /proc/self/status", &status);
            const unsigned long ignored = StandardSignals(status, "SigIgn");
            const unsigned long blockedInTool = StandardSignals(status, "SigBlk");
            std::fprintf(stderr, "ran=%d ignored=%lx blocked=%lx\n", ran ? 1 : 0, ignored,
                         blockedInTool);
            ::_exit(ran && ignored == 0 && blockedInTool == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
