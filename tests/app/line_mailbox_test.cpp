// Lines from any thread to the window's thread: none lost, each thread's in its order, the
// descriptor readable while lines wait and quiet once they are taken.
#include "app/line_mailbox.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The zero timeout makes this a look at the present state, never a wait. Testing POLLIN as well
// leaves out a poll result that reports only an error or a hang-up.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(LineMailbox, DescriptorFollowsTheWaitingLines) {
    LineMailbox mailbox;
    ASSERT_GE(mailbox.ReadDescriptor(), 0);
    EXPECT_FALSE(Readable(mailbox.ReadDescriptor()));
    mailbox.Post(u"one");
    mailbox.Post(u"two");
    EXPECT_TRUE(Readable(mailbox.ReadDescriptor()));
    // One Take returns both lines in the order posted and quiets the descriptor, however many
    // posts came before.
    EXPECT_EQ(mailbox.Take(), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_FALSE(Readable(mailbox.ReadDescriptor()));
    EXPECT_TRUE(mailbox.Take().empty());
}

TEST(LineMailbox, ManyThreadsPostWhileOneTakes) {
    LineMailbox mailbox;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&mailbox, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string text = std::to_string(t) + ":" + std::to_string(i);
                mailbox.Post(std::u16string(text.begin(), text.end()));
            }
        });
    }
    std::vector<std::u16string> taken;
    // Runs until all 4 * 200 = 800 lines have arrived. The result of the poll is not needed,
    // because a Take after a timeout just adds nothing.
    while (taken.size() < static_cast<std::size_t>(kThreads * kLines)) {
        pollfd p{mailbox.ReadDescriptor(), POLLIN, 0};
        ::poll(&p, 1, 1000);
        for (std::u16string& line : mailbox.Take()) {
            taken.push_back(std::move(line));
        }
    }
    for (std::thread& t : posters) {
        t.join();
    }
    // The index expected next from each thread, starting at 0. A line "2:17" must come when
    // next[2] is 17, so a repeated or reordered line fails here.
    std::map<int, int> next;
    for (const std::u16string& line : taken) {
        const std::string text(line.begin(), line.end());
        const int thread = std::stoi(text.substr(0, text.find(':')));
        const int index = std::stoi(text.substr(text.find(':') + 1));
        EXPECT_EQ(index, next[thread]++) << text;
    }
    EXPECT_EQ(next.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
