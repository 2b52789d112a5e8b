/*
 * Runs WinRtTethering against a fake Windows Runtime whose behaviour and counters live in one
 * World object. The fixture publishes that world through fakewinrt::g_world and builds the
 * function table from the fakes. Tests set fields of the world, call the wrapper, then check both
 * its results and what the fakes recorded. TearDown destroys the wrapper before it counts objects
 * and apartments, so each fixture test is also a leak test. Two tests stand outside the fixture:
 * one compares interface ids, the other asks wine's real runtime.
 */
#include "platform/win/tethering/winrt_tethering.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "fake_winrt_tethering.h"
#include "platform/win/common/guid_conversion.h"
#include "wine_detection.h"

namespace {

using namespace winrt_abi;
using qm::tethering::AccessPoint;
using qm::tethering::Client;
using qm::tethering::OperationalState;
using qm::tethering::Profile;

// Writes upper-case hex without braces, the same form as the table below, since the comparison is
// by text. The result is 36 characters and a null, which fits the 40 bytes.
std::string Text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Each hand-declared interface id against Microsoft's published one.
TEST(WinRtTetheringAbiTest, InterfaceIdsAreThePublishedOnes) {
    const struct {
        const char* name;
        const GUID& iid;
        const char* published;
    } table[] = {
        {"IInspectable", IID_IInspectable_, "AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90"},
        {"IAsyncInfo", IID_IAsyncInfo_, "00000036-0000-0000-C000-000000000046"},
        {"INetworkInformationStatics", IID_INetworkInformationStatics,
         "5074F851-950D-4165-9C15-365619481EEA"},
        {"IConnectionProfile", IID_IConnectionProfile, "71BA143C-598E-49D0-84EB-8FEBAEDCC195"},
        {"INetworkAdapter", IID_INetworkAdapter, "3B542E03-5388-496C-A8A3-AFFD39AEC2E6"},
        {"IHostName", IID_IHostName, "BF8ECAAD-ED96-49A7-9084-D416CAE88DCB"},
        {"INetworkOperatorTetheringManagerStatics2", IID_INetworkOperatorTetheringManagerStatics2,
         "5B235412-35F0-49E7-9B08-16D278FBAA42"},
        {"INetworkOperatorTetheringManager", IID_INetworkOperatorTetheringManager,
         "D45A8DA0-0E86-4D98-8BA4-DD70D4B764D3"},
        {"INetworkOperatorTetheringClientManager", IID_INetworkOperatorTetheringClientManager,
         "91B14016-8DCA-4225-BBED-EEF8B8D718D7"},
        {"INetworkOperatorTetheringClient", IID_INetworkOperatorTetheringClient,
         "709D254C-595F-4847-BB30-646935542918"},
        {"INetworkOperatorTetheringAccessPointConfiguration",
         IID_INetworkOperatorTetheringAccessPointConfiguration,
         "0BCC0284-412E-403D-ACC6-B757E34774A4"},
        {"INetworkOperatorTetheringOperationResult", IID_INetworkOperatorTetheringOperationResult,
         "EBD203A1-01BA-476D-B4B3-BF3D12C8F80C"},
    };
    // A wrong digit in an id would still compile and show only at run time, when QueryInterface
    // answers E_NOINTERFACE.
    for (const auto& row : table) {
        EXPECT_EQ(Text(row.iid), row.published) << row.name;
    }
}

// The three ids differ in the first field and the last byte and agree in between, so a comparison
// that looked at the middle alone would mix them up.
constexpr GUID kEthernetId{0xE7E7E7E7, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCellularId{0xCE11CE11, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};
constexpr GUID kVpnId{0x0F0F0F0F, 1, 2, {3, 4, 5, 6, 7, 8, 9, 12}};

class WinRtTetheringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs: tethering_ is then empty
        // and its reset does nothing.
        if (FAILED(combase_.Result())) {
            GTEST_SKIP() << "no combase.dll string functions here";
        }
        // Points into combase_, which therefore has to live as long as the world uses it.
        world_.strings = &combase_.Functions();
        // Positions matter: a test names the Internet profile by its index here, so 2 means
        // Cellular.
        world_.profiles = {{kEthernetId, u"Ethernet"},
                           {kVpnId, u"Office VPN", 2 /* disabled by hardware */},
                           {kCellularId, u"Cellular"}};
        // Set before a wrapper exists, because the fakes get no world as an argument.
        fakewinrt::g_world = &world_;
        functions_ = fakewinrt::FakeFunctions(combase_.Functions());
    }
    void TearDown() override {
        // This has to come before the counters are read: while the wrapper lives, it may rightly
        // hold objects and its apartment.
        tethering_.reset();  // its thread ends: everything it held is released there
        EXPECT_EQ(world_.liveObjects.load(), 0) << "objects leaked";
        EXPECT_EQ(world_.apartments.load(), 0) << "apartment not left";
        // The world dies with the fixture, so the global must not keep pointing at it.
        fakewinrt::g_world = nullptr;
    }
    // Makes and opens the wrapper under test. The first option is the time limit, generous here so
    // that a slow machine does not fail a test; the timeout test passes 30 ms instead.
    WinRtTethering& Open(WinRtTethering::Options options = {std::chrono::seconds(30),
                                                            std::chrono::milliseconds(1)}) {
        tethering_ = std::make_unique<WinRtTethering>(functions_, options);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a reference cannot do.
        EXPECT_EQ(tethering_->Open(), S_OK);
        return *tethering_;
    }

    // Members are destroyed in reverse order, so combase_ and the world come first to outlast the
    // wrapper that uses them.
    winrt_abi::Combase combase_;
    fakewinrt::World world_;
    CombaseFunctions functions_;
    std::unique_ptr<WinRtTethering> tethering_;
};

TEST_F(WinRtTetheringTest, ListsTheProfilesItMayShareAndTheInternetOne) {
    world_.internet = 2;
    world_.maxClients = 12;
    WinRtTethering& t = Open();
    std::vector<Profile> profiles;
    qm::Guid internet;
    ASSERT_EQ(t.ListProfiles(&profiles, &internet), S_OK);
    ASSERT_EQ(profiles.size(), 2u);  // the VPN's capability is not "enabled"
    EXPECT_EQ(profiles[0].name, u"Ethernet");
    EXPECT_EQ(profiles[0].adapterId, winplat::FromGuid(kEthernetId));
    EXPECT_EQ(profiles[1].name, u"Cellular");
    EXPECT_EQ(internet, winplat::FromGuid(kCellularId));
    EXPECT_EQ(t.MaxClients(), 12u);  // read from the Internet profile's manager at Open

    AccessPoint stored;
    // Works before any Start(): the settings come from the chosen profile's manager, here with the
    // fake's own stored values.
    ASSERT_EQ(t.CurrentAccessPoint(winplat::FromGuid(kEthernetId), &stored), S_OK);
    EXPECT_EQ(stored.ssid, "Windows-1234");
    EXPECT_EQ(stored.passphrase, "stored-key-42");
}

TEST_F(WinRtTetheringTest, StartConfiguresWaitsAndStopsOnTheChosenProfile) {
    world_.pollsBeforeDone = 3;  // every operation reports Started a few times first
    WinRtTethering& t = Open();
    OperationalState state{};
    ASSERT_EQ(t.State(&state), S_OK);
    EXPECT_EQ(state, OperationalState::kOff);  // nothing started yet

    std::u16string why;
    ASSERT_EQ(t.Start(winplat::FromGuid(kCellularId), {"Meadow", "passphrase-1"}, &why), S_OK);
    // Managers may have been made for other profiles earlier, so just the latest one is compared.
    EXPECT_EQ(world_.createdFor.back(), u"Cellular");
    // The access point is given as narrow text and reaches the manager as UTF-16.
    EXPECT_EQ(world_.configuredSsid, u"Meadow");
    EXPECT_EQ(world_.configuredPassphrase, u"passphrase-1");
    ASSERT_EQ(t.State(&state), S_OK);
    EXPECT_EQ(state, OperationalState::kOn);

    ASSERT_EQ(t.Stop(), S_OK);
    EXPECT_EQ(world_.stops, 1);
    ASSERT_EQ(t.State(&state), S_OK);
    EXPECT_EQ(state, OperationalState::kOff);
    EXPECT_EQ(t.Stop(), S_OK);  // nothing runs: nothing asked
    // The count is still 1, so the second Stop() returned S_OK without reaching the manager.
    EXPECT_EQ(world_.stops, 1);
}

TEST_F(WinRtTetheringTest, FailuresCarryTheirCodeAndTheManagersWords) {
    // Failures come by different routes: a status inside a finished operation, an operation that
    // ends in an error, a manager that cannot be created, and an id that matches no profile. For a
    // status, the wrapper's own words come first and the manager's message follows after a colon;
    // with no message the words stand alone.
    const struct {
        const char* what;
        void (*arrange)(fakewinrt::World&);
        qm::Guid profile;
        HRESULT expected;
        std::u16string why;
    } cases[] = {
        {"Wi-Fi off",
         [](fakewinrt::World& w) {
             w.startStatus = TetheringOperationStatus_WiFiDeviceOff;
             w.startMessage = u"Turn Wi-Fi on";
         },
         winplat::FromGuid(kEthernetId), HRESULT_FROM_WIN32(ERROR_NOT_READY),
         u"the Wi-Fi adapter is off: Turn Wi-Fi on"},
        {"operator refuses",
         [](fakewinrt::World& w) {
             w.startStatus = TetheringOperationStatus_EntitlementCheckFailure;
         },
         winplat::FromGuid(kEthernetId), E_FAIL, u"the operator does not allow tethering"},
        {"operation failed",
         [](fakewinrt::World& w) {
             w.startAsync = Error;
             w.startError = E_ACCESSDENIED;
         },
         winplat::FromGuid(kEthernetId), E_ACCESSDENIED, u""},
        {"manager refused", [](fakewinrt::World& w) { w.createResult = E_ACCESSDENIED; },
         winplat::FromGuid(kEthernetId), E_ACCESSDENIED, u""},
        {"unknown profile", [](fakewinrt::World&) {}, qm::Guid{0x12345678, 1, 1, {1}},
         HRESULT_FROM_WIN32(ERROR_NOT_FOUND), u""},
    };
    for (const auto& c : cases) {
        fakewinrt::World& w = world_;
        // The cases share one world, so each starts again from success. Without this, "Turn Wi-Fi
        // on" from the first case would still be set when the operator's refusal is checked.
        w.startStatus = TetheringOperationStatus_Success;
        w.startMessage.clear();
        w.startAsync = Completed;
        w.startError = S_OK;
        w.createResult = S_OK;
        c.arrange(w);
        WinRtTethering& t = Open();
        std::u16string why;
        EXPECT_EQ(t.Start(c.profile, {"Meadow", "passphrase-1"}, &why), c.expected) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_EQ(t.Stop(), S_OK) << c.what;  // what a failed start made goes again
        // Ends the wrapper inside the loop so that a leak is reported under the case that caused
        // it, and so that the next Open() does not overlap with this one.
        tethering_.reset();
        EXPECT_EQ(world_.liveObjects.load(), 0) << c.what;
    }
}

TEST_F(WinRtTetheringTest, AnOperationThatNeverEndsIsCancelledAtTheTimeout) {
    world_.pollsBeforeDone = -1;  // Started for ever
    WinRtTethering& t = Open({std::chrono::milliseconds(30), std::chrono::milliseconds(1)});
    std::u16string why;
    EXPECT_EQ(t.Start(winplat::FromGuid(kEthernetId), {"Meadow", "passphrase-1"}, &why),
              HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    // One cancel, for the configuration, the first operation that Start() waits for.
    EXPECT_EQ(world_.cancels, 1);
    EXPECT_EQ(world_.starts, 0);  // the configuration never finished: no start was asked
}

TEST_F(WinRtTetheringTest, ClientsComeWithTheirAddressesAndNames) {
    // The addresses mix dashes with lower case and colons with upper case; both forms must parse.
    // The middle entry has a name but no address that can be read.
    world_.clients = {{u"3c-22-fb-9d-04-71", {u"pixel.mshome.net", u"192.168.137.14"}},
                      {u"not a mac", {u"broken"}},
                      {u"AA:BB:CC:00:11:22", {}}};
    WinRtTethering& t = Open();
    std::vector<Client> clients;
    ASSERT_EQ(t.Clients(&clients), S_OK);
    EXPECT_TRUE(clients.empty());  // no hotspot started: no clients
    std::u16string why;
    ASSERT_EQ(t.Start(winplat::FromGuid(kEthernetId), {"Meadow", "passphrase-1"}, &why), S_OK);
    ASSERT_EQ(t.Clients(&clients), S_OK);
    ASSERT_EQ(clients.size(), 2u);  // the one without a usable address is left out
    EXPECT_EQ(clients[0].mac, (MacAddress{0x3c, 0x22, 0xfb, 0x9d, 0x04, 0x71}));
    EXPECT_EQ(clients[0].hostNames,
              (std::vector<std::u16string>{u"pixel.mshome.net", u"192.168.137.14"}));
    // The third client moves up to index 1, since the dropped one leaves no gap.
    EXPECT_EQ(clients[1].mac, (MacAddress{0xaa, 0xbb, 0xcc, 0x00, 0x11, 0x22}));
    EXPECT_TRUE(clients[1].hostNames.empty());
}

TEST_F(WinRtTetheringTest, OperationalStatesAsTheManagerReportsThem) {
    WinRtTethering& t = Open();
    std::u16string why;
    // A start is needed first: before it State() answers kOff, as an earlier test shows, and the
    // reported values would not be seen.
    ASSERT_EQ(t.Start(winplat::FromGuid(kEthernetId), {"Meadow", "passphrase-1"}, &why), S_OK);
    // 0 and 7 both become kUnknown: a number outside the known states must not pass through as a
    // state.
    const struct {
        INT32 reported;
        OperationalState expected;
    } table[] = {{0, OperationalState::kUnknown},
                 {1, OperationalState::kOn},
                 {2, OperationalState::kOff},
                 {3, OperationalState::kInTransition},
                 {7, OperationalState::kUnknown}};
    for (const auto& row : table) {
        world_.state = row.reported;
        OperationalState state{};
        ASSERT_EQ(t.State(&state), S_OK);
        EXPECT_EQ(state, row.expected) << row.reported;
    }
}

TEST_F(WinRtTetheringTest, AFactoryThatIsNotRegisteredFailsOpenAndLeavesNothing) {
    world_.factoryResult = REGDB_E_CLASSNOTREG;
    // Made by hand because the fixture's Open() expects S_OK.
    tethering_ = std::make_unique<WinRtTethering>(functions_);
    EXPECT_EQ(tethering_->Open(), REGDB_E_CLASSNOTREG);
    std::vector<Profile> profiles;
    qm::Guid internet;
    // After a failed Open() the other calls must refuse, not use a factory that was never
    // obtained. TearDown then checks that nothing was left behind.
    EXPECT_EQ(tethering_->ListProfiles(&profiles, &internet), E_UNEXPECTED);
}

// The real runtime: wine registers no tethering manager, so the program keeps the hosted
// network there; on Windows 7 there is no Windows Runtime at all.
TEST(WinRtTetheringSystemTest, WineHasNoTetheringManager) {
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "only wine's answer is known";
    }
    winrt_abi::Combase combase;
    // Either the runtime's functions are missing or the factory is not there.
    WinRtTethering tethering(combase.Functions());
    // The order matters: Open() is tried only when the runtime's functions were found.
    EXPECT_TRUE(FAILED(combase.Result()) || FAILED(tethering.Open()));
}

}  // namespace
