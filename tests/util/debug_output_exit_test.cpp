// Debugger output written while the program ends: a client's polling thread writes its last
// line after it has told the window that it is done, so the program may already be running
// its static destructors, and the debugger sink must still be there for that line.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "util/debug_output.h"

namespace {

// Writes one more line when it is destroyed. Made before main, so destroyed at the very end
// of the program, after the static objects of the libraries it uses.
struct LastWords {
    ~LastWords() { qm::OutputDebugText(u"Polling thread finished"); }
} g_lastWords;

TEST(DebugOutputAtExit, LinesWrittenWhileTheProgramEndsDoNoHarm) {
    EXPECT_EXIT(
        {
            // A sink that alone owns memory, as the Windows program's sink owns its log file.
            qm::SetDebugSink([kept = std::make_shared<std::string>()](std::string_view bytes) {
                kept->append(bytes);
                if (kept->size() > 4096) {
                    kept->clear();
                }
            });
            static std::atomic<bool> writing{false};
            std::thread([] {
                for (;;) {
                    qm::OutputDebugText(u"Polling thread finished");
                    writing.store(true);
                }
            }).detach();
            while (!writing.load()) {
                std::this_thread::yield();
            }
            std::exit(0);  // static destructors run while the thread writes on
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
