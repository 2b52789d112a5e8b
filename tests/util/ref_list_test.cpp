/*
 * Checks a list that stores reference-counted stations in blocks of ten nodes: order, removal,
 * block growth and release, a failed block allocation, and swapping. Each test pushes stations
 * numbered by their last MAC byte and reads the order back through those numbers. A successful
 * push takes over the caller's reference, and a removal hands it back, so the tests release
 * whatever they take out. The fixture then compares the count of live objects with the one from
 * before the test.
 */
#include "util/ref_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "clients/wlan_station.h"

namespace {

using StationList = qm::CRefList<CWlanStation>;

CWlanStation* Station(std::uint8_t last) {
    const std::uint8_t mac[6] = {0, 1, 2, 3, 4, last};
    return new CWlanStation(mac);
}

std::vector<int> Order(const StationList& list) {
    std::vector<int> out;
    list.ForEach([&](CWlanStation* s) { out.push_back(s->mac[5]); });
    return out;
}

class RefListTest : public ::testing::Test {
protected:
    // The lists are locals of the test bodies, so they are already destroyed here and a station
    // still alive is a leaked reference. The reset also disarms a fault that was armed but never
    // fired, as in the swap test.
    void TearDown() override {
        qm::AllocationFaults::Reset();
        EXPECT_EQ(CRefObject::LiveObjects(), liveBefore_);
    }
    std::int64_t liveBefore_ = CRefObject::LiveObjects();
};

TEST_F(RefListTest, KeepsOrderAndGrowsInBlocksOfTen) {
    StationList list;
    for (int i = 0; i < 21; ++i) {
        ASSERT_TRUE(list.PushBack(Station(static_cast<std::uint8_t>(i))));
    }
    EXPECT_EQ(list.Size(), 21u);
    // 21 entries fill two blocks and put one node in a third.
    EXPECT_EQ(list.BlockCount(), 3u);
    CWlanStation* first = list.PopFront();
    EXPECT_EQ(first->mac[5], 0);
    first->Release();
    const std::uint8_t key[6] = {0, 1, 2, 3, 4, 7};
    CWlanStation* seven =
        list.RemoveFirst([&](const CWlanStation* s) { return SameMac(s->mac, key); });
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->RefCount(), 1);  // the caller took over the list's reference
    seven->Release();
    EXPECT_EQ(Order(list).front(), 1);
    EXPECT_EQ(Order(list).size(), 19u);
    // Freed nodes are reused before a new block is taken.
    ASSERT_TRUE(list.PushBack(Station(99)));
    ASSERT_TRUE(list.PushBack(Station(98)));
    EXPECT_EQ(list.BlockCount(), 3u);
    EXPECT_EQ(Order(list).back(), 98);
}

TEST_F(RefListTest, FreesEveryBlockWhenItBecomesEmpty) {
    StationList list;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(list.PushBack(Station(static_cast<std::uint8_t>(i))));
    }
    while (CWlanStation* s = list.PopFront()) {
        s->Release();
    }
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.BlockCount(), 0u);
    EXPECT_EQ(list.PopFront(), nullptr);
}

TEST_F(RefListTest, AFailedNodeAllocationLeavesListAndReferenceAlone) {
    StationList list;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(list.PushBack(Station(static_cast<std::uint8_t>(i))));
    }
    // Ten entries fill the first block, so the next push needs a second one, and that is the
    // allocation that fails.
    qm::AllocationFaults::FailNth<StationList::BlockForTests>(1);
    CWlanStation* extra = Station(50);
    EXPECT_FALSE(list.PushBack(extra));
    EXPECT_EQ(qm::AllocationFaults::Fired(), 1);
    EXPECT_EQ(extra->RefCount(), 1);
    EXPECT_EQ(list.Size(), 10u);
    EXPECT_EQ(Order(list).back(), 9);
    // The failed push left the reference with the caller, so it must be released here.
    extra->Release();
    // The next allocation works again.
    EXPECT_TRUE(list.PushBack(Station(51)));
    EXPECT_EQ(list.Size(), 11u);
}

TEST_F(RefListTest, SwapMovesEverythingWithoutAllocating) {
    StationList list;
    StationList local;
    ASSERT_TRUE(list.PushBack(Station(1)));
    ASSERT_TRUE(list.PushBack(Station(2)));
    // Armed so that a block allocation inside Swap would fire it; a count of 0 afterwards shows
    // that none was made.
    qm::AllocationFaults::FailNth<StationList::BlockForTests>(1);
    list.Swap(local);
    EXPECT_EQ(qm::AllocationFaults::Fired(), 0);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.BlockCount(), 0u);
    EXPECT_EQ(Order(local), (std::vector<int>{1, 2}));
}

}  // namespace
