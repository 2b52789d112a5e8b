// A request to end arrives as a readable byte instead of ending the process, and the previous
// handlers come back afterwards.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include "platform/linux/termination/termination_signals.h"

namespace {

bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    // The zero timeout makes this a check that never waits. POLLIN is tested as well because poll
    // also returns 1 for an error or hang-up.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

void* HandlerOf(int signalNumber) {
    // With a null new action, sigaction only reports the current handler and changes nothing.
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return reinterpret_cast<void*>(current.sa_handler);
}

TEST(TerminationSignals, EachSignalBecomesAByteAndHandlersAreRestored) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        void* before = HandlerOf(signalNumber);
        {
            // The inner scope ends before the handler is compared with `before`, so it is the
            // destructor that has to restore it.
            qm::lnx::TerminationSignals signals;
            ASSERT_TRUE(signals.Install());
            EXPECT_GE(signals.ReadDescriptor(), 0);
            EXPECT_FALSE(Readable(signals.ReadDescriptor()));
            EXPECT_EQ(signals.Drain(), 0);
            // raise returns only after the handler has run, so the byte can be checked at once.
            ASSERT_EQ(::raise(signalNumber), 0);  // the process goes on
            EXPECT_TRUE(Readable(signals.ReadDescriptor()));
            EXPECT_EQ(signals.Drain(), signalNumber);
            EXPECT_FALSE(Readable(signals.ReadDescriptor()));

            qm::lnx::TerminationSignals second;
            EXPECT_FALSE(second.Install());  // one at a time
            EXPECT_EQ(second.ReadDescriptor(), -1);
        }
        EXPECT_EQ(HandlerOf(signalNumber), before) << signalNumber;
    }
}

TEST(TerminationSignals, ASecondSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            qm::lnx::TerminationSignals signals;
            if (!signals.Install()) {
                // Neither exit code satisfies KilledBySignal, so a failed Install and a survived
                // second SIGTERM both fail the test.
                std::_Exit(3);
            }
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
