/*
 * Checks that the manager's list call gives the caller one record per connection, shareable or
 * not, in the order the simulated system got them. The fixture puts connections and sharing into
 * the simulator first, because the manager takes its entries from there when Ready() creates it.
 * The tests then compare plain copies of the records with a fixed table, or look at list sizes and
 * live object counts to see that old records are released.
 */
#include <string>
#include <vector>

#include "sharing_fixture.h"
#include "util/ref_list.h"

namespace icstest {
namespace {

using InfoList = qm::CRefList<CIcsConnectionInfo>;

// Holds values only, so a comparison needs neither the list nor its records; == goes member by
// member.
struct Snapshot {
    qm::Guid guid;
    std::u16string name;
    bool shareable, sharingEnabled, isPublic, isPrivate;
    bool operator==(const Snapshot&) const = default;
};

std::vector<Snapshot> Read(const InfoList& list) {
    std::vector<Snapshot> out;
    list.ForEach([&](const CIcsConnectionInfo* info) {
        out.push_back({info->guid, info->name, info->shareable, info->sharingEnabled,
                       info->isPublic, info->isPrivate});
    });
    return out;
}

class ListTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        sim_.AddConnection(Connection(1, u"Ethernet"));
        sim_.AddConnection(Connection(2, nullptr));  // no name
        sim_.AddConnection(Connection(3, u"Dial-up", NCM_PHONE));
        sim_.AddConnection(Connection(4, u"Hosted"));
        sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
        sim_.ShareConnection(TestGuid(4), ICSSHARINGTYPE_PRIVATE);
    }

    // Rows follow the AddConnection calls above; a null name reads as an empty string.
    const std::vector<Snapshot> expected_ = {
        {TestGuid(1), u"Ethernet", true, true, true, false},
        {TestGuid(2), u"", true, false, false, false},
        {TestGuid(3), u"Dial-up", false, false, false, false},
        {TestGuid(4), u"Hosted", true, true, false, true},
    };
};

TEST_F(ListTest, OneRecordPerEntryInOrderReplacingWhatTheListHeld) {
    CSharingManager& manager = Ready();
    InfoList list;
    list.PushBack(qm::NewNoThrow<CIcsConnectionInfo>());  // an old record, to be released
    // Counted with the old record already in the list, hence one less and four more afterwards.
    const std::int64_t before = CRefObject::LiveObjects();
    manager.ListConnections(&list);
    EXPECT_EQ(Read(list), expected_);
    EXPECT_EQ(CRefObject::LiveObjects(), before - 1 + 4);
    list.ForEach([](const CIcsConnectionInfo* info) { EXPECT_EQ(info->RefCount(), 1); });

    manager.ListConnections(&list);  // again: same content, old records released
    EXPECT_EQ(Read(list), expected_);
    EXPECT_EQ(CRefObject::LiveObjects(), before - 1 + 4);
    manager.ListConnections(nullptr);  // ignored
}

TEST_F(ListTest, RecordsAreSnapshotsThatOutliveTheManager) {
    CSharingManager& manager = Ready();
    InfoList list;
    manager.ListConnections(&list);
    // SetUp has 1 public and 4 private, so this call makes 4 public and 1 private; the records
    // must not follow.
    const qm::Guid ethernet = TestGuid(4), hosted = TestGuid(1);
    ASSERT_EQ(manager.EnableSharing(&ethernet, &hosted), S_OK);  // swaps the sides
    EXPECT_EQ(manager.Reinitialize(), S_OK);
    manager_.reset();
    EXPECT_EQ(Read(list), expected_);
}

TEST_F(ListTest, NoEntriesEmptiesTheList) {
    // Removed before Ready(), so the manager starts without entries.
    for (std::uint8_t n = 1; n <= 4; ++n) {
        sim_.RemoveConnection(TestGuid(n));
    }
    CSharingManager& manager = Ready();
    InfoList list;
    list.PushBack(qm::NewNoThrow<CIcsConnectionInfo>());
    manager.ListConnections(&list);
    EXPECT_EQ(list.Size(), 0u);
}

TEST_F(ListTest, AFailedRecordStopsTheListWhereItIs) {
    CSharingManager& manager = Ready();
    InfoList list;
    // The third record fails, so the first two stay and nothing is appended after them.
    qm::AllocationFaults::FailNth<CIcsConnectionInfo>(3);
    manager.ListConnections(&list);
    EXPECT_EQ(Read(list), std::vector<Snapshot>(expected_.begin(), expected_.begin() + 2));
    EXPECT_EQ(qm::AllocationFaults::Fired(), 1);

    // The list's own node block failing: the record made for it is released.
    qm::AllocationFaults::FailNth<InfoList::BlockForTests>(1);
    // The list still holds two records here; a size of 0 shows they were dropped although no new
    // one got in.
    manager.ListConnections(&list);
    EXPECT_EQ(list.Size(), 0u);
    expectedAllocationFaults_ = 2;
}

}  // namespace
}  // namespace icstest
