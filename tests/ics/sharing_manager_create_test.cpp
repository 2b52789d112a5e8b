/*
 * Checks how the manager builds its list of connections, and what it leaves behind when a step
 * fails. The list is made in two passes over the system's enumerator: one counts, then after a
 * Reset the other fills the entries, so connections may come or go in between. Creating is all or
 * nothing, while Reinitialize on an existing manager keeps the entries it managed to build. The
 * tests script the simulator first, then call Create or Reinitialize and compare entries, call
 * counts and live objects; the fixture's TearDown checks that nothing is left over.
 */
#include <functional>
#include <string>
#include <vector>

#include "sharing_fixture.h"

namespace icstest {
namespace {

std::u16string NameOf(const CIcsConnection& entry) {
    return entry.properties.pszwName != nullptr ? entry.properties.pszwName : u"<null>";
}

TEST_F(SharingTest, CreateEnumeratesEveryConnectionAndJudgesWhichAreShareable) {
    struct Row {
        const char16_t* name;
        NETCON_MEDIATYPE media;
        NETCON_STATUS status;
        bool shareable;
    };
    // Of these, the LAN rows are shareable unless their status is NCS_DISCONNECTED; an unplugged
    // cable or disabled hardware does not rule a connection out. The fourth row has no name, to
    // show that a null name is kept as null and does not affect the judgement.
    const std::vector<Row> rows = {
        {u"Ethernet", NCM_LAN, NCS_CONNECTED, true},
        {u"Cable unplugged", NCM_LAN, NCS_MEDIA_DISCONNECTED, true},
        {u"Adapter off", NCM_LAN, NCS_DISCONNECTED, false},
        {nullptr, NCM_LAN, NCS_CONNECTING, true},
        {u"Hardware disabled", NCM_LAN, NCS_HARDWARE_DISABLED, true},
        {u"Broadband", NCM_PPPOE, NCS_CONNECTED, false},
        {u"Dial-up", NCM_PHONE, NCS_CONNECTED, false},
        {u"VPN", NCM_TUNNEL, NCS_CONNECTED, false},
        {u"Network Bridge", NCM_BRIDGE, NCS_CONNECTED, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row i gets the GUID ending in i + 1, and entries are expected in the order of adding, so
        // the loop below can match entry, row and GUID by index.
        sim_.AddConnection(Connection(static_cast<std::uint8_t>(i + 1), rows[i].name, rows[i].media,
                                      rows[i].status));
    }
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    sim_.ShareConnection(TestGuid(2), ICSSHARINGTYPE_PRIVATE);

    CSharingManager& manager = Ready();
    ASSERT_EQ(manager.count(), static_cast<std::int32_t>(rows.size()));
    EXPECT_TRUE(manager.sharingInstalled());
    EXPECT_EQ(manager.savedPublicIndex(), -1);
    EXPECT_EQ(manager.savedPrivateIndex(), -1);
    // Counts the configurations the manager should hold. Four rows are shareable here, so the live
    // objects checked below come to 1 + 9 + 4 = 14.
    int shareable = 0;
    for (std::int32_t i = 0; i < manager.count(); ++i) {
        const CIcsConnection& entry = *manager.entry(i);
        const Row& row = rows[static_cast<std::size_t>(i)];
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(entry.owner, &manager);
        EXPECT_EQ(entry.index, i);
        EXPECT_EQ(entry.properties.guidId, TestGuid(static_cast<std::uint8_t>(i + 1)));
        EXPECT_EQ(NameOf(entry), row.name != nullptr ? row.name : u"<null>");
        EXPECT_EQ(std::u16string(entry.properties.pszwDeviceName), u"Adapter");
        EXPECT_EQ(entry.properties.MediaType, row.media);
        EXPECT_EQ(entry.properties.Status, row.status);
        EXPECT_EQ(entry.shareable, row.shareable);
        // Entries that cannot be shared get no configuration, so code using one must check
        // shareable or the pointer first.
        EXPECT_EQ(entry.configuration != nullptr, row.shareable);
        EXPECT_EQ(entry.isPublic, i == 0);
        EXPECT_EQ(entry.isPrivate, i == 1);
        EXPECT_EQ(entry.sharingEnabled, i <= 1);
        shareable += row.shareable ? 1 : 0;
    }
    EXPECT_EQ(manager.entry(-1), nullptr);
    EXPECT_EQ(manager.entry(manager.count()), nullptr);
    // What the manager keeps: itself, one connection per entry and the shareable entries'
    // configurations. Collection, enumerators, values and property blocks are all given back.
    EXPECT_EQ(sim_.LiveObjects(), 1 + manager.count() + shareable);
    EXPECT_EQ(sim_.OutstandingPropertyBlocks(), 0);
    // The library and the apartment stay held for as long as the manager lives; TearDown expects
    // both back at zero after destroying it.
    EXPECT_EQ(sim_.LoadedModules(), 1);
    EXPECT_EQ(sim_.ApartmentDepth(), 1);
    CSharingManager::Destroy(nullptr);  // ignored
}

// An empty system is not an error: the manager exists and holds its sharing object, with no entry
// to hand out.
TEST_F(SharingTest, CreateWithNoConnectionsSucceedsEmpty) {
    CSharingManager& manager = Ready();
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(manager.entry(0), nullptr);
    EXPECT_TRUE(manager.holdsSharingManager());
}

// One way Create can fail: what to arm, the result it must give, and allocation faults armed.
struct CreateFailure {
    // Becomes the test's name with other characters than letters and digits turned into
    // underscores, so descriptions must still differ after that.
    const char* what;
    // Runs after the connections are set up and just before Create.
    std::function<void(SimSharing&)> arm;
    HRESULT expected;
    // How many allocation faults TearDown must find to have fired; a row that arms one has to say
    // 1, or the test fails.
    int allocationFaults = 0;
};

class CreateFailureTest : public SharingTest, public testing::WithParamInterface<CreateFailure> {};

TEST_P(CreateFailureTest, GivesNoManagerAndUndoesEverything) {
    // Connection 1 is shared, so its type is read; 3 is dial-up, never configured.
    sim_.AddConnection(Connection(1, u"Ethernet"));
    sim_.AddConnection(Connection(2, u"Wi-Fi"));
    sim_.AddConnection(Connection(3, u"Dial-up", NCM_PHONE));
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    GetParam().arm(sim_);
    expectedAllocationFaults_ = GetParam().allocationFaults;

    // A value that is neither null nor a real manager, so the null check below proves that Create
    // overwrites the output on failure. Create is called directly, leaving manager_ empty, so this
    // pointer never reaches the fixture's cleanup.
    CSharingManager* created = reinterpret_cast<CSharingManager*>(0x1);
    EXPECT_EQ(CSharingManager::Create(sim_, &created), GetParam().expected);
    EXPECT_EQ(created, nullptr);
    // TearDown checks that objects, blocks, binding and apartment were all given back.
}

// T selects whose allocations are counted. Text copies are made per connection, name before device
// name, so the 2nd is the first connection's device name and the 3rd is the second connection's
// name. The fault is armed when the row runs, not when the table is built; the simulator argument
// is there just to match arm's signature.
template <typename T>
std::function<void(SimSharing&)> FailAllocation(int nth) {
    return [nth](SimSharing&) { qm::AllocationFaults::FailNth<T>(nth); };
}

// Captures by value, since the arguments are gone by the time the row runs. nth counts calls of
// the one kind named: the 3rd QueryInterface is the second connection's, after the enumerator's
// and the first connection's, so an entry already filled must be undone.
std::function<void(SimSharing&)> FailCall(SharingCall call, int nth, HRESULT hr) {
    return [=](SimSharing& sim) { sim.FailCall(call, nth, hr); };
}

// The counting pass makes 4 Next calls (3 connections, then the end); the filling pass
// starts with the 5th. The first QueryInterface asks for the enumerator, the next ones for
// connections.
const CreateFailure kCreateFailures[] = {
    {"library missing",
     [](SimSharing& sim) { sim.FailBinding(SharingCall::LoadLibraryW, 1, ERROR_MOD_NOT_FOUND); },
     QM_HR(0x8007007E)},
    {"free function missing",
     [](SimSharing& sim) {
         // The library has loaded by now, so it must also be unloaded again. The Win32 error comes
         // back as an HRESULT: ERROR_PROC_NOT_FOUND is 127, or 0x7F, giving 0x8007007F. The next
         // row has no error code to convert, and E_FAIL keeps that from looking like success.
         sim.FailBinding(SharingCall::GetNcFreeNetconProperties, 1, ERROR_PROC_NOT_FOUND);
     },
     QM_HR(0x8007007F)},
    {"library missing without an error code",
     [](SimSharing& sim) { sim.FailBinding(SharingCall::LoadLibraryW, 1, ERROR_SUCCESS); }, E_FAIL},
    {"apartment already open", FailCall(SharingCall::CoInitialize, 1, S_FALSE), S_FALSE},
    {"apartment of another kind", FailCall(SharingCall::CoInitialize, 1, RPC_E_CHANGED_MODE),
     RPC_E_CHANGED_MODE},
    {"class not registered", FailCall(SharingCall::CoCreateInstance, 1, REGDB_E_CLASSNOTREG),
     REGDB_E_CLASSNOTREG},
    {"installed query", FailCall(SharingCall::get_SharingInstalled, 1, kAccessDenied),
     kAccessDenied},
    {"sharing not installed", [](SimSharing& sim) { sim.SetSharingInstalled(false); },
     E_UNEXPECTED},
    {"collection", FailCall(SharingCall::get_EnumEveryConnection, 1, QM_HR(0x80010108)),
     QM_HR(0x80010108)},
    {"enumerator object", FailCall(SharingCall::get__NewEnum, 1, E_NOTIMPL), E_NOTIMPL},
    {"enumerator interface", FailCall(SharingCall::QueryInterface, 1, E_NOINTERFACE),
     E_NOINTERFACE},
    {"counting pass", FailCall(SharingCall::Next, 2, QM_HR(0x800706BA)), QM_HR(0x800706BA)},
    {"reset", FailCall(SharingCall::Reset, 1, E_NOTIMPL), E_NOTIMPL},
    {"filling pass", FailCall(SharingCall::Next, 6, QM_HR(0x800706BE)), QM_HR(0x800706BE)},
    {"connection interface", FailCall(SharingCall::QueryInterface, 3, E_NOINTERFACE),
     E_NOINTERFACE},
    {"properties", FailCall(SharingCall::GetProperties, 2, kAccessDenied), kAccessDenied},
    {"configuration",
     FailCall(SharingCall::get_INetSharingConfigurationForINetConnection, 2, kAccessDenied),
     kAccessDenied},
    {"enabled query", FailCall(SharingCall::get_SharingEnabled, 1, QM_HR(0x80070490)),
     QM_HR(0x80070490)},
    {"type query", FailCall(SharingCall::get_SharingConnectionType, 1, kAccessDenied),
     kAccessDenied},
    {"connections grew between the passes",
     [](SimSharing& sim) {
         // Reset falls between the two passes, so three connections were counted but the filling
         // pass meets a fourth, for which there is no entry.
         sim.OnNextReset([](SimSharing& s) { s.AddConnection(Connection(4, u"New")); });
     },
     E_UNEXPECTED},
    {"memory for the manager", FailAllocation<CSharingManager>(1), E_OUTOFMEMORY, 1},
    {"memory for the entries", FailAllocation<CIcsConnection>(1), E_OUTOFMEMORY, 1},
    {"memory for a name", FailAllocation<CIcsConnection::TextCopyForTests>(3), E_OUTOFMEMORY, 1},
    {"memory for a device name", FailAllocation<CIcsConnection::TextCopyForTests>(2), E_OUTOFMEMORY,
     1},
};

INSTANTIATE_TEST_SUITE_P(Table, CreateFailureTest, testing::ValuesIn(kCreateFailures),
                         NameOfRow<CreateFailure>);

// S_FALSE means COM was already initialised on this thread, but the call still counts and needs
// its own CoUninitialize. Create treats it as a failure and must give that one back. Callers
// should compare with S_OK: SUCCEEDED would accept S_FALSE although there is no manager.
TEST_F(SharingTest, ApartmentAlreadyOpenOnTheThreadIsAFailureAndStaysBalanced) {
    ASSERT_EQ(sim_.CoInitialize(), S_OK);  // someone else's apartment
    EXPECT_EQ(Create(), S_FALSE);
    EXPECT_EQ(manager_, nullptr);
    EXPECT_EQ(sim_.ApartmentDepth(), 1);  // only the other owner's initialisation is left
    EXPECT_EQ(sim_.LoadedModules(), 0);
    // Ends the apartment opened at the top of the test, as TearDown expects a depth of 0.
    sim_.CoUninitialize();
}

// The number of entries is fixed by the counting pass. With connection 2 gone before the filling
// pass, connections 1 and 3 take positions 0 and 1, and position 2 stays zeroed.
TEST_F(SharingTest, ConnectionsRemovedBetweenThePassesLeaveZeroEntries) {
    for (std::uint8_t n = 1; n <= 3; ++n) {
        sim_.AddConnection(Connection(n, u"LAN"));
    }
    sim_.OnNextReset([](SimSharing& sim) { sim.RemoveConnection(TestGuid(2)); });
    CSharingManager& manager = Ready();
    ASSERT_EQ(manager.count(), 3);  // as counted
    EXPECT_EQ(manager.entry(1)->properties.guidId, TestGuid(3));
    // entry returns a valid pointer for this position although nothing was filled in, so a null
    // owner or connection is what marks it as unused.
    const CIcsConnection& last = *manager.entry(2);
    EXPECT_EQ(last.owner, nullptr);
    EXPECT_EQ(last.connection, nullptr);
    EXPECT_FALSE(last.shareable);
    EXPECT_EQ(last.properties.pszwName, nullptr);
}

// The call is refused before a second sharing object is created, as the single CoCreateInstance
// shows, and the existing entries remain usable.
TEST_F(SharingTest, InitializeWhileHoldingTheSharingManagerChangesNothing) {
    sim_.AddConnection(Connection(1, u"Ethernet"));
    CSharingManager& manager = Ready();
    const int objects = sim_.LiveObjects();
    EXPECT_EQ(manager.Initialize(), E_UNEXPECTED);
    EXPECT_EQ(manager.count(), 1);
    EXPECT_TRUE(manager.entry(0)->shareable);
    EXPECT_EQ(sim_.LiveObjects(), objects);
    EXPECT_EQ(sim_.CallCount(SharingCall::CoCreateInstance), 1);
}

// The saved pair is kept as positions, not as identities. Positions 0 and 1 meant A and B when
// saved; after the list is rebuilt the same numbers refer to B and C.
TEST_F(SharingTest, ReinitializeSeesAddedAndRemovedConnectionsAndKeepsTheSavedPair) {
    sim_.AddConnection(Connection(1, u"A"));
    sim_.AddConnection(Connection(2, u"B"));
    sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC);
    sim_.ShareConnection(TestGuid(2), ICSSHARINGTYPE_PRIVATE);
    CSharingManager& manager = Ready();
    manager.RememberSharedPair();
    sim_.RemoveConnection(TestGuid(1));
    sim_.AddConnection(Connection(3, u"C"));

    EXPECT_EQ(manager.Reinitialize(), S_OK);
    ASSERT_EQ(manager.count(), 2);
    EXPECT_EQ(NameOf(*manager.entry(0)), u"B");
    EXPECT_EQ(NameOf(*manager.entry(1)), u"C");
    EXPECT_EQ(manager.savedPublicIndex(), 0);
    EXPECT_EQ(manager.savedPrivateIndex(), 1);
    // One sharing manager, two connections and two configurations, as both remaining connections
    // are shareable.
    EXPECT_EQ(sim_.LiveObjects(), 1 + 2 + 2);  // the old entries' objects were released
}

TEST_F(SharingTest, FailedReinitializeLeavesWhatWasBuiltAndALaterOneStartsAfresh) {
    for (std::uint8_t n = 1; n <= 3; ++n) {
        sim_.AddConnection(Connection(n, u"LAN"));
    }
    CSharingManager& manager = Ready();
    // Counted from here, so it hits the third connection of the coming rebuild and not a call made
    // by Ready. The first two entries are filled by then.
    sim_.FailCall(SharingCall::GetProperties, 3, kAccessDenied);
    EXPECT_EQ(manager.Reinitialize(), kAccessDenied);
    ASSERT_EQ(manager.count(), 3);
    EXPECT_TRUE(manager.entry(0)->shareable);
    EXPECT_TRUE(manager.entry(1)->shareable);
    EXPECT_FALSE(manager.entry(2)->shareable);
    EXPECT_TRUE(manager.holdsSharingManager());

    // The sharing operations work on the entries that exist.
    const qm::Guid a = TestGuid(1), b = TestGuid(2), c = TestGuid(3);
    EXPECT_EQ(manager.EnableSharing(&a, &b), S_OK);
    // The third entry exists but was never completed, so it is not shareable and cannot be named
    // as a side. The refused call leaves the pair set just before in place.
    EXPECT_EQ(manager.EnableSharing(&a, &c), E_INVALIDARG);
    EXPECT_EQ(SharedAs(1), "public");
    EXPECT_EQ(SharedAs(2), "private");

    // Unlike Create, which gives no manager in this case, Reinitialize reports the error and keeps
    // the three entries it had counted and filled. The next call counts afresh and finds four.
    sim_.OnNextReset([](SimSharing& sim) { sim.AddConnection(Connection(4, u"New")); });
    EXPECT_EQ(manager.Reinitialize(), E_UNEXPECTED);
    EXPECT_EQ(manager.count(), 3);
    EXPECT_TRUE(manager.entry(2)->shareable);  // entries up to the growth were filled

    EXPECT_EQ(manager.Reinitialize(), S_OK);
    EXPECT_EQ(manager.count(), 4);

    // No memory for the entries: none exist, and nothing can be named.
    qm::AllocationFaults::FailNth<CIcsConnection>(1);
    expectedAllocationFaults_ = 1;
    EXPECT_EQ(manager.Reinitialize(), E_OUTOFMEMORY);
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(manager.EnableSharing(&a, &b), E_INVALIDARG);
    // With no entries these three calls have nothing to act on. The system's own sharing is left
    // alone, so connection 1 is still public at the end.
    manager.DisableAllSharing();
    manager.RememberSharedPair();
    manager.RestoreSharedPair();
    EXPECT_EQ(SharedAs(1), "public");
}

TEST_F(SharingTest, FillingRejectsAFilledEntryAndMissingArguments) {
    sim_.AddConnection(Connection(1, u"Ethernet"));
    CSharingManager& manager = Ready();
    CIcsConnection& filled = *manager.entry(0);
    // The arguments are valid here, so the refusal comes from the entry being filled already.
    EXPECT_EQ(filled.Fill(&manager, filled.connection, 0), E_UNEXPECTED);

    CIcsConnection fresh;
    EXPECT_EQ(fresh.Fill(nullptr, filled.connection, 0), E_INVALIDARG);
    EXPECT_EQ(fresh.Fill(&manager, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(fresh.owner, nullptr);
    EXPECT_EQ(fresh.connection, nullptr);
    // The one call is from creating the manager: each refused Fill returned before reading any
    // properties, so there was no property block to free.
    EXPECT_EQ(sim_.CallCount(SharingCall::GetProperties), 1);
}

}  // namespace
}  // namespace icstest
