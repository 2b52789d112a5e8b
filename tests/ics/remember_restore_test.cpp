/*
 * Checks that the manager can note which two connections are shared and put that pair back after
 * sharing has changed. A test sets up sharing directly in the simulator, creates the manager with
 * Ready, calls RememberSharedPair, alters something and in most cases ends with RestoreSharedPair.
 * Connections have to be added before Ready, because the manager builds its list when it is
 * created. Results are read back from the simulated system through SharedAs, not from the
 * manager's own entries.
 */
#include <string>

#include "sharing_fixture.h"

namespace icstest {
namespace {

// 1 Ethernet, 2 Wi-Fi and 3 the hosted network's adapter, all shareable, and a dial-up 4.
class RememberRestoreTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        sim_.AddConnection(Connection(1, u"Ethernet"));
        sim_.AddConnection(Connection(2, u"Wi-Fi"));
        sim_.AddConnection(Connection(3, u"Hosted"));
        sim_.AddConnection(Connection(4, u"Dial-up", NCM_PHONE));
    }

    // Needs Ready first, as it goes through manager_.
    HRESULT Enable(std::uint8_t pub, std::uint8_t priv) {
        const qm::Guid p = TestGuid(pub), q = TestGuid(priv);
        return manager_->EnableSharing(&p, &q);
    }
};

struct RememberRow {
    const char* what;
    std::uint8_t sharedPublic, sharedPrivate;  // before the start; 0 none
    // Zero-based positions in the manager's list, so connection 1 is 0 and connection 3 is 2; -1
    // means no such side.
    std::int32_t savedPublic, savedPrivate;
    const char* oneAfter;  // how connections 1 and 3 are shared after the restore
    const char* threeAfter;
};

class RememberRestoreTableTest : public RememberRestoreTest,
                                 public testing::WithParamInterface<RememberRow> {};

TEST_P(RememberRestoreTableTest, StartFailsAndThePairIsPutBack) {
    const RememberRow& row = GetParam();
    if (row.sharedPublic != 0) {
        sim_.ShareConnection(TestGuid(row.sharedPublic), ICSSHARINGTYPE_PUBLIC);
    }
    if (row.sharedPrivate != 0) {
        sim_.ShareConnection(TestGuid(row.sharedPrivate), ICSSHARINGTYPE_PRIVATE);
    }
    CSharingManager& manager = Ready();
    manager.RememberSharedPair();
    EXPECT_EQ(manager.savedPublicIndex(), row.savedPublic);
    EXPECT_EQ(manager.savedPrivateIndex(), row.savedPrivate);

    // The start shares Wi-Fi with the hosted network, then fails.
    ASSERT_EQ(Enable(2, 3), S_OK);
    manager.RestoreSharedPair();
    EXPECT_EQ(SharedAs(1), row.oneAfter);
    EXPECT_EQ(SharedAs(2), "");
    EXPECT_EQ(SharedAs(3), row.threeAfter);
    EXPECT_EQ(manager.savedPublicIndex(), -1);
    EXPECT_EQ(manager.savedPrivateIndex(), -1);
}

// Half a pair is still remembered but not put back: with "private only", position 2 is saved, yet
// connection 3 ends unshared.
const RememberRow kRememberRows[] = {
    {"both sides", 1, 3, 0, 2, "public", "private"},
    {"private only", 0, 3, -1, 2, "", ""},
    {"public only", 1, 0, 0, -1, "", ""},
    {"none", 0, 0, -1, -1, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, RememberRestoreTableTest, testing::ValuesIn(kRememberRows),
                         NameOfRow<RememberRow>);

TEST_F(RememberRestoreTest, RememberJudgesAnUnreadableEntryByItsLastReading) {
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    CSharingManager& manager = Ready();
    // The manager last read connection 1 as public. The system now differs, and the failing query
    // hides that, so position 0 is still saved.
    sim_.UnshareConnection(TestGuid(1));
    sim_.FailCall(SharingCall::get_SharingEnabled, 1, kAccessDenied);
    manager.RememberSharedPair();
    EXPECT_EQ(manager.savedPublicIndex(), 0);
    EXPECT_EQ(manager.savedPrivateIndex(), -1);
}

TEST_F(RememberRestoreTest, SavedPositionsBeyondTheEntriesOnlySwitchSharingOff) {
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    sim_.ShareConnection(TestGuid(3), ICSSHARINGTYPE_PRIVATE);
    CSharingManager& manager = Ready();
    manager.RememberSharedPair();  // positions 0 and 2
    sim_.RemoveConnection(TestGuid(3));
    // Both must go: with connection 4 left, it would move up to position 2 and the saved private
    // position would still be in range.
    sim_.RemoveConnection(TestGuid(4));
    ASSERT_EQ(manager.Reinitialize(), S_OK);
    ASSERT_EQ(manager.count(), 2);
    manager.RestoreSharedPair();
    EXPECT_EQ(SharedAs(1), "");
    EXPECT_EQ(manager.savedPublicIndex(), -1);
    EXPECT_EQ(manager.savedPrivateIndex(), -1);
}

TEST_F(RememberRestoreTest, APublicSideThatCannotBeRestoredDoesNotStopThePrivateSide) {
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    sim_.ShareConnection(TestGuid(3), ICSSHARINGTYPE_PRIVATE);
    CSharingManager& manager = Ready();
    manager.RememberSharedPair();
    // Done before the fault is armed, because the sixth query is counted from the arming.
    ASSERT_EQ(Enable(2, 3), S_OK);
    // Restoring reads 1 (off), 2 (on, off, re-read) and 3 (on, off, re-read): five queries;
    // the sixth is the saved public entry's, before it would be shared again.
    sim_.FailCall(SharingCall::get_SharingEnabled, 6, kAccessDenied);
    manager.RestoreSharedPair();
    EXPECT_EQ(SharedAs(1), "");
    EXPECT_EQ(SharedAs(2), "");
    EXPECT_EQ(SharedAs(3), "private");
    // The saved position is cleared even though that side could not be shared again.
    EXPECT_EQ(manager.savedPublicIndex(), -1);
}

}  // namespace
}  // namespace icstest
