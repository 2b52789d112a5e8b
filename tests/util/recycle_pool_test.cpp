/*
 * Checks a pool that keeps up to 8 freed blocks of one record type and hands them out again on
 * later allocations. The records carry a stamp that would show two live objects sharing storage.
 * The tests on one thread cover reuse, capacity, other sizes, injected failures and poisoning; the
 * last test passes records between threads through an array of atomic slots. The pool outlives a
 * single test, so the fixture trims it before and after each of its tests to start from a count of
 * 0.
 */
#include "util/recycle_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "util/alloc.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A record that stamps its storage, so that two live objects sharing a block would show.
struct Stamped : qm::Recycled<Stamped, 8> {
    explicit Stamped(std::uint64_t v) : value(v), check(~v) {}
    // Two zero fields do not pass as intact for any v: even for v = 0 the check would have to be
    // all ones.
    ~Stamped() { value = check = 0; }
    bool Intact(std::uint64_t v) const { return value == v && check == ~v; }
    std::uint64_t value;
    std::uint64_t check;
};

// A derived record of another size: the base's pool must not take its storage.
struct Bigger : Stamped {
    explicit Bigger(std::uint64_t v) : Stamped(v) {}
    // Makes the object larger than a block of the base's pool, so placing it in such a block would
    // overrun the storage.
    char extra[64] = {};
};

class RecyclePoolTest : public ::testing::Test {
protected:
    void SetUp() override { Stamped::Pool().Trim(); }
    void TearDown() override {
        Stamped::Pool().Trim();
        // Clears a planned failure that a test left unused, so that it cannot strike in the next
        // one.
        qm::AllocationFaults::Reset();
    }
};

TEST_F(RecyclePoolTest, AFreedBlockIsHandedOutAgain) {
    auto* first = new Stamped(1);
    void* const storage = first;
    delete first;
    EXPECT_EQ(Stamped::Pool().Kept(), 1u);
    auto* second = new (std::nothrow) Stamped(2);
    EXPECT_EQ(static_cast<void*>(second), storage);
    EXPECT_EQ(Stamped::Pool().Kept(), 0u);
    EXPECT_TRUE(second->Intact(2));
    delete second;
}

TEST_F(RecyclePoolTest, KeepsNoMoreThanItsCapacityAndTrimEmptiesIt) {
    struct Case {
        int objects;
        std::size_t keptAfter;
    };
    // The capacity is the 8 given to Recycled: of 9 freed blocks 8 are kept and the ninth is not.
    const Case cases[] = {{1, 1}, {7, 7}, {8, 8}, {9, 8}, {100, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        std::vector<Stamped*> live;
        for (int i = 0; i < c.objects; ++i) {
            live.push_back(new Stamped(static_cast<std::uint64_t>(i)));
        }
        std::set<const void*> distinct(live.begin(), live.end());
        EXPECT_EQ(distinct.size(), live.size()) << "two live objects share a block";
        for (Stamped* s : live) {
            delete s;
        }
        EXPECT_EQ(Stamped::Pool().Kept(), c.keptAfter);
        Stamped::Pool().Trim();
        EXPECT_EQ(Stamped::Pool().Kept(), 0u);
    }
}

TEST_F(RecyclePoolTest, ObjectsOfAnotherSizeBypassThePool) {
    Stamped* big = new Bigger(7);
    EXPECT_TRUE(big->Intact(7));
    // The destructor is not virtual, so the object must be deleted as the type it was made with;
    // through the base pointer the behaviour would be undefined.
    delete static_cast<Bigger*>(big);
    EXPECT_EQ(Stamped::Pool().Kept(), 0u);
}

// The failure must take effect even though a kept block could serve the request, and it must leave
// that block in the pool.
TEST_F(RecyclePoolTest, AnInjectedFailureStillYieldsNull) {
    delete new Stamped(1);  // a block is ready in the pool
    qm::AllocationFaults::FailNth<Stamped>(1);
    EXPECT_EQ(qm::NewNoThrow<Stamped>(std::uint64_t{5}), nullptr);
    EXPECT_EQ(qm::AllocationFaults::Reset(), 1);
    EXPECT_EQ(Stamped::Pool().Kept(), 1u) << "the failed allocation took nothing";
}

TEST_F(RecyclePoolTest, AFreeBlockIsOutOfBoundsUnderAddressSanitizer) {
#if defined(__SANITIZE_ADDRESS__)
    auto* s = new Stamped(3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    delete s;
    EXPECT_FALSE(__asan_address_is_poisoned(bytes)) << "the link stays readable";
    EXPECT_TRUE(__asan_address_is_poisoned(bytes + sizeof(void*)));
    auto* again = new Stamped(4);
    ASSERT_EQ(static_cast<const void*>(again), static_cast<const void*>(bytes));
    EXPECT_FALSE(__asan_address_is_poisoned(bytes + sizeof(void*)));
    delete again;
#else
    GTEST_SKIP() << "only the AddressSanitizer build poisons free blocks";
#endif
}

// Producers make stamped records and hand them to one consumer that checks and frees them:
// the notification path's pattern. Several producers also contend for the allocating side.
// Two live records sharing a block would show as a damaged stamp or a record seen twice.
TEST(RecyclePoolThreads, RecordsMadeOnSomeThreadsAndFreedOnAnotherStayIntact) {
    constexpr std::uint64_t kPerProducer = 5000;
    for (std::uint64_t producers : {1, 3}) {
        SCOPED_TRACE(producers);
        const std::uint64_t total = producers * kPerProducer;
        std::atomic<Stamped*> slots[64] = {};
        std::vector<char> seen(total, 0);  // the consumer's alone
        int damaged = 0;
        int repeated = 0;
        std::thread consumer([&] {
            // Each record taken counts, damaged or not, so the loop ends once the expected total
            // has come through.
            for (std::uint64_t consumed = 0; consumed < total;) {
                std::this_thread::yield();  // lets the producers fill slots on a busy machine
                for (auto& slot : slots) {
                    if (Stamped* s = slot.exchange(nullptr)) {
                        const std::uint64_t v = s->value;
                        // The range test comes before the index into seen, so a damaged value
                        // cannot reach outside the vector.
                        if (!s->Intact(v) || v >= total) {
                            ++damaged;
                        } else if (seen[v]++ != 0) {
                            ++repeated;
                        }
                        delete s;
                        ++consumed;
                    }
                }
            }
        });
        std::vector<std::thread> threads;
        for (std::uint64_t p = 0; p < producers; ++p) {
            threads.emplace_back([&slots, p] {
                for (std::uint64_t i = 0; i < kPerProducer; ++i) {
                    // The producers' ranges do not overlap, so each record of a run has its own
                    // number: producer 2 at i = 7 makes 10007.
                    auto* s = new Stamped(p * kPerProducer + i);
                    std::size_t at = static_cast<std::size_t>(i + p) % 64;
                    Stamped* expected = nullptr;
                    while (!slots[at].compare_exchange_weak(expected, s)) {
                        // A failed exchange writes the pointer it found into expected. Without
                        // this reset the next try could match that pointer and overwrite a record
                        // the consumer has not taken yet.
                        expected = nullptr;
                        at = (at + 1) % 64;
                        if (at == 0) {
                            std::this_thread::yield();  // every slot taken: let the consumer in
                        }
                    }
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        // The counters and seen are plain variables of the consumer, so they may be read only
        // after this join.
        consumer.join();
        EXPECT_EQ(damaged, 0);
        EXPECT_EQ(repeated, 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(total));
        EXPECT_LE(Stamped::Pool().Kept(), 8u);
        Stamped::Pool().Trim();
    }
}

}  // namespace
