/*
 * Checks the life of reference-counted objects: a count that starts at one, deletion by the
 * release that reaches zero, and RefPtr as the owner of one reference. Probe reports its
 * destruction to a counter that outlives it, so the tests can still look after the object is gone.
 */
#include "clients/ref_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts destructions so a double delete or a missed delete shows.
class Probe : public CRefObject {
public:
    explicit Probe(std::atomic<int>* deaths) : deaths_(deaths) {}

protected:
    // Protected, so a test cannot delete a Probe directly or put one on the stack; its life ends
    // through Release.
    ~Probe() override { deaths_->fetch_add(1); }

private:
    std::atomic<int>* deaths_;
};

TEST(RefObject, StartsAtOneAndDiesAtZero) {
    std::atomic<int> deaths{0};
    auto* p = new Probe(&deaths);
    EXPECT_EQ(p->RefCount(), 1);
    p->AddRef();
    EXPECT_EQ(p->RefCount(), 2);
    p->Release();
    EXPECT_EQ(deaths.load(), 0);
    p->Release();
    EXPECT_EQ(deaths.load(), 1);
}

TEST(RefObject, AddRefAtZeroStaysZero) {
    // A fresh count holds one, so a single Increment gives two. After the second Decrement reports
    // zero, a late Increment must not bring the count back to life.
    InterlockedRefCount count;
    count.Increment();
    EXPECT_EQ(count.Value(), 2);
    EXPECT_FALSE(count.Decrement());
    EXPECT_TRUE(count.Decrement());
    count.Increment();
    EXPECT_EQ(count.Value(), 0);
}

TEST(RefObject, LastReleaseDeletesExactlyOnceUnderContention) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds / 100; ++round) {
        std::atomic<int> deaths{0};
        auto* p = new Probe(&deaths);
        // Adds 799 references to the first one, making 800, which is exactly the 8 threads times
        // 100 releases below. p must not be touched after the threads start releasing.
        for (int i = 1; i < kThreads * 100; ++i) {
            p->AddRef();
        }
        // Holds the threads in a spin until all eight exist, so their releases overlap instead of
        // running one thread after another.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                while (!go.load()) {
                }
                for (int i = 0; i < 100; ++i) {
                    p->Release();
                }
            });
        }
        go.store(true);
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(deaths.load(), 1);
    }
}

TEST(RefPtr, HoldsAndGivesBackOneReference) {
    std::atomic<int> deaths{0};
    auto* p = new Probe(&deaths);
    {
        // AddRefOf takes a reference of its own beside the test's, and the copy takes a third;
        // leaving the block gives both back.
        auto held = RefPtr<Probe>::AddRefOf(p);
        EXPECT_EQ(p->RefCount(), 2);
        RefPtr<Probe> copy = held;
        EXPECT_EQ(p->RefCount(), 3);
    }
    EXPECT_EQ(p->RefCount(), 1);
    { RefPtr<Probe> adopted(p); }
    // The plain constructor took over the test's last reference without adding one, so its end
    // deleted the object.
    EXPECT_EQ(deaths.load(), 1);
}

}  // namespace
