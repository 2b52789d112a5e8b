#include "platform/linux/common/log.h"

#include <gtest/gtest.h>

#include <thread>

#include "message_log.h"

namespace qm::lnx {
namespace {

// The reason a request fails reaches the user's messages and the requester that asked for it,
// and only that one: not a warning, not another thread's failure, not an outer collector while
// an inner one lives.
TEST(FailureWordsTest, KeepsTheLastReasonGivenOnItsOwnThread) {
    testing::MessageLog messages;
    FailureWords outer;
    BackEndFailure("first reason");
    BackEndLog("a warning");
    EXPECT_EQ(outer.Text(), "first reason");
    {
        FailureWords inner;
        EXPECT_EQ(inner.Text(), "");
        BackEndFailure("inner reason");
        std::thread([] { BackEndFailure("another thread's reason"); }).join();
        EXPECT_EQ(inner.Text(), "inner reason");
    }
    EXPECT_EQ(outer.Text(), "first reason") << "the inner collector had it";
    BackEndFailure("second reason");
    EXPECT_EQ(outer.Text(), "second reason");
    EXPECT_EQ(messages.Count("reason"), 4u) << "every reason is a message as well";
}

TEST(FailureWordsTest, AReasonWithNobodyCollectingIsOnlyAMessage) {
    testing::MessageLog messages;
    BackEndFailure("unheard reason");
    FailureWords later;
    EXPECT_EQ(later.Text(), "");
    EXPECT_EQ(messages.Count("unheard reason"), 1u);
}

}  // namespace
}  // namespace qm::lnx
