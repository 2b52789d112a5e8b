/*
 * Exercises finding connections and switching sharing on and off through the manager, against a
 * simulated system. Sharing that should exist beforehand goes straight into the simulator, and
 * Ready() creates the manager afterwards. The tests then compare result codes, what the simulator
 * says is shared, and the flags in the manager's entries. Failures are armed with FailCall once
 * the manager exists, and its number counts calls from that moment, so the order of the manager's
 * queries matters to these tests.
 */
#include <optional>
#include <string>
#include <vector>

#include "sharing_fixture.h"

namespace icstest {
namespace {

// 1 Ethernet, 2 Wi-Fi and 3 the hosted network's adapter are shareable; 4 (dial-up) and
// 5 (disconnected LAN) are not.
class OperationsTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        sim_.AddConnection(Connection(1, u"Ethernet"));
        sim_.AddConnection(Connection(2, u"Wi-Fi"));
        sim_.AddConnection(Connection(3, u"Hosted"));
        sim_.AddConnection(Connection(4, u"Dial-up", NCM_PHONE));
        sim_.AddConnection(Connection(5, u"Unplugged", NCM_LAN, NCS_DISCONNECTED));
    }

    // Creates the manager with connection `pub` shared as public and `priv` as private
    // (0: none).
    CSharingManager& ReadyWith(std::uint8_t pub, std::uint8_t priv) {
        // Sharing set directly in the simulator does not count in SystemChanges(), so a test can
        // start with a shared pair and still expect 0.
        if (pub != 0) {
            sim_.ShareConnection(TestGuid(pub), ICSSHARINGTYPE_PUBLIC);
        }
        if (priv != 0) {
            sim_.ShareConnection(TestGuid(priv), ICSSHARINGTYPE_PRIVATE);
        }
        return Ready();
    }

    HRESULT Enable(std::uint8_t pub, std::uint8_t priv) {
        // EnableSharing takes addresses, so the GUIDs need locals. The manager must already exist.
        const qm::Guid p = TestGuid(pub), q = TestGuid(priv);
        return manager_->EnableSharing(&p, &q);
    }

    // Connections are numbered from 1 and entries from 0, in the same order: Entry(3) is entry(2).
    // Entries that are not shareable have places too, so 4 and 5 work here.
    CIcsConnection* Entry(std::uint8_t n) { return manager_->entry(n - 1); }
};

TEST_F(OperationsTest, FindConnectionFindsShareableEntriesOnly) {
    CSharingManager& manager = Ready();
    struct Row {
        std::optional<std::uint8_t> connection;  // none: a null GUID
        HRESULT expected;
        std::int32_t position;
    };
    const Row rows[] = {
        {2, S_OK, 1},          {3, S_OK, 2}, {std::nullopt, E_INVALIDARG, -7},
        {9, E_INVALIDARG, -7},  // unknown
        {4, E_INVALIDARG, -7},  // dial-up
        {5, E_INVALIDARG, -7},  // disconnected
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connection.value_or(0));
        const qm::Guid guid = TestGuid(row.connection.value_or(0));
        // No lookup gives -7, so a row that expects it shows that a failed call leaves the output
        // alone.
        std::int32_t position = -7;
        EXPECT_EQ(manager.FindConnection(row.connection ? &guid : nullptr, &position),
                  row.expected);
        EXPECT_EQ(position, row.position);
    }
    const qm::Guid one = TestGuid(1);
    EXPECT_EQ(manager.FindConnection(&one, nullptr), E_INVALIDARG);
}

// Uses the base fixture, because OperationsTest would add five connections before the test body
// runs.
TEST_F(SharingTest, FindConnectionWithoutEntriesFails) {
    CSharingManager& manager = Ready();
    const qm::Guid guid = TestGuid(1);
    std::int32_t position = -1;
    EXPECT_EQ(manager.FindConnection(&guid, &position), E_INVALIDARG);
}

TEST_F(OperationsTest, EnableSharingRejectsBadConnectionsAndChangesNothing) {
    CSharingManager& manager = ReadyWith(2, 3);
    // The indexes are not connection numbers: guids[1] is connection 3 and guids[4] is the unknown
    // 9.
    const qm::Guid guids[] = {TestGuid(1), TestGuid(3), TestGuid(4), TestGuid(5), TestGuid(9)};
    const qm::Guid* const ethernet = &guids[0];
    const qm::Guid* const hosted = &guids[1];
    struct Row {
        const char* what;
        const qm::Guid* pub;
        const qm::Guid* priv;
    };
    const Row rows[] = {
        {"null public", nullptr, hosted},         {"null private", ethernet, nullptr},
        {"unknown public", &guids[4], hosted},    {"unknown private", ethernet, &guids[4]},
        {"dial-up public", &guids[2], hosted},    {"disconnected public", &guids[3], hosted},
        {"dial-up private", ethernet, &guids[2]},
    };
    // Read after the manager is created. An unchanged count below shows that both GUIDs are
    // checked before the system is asked about sharing.
    const int queriesBefore = sim_.CallCount(SharingCall::get_SharingEnabled);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(manager.EnableSharing(row.pub, row.priv), E_INVALIDARG);
    }
    EXPECT_EQ(SystemChanges(), 0);
    EXPECT_EQ(sim_.CallCount(SharingCall::get_SharingEnabled), queriesBefore);
    // A valid request for 1 and 3 would have switched 2 off, so this also shows that nothing was
    // started.
    EXPECT_EQ(SharedAs(2), "public");
    EXPECT_EQ(SharedAs(3), "private");
}

TEST_F(OperationsTest, EnableSharingSharesThePair) {
    struct Row {
        const char* what;
        std::uint8_t sharedPublic, sharedPrivate;  // before; 0 none
    };
    const Row rows[] = {
        {"nothing shared", 0, 0},
        {"a third connection public", 2, 0},
        {"another private", 0, 2},
        {"the sides swapped", 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The old manager goes first and all three connections are unshared; otherwise sharing
        // left by the row before would carry over into this one.
        manager_.reset();
        for (std::uint8_t n = 1; n <= 3; ++n) {
            sim_.UnshareConnection(TestGuid(n));
        }
        ReadyWith(row.sharedPublic, row.sharedPrivate);
        // The request is the same for each row. Only the start differs: in the last row 3 is
        // public and 1 private, so both have to change sides.
        EXPECT_EQ(Enable(1, 3), S_OK);
        EXPECT_EQ(SharedAs(1), "public");
        EXPECT_EQ(SharedAs(2), "");
        EXPECT_EQ(SharedAs(3), "private");
        // The entries hold what the system now says.
        EXPECT_TRUE(Entry(1)->sharingEnabled && Entry(1)->isPublic && !Entry(1)->isPrivate);
        EXPECT_TRUE(Entry(3)->sharingEnabled && Entry(3)->isPrivate && !Entry(3)->isPublic);
        EXPECT_FALSE(Entry(2)->sharingEnabled || Entry(2)->isPublic || Entry(2)->isPrivate);
    }
}

TEST_F(OperationsTest, AlreadySharedPairChangesNothing) {
    ReadyWith(1, 3);
    EXPECT_EQ(Enable(1, 3), S_OK);
    // The end state alone would not tell this from switching both off and on again.
    EXPECT_EQ(SystemChanges(), 0);
    EXPECT_EQ(SharedAs(1), "public");
    EXPECT_EQ(SharedAs(3), "private");
}

TEST_F(OperationsTest, SameConnectionForBothSidesEndsPrivateOnly) {
    ReadyWith(2, 0);
    EXPECT_EQ(Enable(1, 1), S_OK);
    EXPECT_EQ(SharedAs(1), "private");
    // Making 1 private takes away the public role it got a moment earlier, so no public connection
    // is left.
    EXPECT_FALSE(sim_.SharingState().publicConnection.has_value());
    EXPECT_EQ(sim_.CallCount(SharingCall::EnableSharing), 2);  // public first, then private
    EXPECT_TRUE(Entry(1)->isPrivate);
    EXPECT_FALSE(Entry(1)->isPublic);
}

// A failure on the way: the result passed through unchanged and where sharing was left.
struct EnableFailure {
    const char* what;
    SharingCall call;
    // Counted from 1, over the calls made after FailCall.
    int nth;
    const char* publicAfter;   // connection 1
    const char* privateAfter;  // connection 3
};

class EnableFailureTest : public OperationsTest,
                          public testing::WithParamInterface<EnableFailure> {};

TEST_P(EnableFailureTest, PassesTheErrorThroughAndStopsThere) {
    ReadyWith(0, 0);
    // Armed after ReadyWith, so queries made while the manager was being created do not shift the
    // count.
    sim_.FailCall(GetParam().call, GetParam().nth, kAccessDenied);
    EXPECT_EQ(Enable(1, 3), kAccessDenied);
    // Nothing is rolled back. When query 8 fails, for example, 1 has already been enabled and
    // stays public, while 3 is not shared yet.
    EXPECT_EQ(SharedAs(1), GetParam().publicAfter);
    EXPECT_EQ(SharedAs(3), GetParam().privateAfter);
}

// State queries in order: the two refreshes (2), one per shareable entry while switching all
// sharing off (3), the public entry before it is disabled (6), after it was enabled (7, then
// its type), the private entry before it is disabled (8).
const EnableFailure kEnableFailures[] = {
    {"public enable refused", SharingCall::EnableSharing, 1, "", ""},
    {"private enable refused", SharingCall::EnableSharing, 2, "public", ""},
    {"public state unreadable", SharingCall::get_SharingEnabled, 6, "", ""},
    {"private state unreadable", SharingCall::get_SharingEnabled, 8, "public", ""},
};

// Each row runs as a test of its own with a fresh fixture, so an armed failure cannot reach the
// next row.
INSTANTIATE_TEST_SUITE_P(Table, EnableFailureTest, testing::ValuesIn(kEnableFailures),
                         NameOfRow<EnableFailure>);

TEST_F(OperationsTest, RefusedDisableWhileSwitchingAllOffIsPassedOver) {
    ReadyWith(2, 0);
    // The first disable is the one for connection 2, made while all sharing is switched off. Its
    // error is dropped and the pair is still enabled, unlike the failures in the table above.
    sim_.FailCall(SharingCall::DisableSharing, 1, kAccessDenied);
    EXPECT_EQ(Enable(1, 3), S_OK);
    EXPECT_EQ(SharedAs(1), "public");  // the system switched 2 off itself
    EXPECT_EQ(SharedAs(2), "");
    EXPECT_EQ(SharedAs(3), "private");
}

TEST_F(OperationsTest, RefreshReadsTheSystemsStateIntoTheEntry) {
    CSharingManager& manager = ReadyWith(0, 0);
    CIcsConnection* ethernet = Entry(1);
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PRIVATE);  // changed outside the program
    EXPECT_EQ(manager.RefreshConnection(ethernet), S_OK);
    EXPECT_TRUE(ethernet->sharingEnabled && ethernet->isPrivate && !ethernet->isPublic);

    // Enabled query fails: error, flags as they were.
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    // The 1 counts from here, although the refresh above has already made this query.
    sim_.FailCall(SharingCall::get_SharingEnabled, 1, kAccessDenied);
    EXPECT_EQ(manager.RefreshConnection(ethernet), kAccessDenied);
    EXPECT_TRUE(ethernet->sharingEnabled && ethernet->isPrivate && !ethernet->isPublic);

    // Type query fails: error, enabled but neither side.
    sim_.FailCall(SharingCall::get_SharingConnectionType, 1, kAccessDenied);
    EXPECT_EQ(manager.RefreshConnection(ethernet), kAccessDenied);
    EXPECT_TRUE(ethernet->sharingEnabled);
    EXPECT_FALSE(ethernet->isPrivate || ethernet->isPublic);
}

TEST_F(OperationsTest, EntryOperationsRejectEntriesTheyCannotWorkOn) {
    CSharingManager& manager = Ready();
    SimSharing otherSim;
    // Has the same number as Ethernet, so its entry must be refused for belonging to another
    // manager and not because its GUID is unknown.
    otherSim.AddConnection(Connection(1, u"Elsewhere"));
    CSharingManager* other = nullptr;
    ASSERT_EQ(CSharingManager::Create(otherSim, &other), S_OK);
    CIcsConnection fresh;

    // In order: no entry, dial-up, disconnected, one that no manager made, and one that another
    // manager owns.
    CIcsConnection* bad[] = {nullptr, Entry(4), Entry(5), &fresh, other->entry(0)};
    for (CIcsConnection* entry : bad) {
        EXPECT_EQ(manager.RefreshConnection(entry), E_INVALIDARG);
        EXPECT_EQ(manager.DisableConnectionSharing(entry), E_INVALIDARG);
    }
    EXPECT_EQ(SystemChanges(), 0);
    // Destroyed before the count, as a live manager may still hold objects of the simulator.
    CSharingManager::Destroy(other);
    EXPECT_EQ(otherSim.LiveObjects(), 0);
}

TEST_F(OperationsTest, DisableConnectionSharing) {
    CSharingManager& manager = ReadyWith(1, 3);
    // S_FALSE is a success code, so a caller using SUCCEEDED sees no error, while one that
    // compares can tell that nothing was done.
    EXPECT_EQ(manager.DisableConnectionSharing(Entry(2)), S_FALSE);  // was not shared
    EXPECT_EQ(sim_.CallCount(SharingCall::DisableSharing), 0);

    EXPECT_EQ(manager.DisableConnectionSharing(Entry(1)), S_OK);
    EXPECT_EQ(SharedAs(1), "");
    EXPECT_FALSE(Entry(1)->sharingEnabled || Entry(1)->isPublic);

    // The state is read before anything is disabled, so an unreadable type ends the call with 3
    // still shared.
    sim_.FailCall(SharingCall::get_SharingConnectionType, 1, kAccessDenied);
    EXPECT_EQ(manager.DisableConnectionSharing(Entry(3)), kAccessDenied);
    EXPECT_EQ(SharedAs(3), "private");

    // Here the state can be read and the disable itself is refused; that error also reaches the
    // caller.
    sim_.FailCall(SharingCall::DisableSharing, 1, kAccessDenied);
    EXPECT_EQ(manager.DisableConnectionSharing(Entry(3)), kAccessDenied);
    EXPECT_EQ(SharedAs(3), "private");
}

TEST_F(OperationsTest, DisableAllSharingPassesOverEntriesItCannotRead) {
    CSharingManager& manager = ReadyWith(1, 3);
    sim_.FailCall(SharingCall::get_SharingEnabled, 1, kAccessDenied);  // entry 1
    manager.DisableAllSharing();
    EXPECT_EQ(SharedAs(1), "public");
    EXPECT_EQ(SharedAs(3), "");
    // The armed failure was for one call only, so this round can read entry 1 and switch it off.
    manager.DisableAllSharing();
    EXPECT_EQ(SharedAs(1), "");
}

TEST_F(SharingTest, DisableAllSharingWithNothingShareableDoesNothing) {
    sim_.AddConnection(Connection(1, u"Dial-up", NCM_PHONE));
    sim_.AddConnection(Connection(2, u"Unplugged", NCM_LAN, NCS_DISCONNECTED));
    // Shared in the system but not shareable for the manager, which must neither change it nor
    // query its state.
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    CSharingManager& manager = Ready();
    manager.DisableAllSharing();
    EXPECT_EQ(sim_.CallCount(SharingCall::get_SharingEnabled), 0);
    EXPECT_EQ(SystemChanges(), 0);
    EXPECT_EQ(SharedAs(1), "public");
}

}  // namespace
}  // namespace icstest
