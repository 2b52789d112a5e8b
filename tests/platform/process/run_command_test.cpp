// RunCommand against the real tools of the OS it runs on (also built for Windows).
#include "util/run_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "held_tool.h"
#include "process_test_support.h"

namespace {

using namespace qm::process_test;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(RunCommand, ToolThatPrintsNothingGivesAnEmptyCapture) {
    std::string capture = "old text";
    EXPECT_TRUE(RunCommand(kSilent, &capture));
    EXPECT_EQ(capture, "");
    EXPECT_TRUE(RunCommand(kSilent, nullptr));
}

TEST(RunCommand, CaptureIsReplacedOnlyWhenTheToolRan) {
    struct Case {
        std::u16string_view line;
        bool ran;
    };
    const Case cases[] = {
        {kHello, true},
        {u"qm-no-such-tool-here", false},
        {u"qm-no-such-tool-here -a", false},
        {u"", false},
        {u"    ", false},
        {u" \t ", false},
        {u"\"\" x", false},
        {u"./qm-tool", false},
        {u"/bin/echo hi", false},
        {u"..\\echo hi", false},
        {std::u16string_view(u"echo a\0b", 8), false},
    };
    for (const Case& c : cases) {
        const std::string line = qm::Utf16ToUtf8(c.line);
        std::string capture = "old text";
        EXPECT_EQ(RunCommand(c.line, &capture), c.ran) << line;
        EXPECT_EQ(capture, c.ran ? kHelloOutput : "old text") << line;
        EXPECT_EQ(RunCommand(c.line, nullptr), c.ran) << line;
    }
}

TEST(RunCommand, OutputLargerThanOneReadArrivesWholeAndInOrder) {
    // About 40 KB of numbered lines: ten reads of 4096 bytes, lines crossing every border.
    std::string content;
    for (int i = 0; i < 3000; ++i) {
        content += "line " + std::to_string(i) + kNewline;
    }
    ScratchDir dir;
    const fs::path file = dir.Write("lines.txt", content);
    DebugRecorder debug;
    std::string capture = "old text";
    ASSERT_TRUE(RunCommand(CatFile(file), &capture));
    EXPECT_EQ(capture, content);
    // The debugger output saw the same bytes, chunk after chunk.
    EXPECT_EQ(debug.Text(), content);
}

TEST(RunCommand, DebuggerOutputSeesWhatTheToolPrintsEvenWithoutACapture) {
    DebugRecorder debug;
    ASSERT_TRUE(RunCommand(kHello, nullptr));
    EXPECT_EQ(debug.Text(), kHelloOutput);
}

TEST(RunCommand, ToolsInTheCurrentDirectoryAreNeverRun) {
    ScratchDir dir;
    PlantFakeTool(dir, "qm-local-only-tool");
    PlantFakeTool(dir, qm::Utf16ToUtf8(kSystemToolName));
    const CurrentDirectory inside(dir.Path());

    std::string capture = "old text";
    EXPECT_FALSE(RunCommand(u"qm-local-only-tool", &capture));
    EXPECT_EQ(capture, "old text");

    ASSERT_TRUE(RunCommand(SystemToolPrinting("marker-from-system-tool"), &capture));
    EXPECT_THAT(capture, HasSubstr("marker-from-system-tool"));
    EXPECT_THAT(capture, Not(HasSubstr("fake-tool")));
}

TEST(RunCommand, ManyThreadsRunCommandsAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int run = 0; run < kRunsPerThread; ++run) {
                // Each call has its own length, so crossed pipes would show.
                const int n = kCountBase + t * 7 + run * 3;
                std::string capture;
                if (!RunCommand(CountTo(n), &capture)) {
                    failures[t] += "run " + std::to_string(run) + " did not start; ";
                } else if (capture != Counted(n)) {
                    failures[t] += "run " + std::to_string(run) + " got wrong output; ";
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
    }
}

// Starts a held tool through RunCommand on a thread of its own and waits until it runs (it
// has printed the line handed to it); false when it never came to run.
bool StartHeld(HeldTool& held, DebugRecorder& debug, const std::string& marker, std::thread* call,
               std::atomic<bool>* ended) {
    *call = std::thread([&held, ended] {
        RunCommand(held.CommandLine(), nullptr);
        ended->store(true);
    });
    if (!held.Say(marker + kNewline, [ended] { return ended->load(); })) {
        return false;
    }
    while (debug.Text().find(marker) == std::string::npos) {
        if (ended->load()) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(RunCommand, AToolInheritsOnlyItsOwnPipes) {
    DebugRecorder debug;
    HeldTool held;
    ASSERT_TRUE(held.Ready());
    // Open while the tool starts, as another call's pipe on another thread can be.
    InheritablePipe other;
    ASSERT_TRUE(other.Ready());
    std::thread call;
    std::atomic<bool> ended{false};
    Watchdog watchdog(std::chrono::seconds(60), [&held] { held.Release(); });
    ASSERT_TRUE(StartHeld(held, debug, "held-tool-running", &call, &ended));

    // The other pipe ends as soon as its own writer closes, while the tool still runs.
    other.CloseWrite();
    other.ReadToEnd();
    EXPECT_FALSE(ended.load()) << "the pipe ended only with the tool";
    EXPECT_FALSE(watchdog.Fired());
    held.Release();
    call.join();
    watchdog.Stop();
}

TEST(RunCommand, ShortCapturesEndWhileALongToolStartedMeanwhileRuns) {
    constexpr int kCapturers = 3;
    constexpr int kLongTools = 3;
    DebugRecorder debug;
    std::vector<std::unique_ptr<HeldTool>> held;
    for (int i = 0; i < kLongTools; ++i) {
        held.push_back(std::make_unique<HeldTool>());
        ASSERT_TRUE(held.back()->Ready());
    }
    Watchdog watchdog(std::chrono::seconds(60), [&held] {
        for (auto& tool : held) {
            tool->Release();
        }
    });
    std::atomic<bool> capturing{true};
    std::vector<std::string> failures(kCapturers);
    std::vector<std::thread> capturers;
    for (int t = 0; t < kCapturers; ++t) {
        capturers.emplace_back([t, &failures, &capturing] {
            // Each capture has its own length, so crossed pipes would show.
            for (int run = 0; capturing.load() || run < 2; ++run) {
                const int n = 3 + t * 5 + run % 4;
                std::string capture;
                if (!RunCommand(CountTo(n), &capture) || capture != Counted(n)) {
                    failures[t] += "run " + std::to_string(run) + " failed; ";
                }
            }
        });
    }
    // Long tools start while the short captures' pipes come and go.
    std::vector<std::thread> calls(kLongTools);
    std::vector<std::atomic<bool>> ended(kLongTools);
    for (int i = 0; i < kLongTools; ++i) {
        ASSERT_TRUE(
            StartHeld(*held[i], debug, "long-tool-" + std::to_string(i), &calls[i], &ended[i]));
    }
    capturing.store(false);
    for (std::thread& th : capturers) {
        th.join();  // with a long tool holding its pipe, a capture would wait for it
    }
    for (int i = 0; i < kLongTools; ++i) {
        EXPECT_FALSE(ended[i].load()) << "long tool " << i;
    }
    EXPECT_FALSE(watchdog.Fired()) << "a short capture waited for a long tool";
    for (int t = 0; t < kCapturers; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
    }
    for (auto& tool : held) {
        tool->Release();
    }
    for (std::thread& th : calls) {
        th.join();
    }
    watchdog.Stop();
}

}  // namespace
