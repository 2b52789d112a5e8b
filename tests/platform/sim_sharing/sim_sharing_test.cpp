/*
 * Exercises a simulated connection-sharing service through COM-style interfaces, with separate
 * controls to add connections, switch sharing and inject faults. A test goes from a manager to a
 * collection to an enumerator, which yields connections as VARIANTs; properties and sharing
 * configurations are reached from those. The fixture opens an apartment before each test.
 * Afterwards it checks that references, property blocks and apartments are balanced, that armed
 * faults have fired and that the misuse count is the expected one.
 */
#include "platform/sim/sharing/sim_sharing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace netcon;

constexpr HRESULT kAccessDenied = QM_HR(0x80070005);

// Test GUIDs differ only in their last byte, so n alone identifies a connection.
qm::Guid TestGuid(std::uint8_t n) {
    return {0xA1B2C3D4u, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, n}};
}

SimConnection Lan(std::uint8_t n, std::u16string name) {
    return {TestGuid(n), std::move(name), u"Adapter", NCM_LAN, NCS_CONNECTED, NCCF_NONE};
}

// Everything a caller needs to walk the connections: manager, enumerator, in an apartment.
class SimSharingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sim_.CoInitialize(), S_OK); }
    // The apartment opened in SetUp is closed first, so that the depth can reach 0. A test that
    // closes it itself has to open it again, or this call is one too many and counts as a misuse.
    void TearDown() override {
        sim_.CoUninitialize();
        EXPECT_EQ(sim_.LiveObjects(), 0);
        EXPECT_EQ(sim_.OutstandingPropertyBlocks(), 0);
        EXPECT_EQ(sim_.ApartmentDepth(), 0);
        EXPECT_EQ(sim_.Misuses(), expectedMisuses_);
        EXPECT_EQ(sim_.FaultsPending(), 0) << "an injected fault never fired";
    }

    // The caller owns the returned reference and has to Release it, or the live-object check in
    // TearDown fails.
    INetSharingManager* NewManager() {
        void* object = nullptr;
        EXPECT_EQ(sim_.CoCreateInstance(CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                        IID_INetSharingManager, &object),
                  S_OK);
        return static_cast<INetSharingManager*>(object);
    }

    // The object from get__NewEnum is asked for the typed interface, which adds a reference of its
    // own. The intermediate object and the collection can therefore be released here, and the
    // caller owns just the enumerator.
    IEnumNetSharingEveryConnection* NewEnumerator(INetSharingManager* manager) {
        INetSharingEveryConnectionCollection* collection = nullptr;
        EXPECT_EQ(manager->get_EnumEveryConnection(&collection), S_OK);
        IUnknown* object = nullptr;
        EXPECT_EQ(collection->get__NewEnum(&object), S_OK);
        void* enumerator = nullptr;
        EXPECT_EQ(object->QueryInterface(IID_IEnumNetSharingEveryConnection, &enumerator), S_OK);
        object->Release();
        collection->Release();
        return static_cast<IEnumNetSharingEveryConnection*>(enumerator);
    }

    // Names of the connections the enumerator yields from where it stands, one Next at a time.
    std::vector<std::u16string> DrainNames(IEnumNetSharingEveryConnection* enumerator) {
        std::vector<std::u16string> names;
        VARIANT item;
        VariantInit(&item);
        HRESULT hr;
        // A null fetched pointer is passed because one item is requested and S_OK alone says that
        // it came.
        while ((hr = enumerator->Next(1, &item, nullptr)) == S_OK) {
            EXPECT_EQ(item.vt, VT_UNKNOWN);
            void* connection = nullptr;
            // QueryInterface adds a reference beside the one the VARIANT holds, so each round
            // needs both the Release and the VariantClear below.
            EXPECT_EQ(item.punkVal->QueryInterface(IID_INetConnection, &connection), S_OK);
            NETCON_PROPERTIES* properties = nullptr;
            EXPECT_EQ(static_cast<INetConnection*>(connection)->GetProperties(&properties), S_OK);
            // The name is copied into a string before the block is freed, and a null name becomes
            // a visible marker, since building a string from a null pointer is undefined.
            names.push_back(properties->pszwName != nullptr ? properties->pszwName : u"<null>");
            free_(properties);
            static_cast<INetConnection*>(connection)->Release();
            VariantClear(&item);
        }
        // The loop ends on anything but S_OK; this check tells the normal end of the list from a
        // failed call.
        EXPECT_EQ(hr, S_FALSE);
        return names;
    }

    // The property-block free function, through a loaded binding.
    void free_(NETCON_PROPERTIES* properties) {
        HMODULE module = sim_.LoadLibraryW(u"netshell.dll");
        ASSERT_NE(module, nullptr);
        PFN_NcFreeNetconProperties freeFn = sim_.GetNcFreeNetconProperties(module);
        ASSERT_NE(freeFn, nullptr);
        // The block is freed before the library is unloaded, as calling the function afterwards
        // counts as a misuse.
        freeFn(properties);
        sim_.FreeLibrary(module);
    }

    SimSharing sim_;
    // Compared in TearDown; a test that provokes misuses on purpose sets it to their number.
    int expectedMisuses_ = 0;
};

TEST_F(SimSharingTest, EnumeratesOneAtATimeAndRestartsAfterReset) {
    sim_.AddConnection(Lan(1, u"Ethernet"));
    SimConnection unnamed = Lan(2, u"");
    // Resetting the optional makes the name absent rather than empty, which reaches the properties
    // as a null pointer.
    unnamed.name.reset();
    sim_.AddConnection(unnamed);
    INetSharingManager* manager = NewManager();
    IEnumNetSharingEveryConnection* enumerator = NewEnumerator(manager);

    EXPECT_EQ(DrainNames(enumerator), (std::vector<std::u16string>{u"Ethernet", u"<null>"}));
    EXPECT_EQ(DrainNames(enumerator), std::vector<std::u16string>{});  // stays at the end
    EXPECT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(DrainNames(enumerator).size(), 2u);

    // Asking for more than remain: S_FALSE with the count of those that came.
    enumerator->Reset();
    VARIANT items[3];
    // Starts at a value Next cannot report for three items, so a count left unwritten would show.
    ULONG fetched = 99;
    EXPECT_EQ(enumerator->Next(3, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    // Only the two filled items are cleared. The third was not initialised here, so its type tag
    // has no defined value to clear by.
    VariantClear(&items[0]);
    VariantClear(&items[1]);
    EXPECT_EQ(sim_.LiveObjects(), 2);  // the manager and the enumerator only
    enumerator->Release();
    manager->Release();
}

TEST_F(SimSharingTest, ResetHookChangesWhatTheRestartedEnumerationSees) {
    sim_.AddConnection(Lan(1, u"A"));
    sim_.AddConnection(Lan(2, u"B"));
    INetSharingManager* manager = NewManager();
    IEnumNetSharingEveryConnection* enumerator = NewEnumerator(manager);
    EXPECT_EQ(DrainNames(enumerator).size(), 2u);

    // The hook edits the connection list as part of the restart: A and B lose A and gain C and D,
    // so the next drain gives B, C, D.
    sim_.OnNextReset([](SimSharing& sim) {
        sim.RemoveConnection(TestGuid(1));
        sim.AddConnection(Lan(3, u"C"));
        sim.AddConnection(Lan(4, u"D"));
    });
    enumerator->Reset();
    EXPECT_EQ(DrainNames(enumerator), (std::vector<std::u16string>{u"B", u"C", u"D"}));
    enumerator->Reset();  // the hook ran once only
    EXPECT_EQ(DrainNames(enumerator).size(), 3u);
    enumerator->Release();
    manager->Release();
}

TEST_F(SimSharingTest, SystemKeepsOnePublicAndOnePrivate) {
    for (std::uint8_t n = 1; n <= 3; ++n) {
        sim_.AddConnection(Lan(n, u"L"));
    }
    // Each role has one holder. Public goes to 1 and then moves to 3, while 2 keeps private
    // because the two roles are tracked apart.
    EXPECT_TRUE(sim_.ShareConnection(TestGuid(1), ICSSHARINGTYPE_PUBLIC));
    EXPECT_TRUE(sim_.ShareConnection(TestGuid(2), ICSSHARINGTYPE_PRIVATE));
    EXPECT_TRUE(sim_.ShareConnection(TestGuid(3), ICSSHARINGTYPE_PUBLIC));  // switches 1 off
    SimSharingState state = sim_.SharingState();
    EXPECT_EQ(state.publicConnection, TestGuid(3));
    EXPECT_EQ(state.privateConnection, TestGuid(2));

    // The same rule through a sharing configuration; a public connection made private stops
    // being public.
    INetSharingManager* manager = NewManager();
    IEnumNetSharingEveryConnection* enumerator = NewEnumerator(manager);
    VARIANT item;
    VariantInit(&item);
    ASSERT_EQ(enumerator->Next(1, &item, nullptr), S_OK);  // connection 1
    INetSharingConfiguration* configuration = nullptr;
    // The cast takes no reference of its own, so the connection pointer is good only while item
    // holds the object; item is therefore cleared at the end of the test.
    ASSERT_EQ(manager->get_INetSharingConfigurationForINetConnection(
                  static_cast<INetConnection*>(item.punkVal), &configuration),
              S_OK);
    // Preset to the opposite of the expected value, so a call that succeeds without writing its
    // result is caught. The type below is preset in the same way.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(configuration->get_SharingEnabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    // Private moves from 2 to 1, and public stays with 3.
    EXPECT_EQ(configuration->EnableSharing(ICSSHARINGTYPE_PRIVATE), S_OK);
    state = sim_.SharingState();
    EXPECT_EQ(state.privateConnection, TestGuid(1));
    EXPECT_EQ(state.publicConnection, TestGuid(3));
    SHARINGCONNECTIONTYPE type = ICSSHARINGTYPE_PUBLIC;
    EXPECT_EQ(configuration->get_SharingConnectionType(&type), S_OK);
    EXPECT_EQ(type, ICSSHARINGTYPE_PRIVATE);
    EXPECT_EQ(configuration->EnableSharing(static_cast<SHARINGCONNECTIONTYPE>(7)), E_INVALIDARG);
    EXPECT_EQ(configuration->DisableSharing(), S_OK);
    EXPECT_FALSE(sim_.SharingState().privateConnection.has_value());

    // A connection removed from the system: its objects fail, its sharing is gone.
    EXPECT_TRUE(sim_.RemoveConnection(TestGuid(1)));
    // Failure HRESULTs are negative, so this accepts any error code without tying the test to one.
    EXPECT_LT(configuration->get_SharingEnabled(&enabled), 0);
    NETCON_PROPERTIES* properties = nullptr;
    EXPECT_LT(static_cast<INetConnection*>(item.punkVal)->GetProperties(&properties), 0);
    EXPECT_EQ(properties, nullptr);
    EXPECT_EQ(sim_.Connections().size(), 2u);

    configuration->Release();
    VariantClear(&item);
    enumerator->Release();
    manager->Release();
}

TEST_F(SimSharingTest, InjectedFaultFiresOnTheNthCallOnly) {
    INetSharingManager* manager = NewManager();
    // The count starts with the first call after arming: call 1 succeeds, call 2 returns the
    // error, call 3 succeeds again. The failed call is still included in CallCount, which ends at
    // 3.
    sim_.FailCall(SharingCall::get_SharingInstalled, 2, kAccessDenied);
    VARIANT_BOOL installed = VARIANT_FALSE;
    EXPECT_EQ(manager->get_SharingInstalled(&installed), S_OK);
    EXPECT_EQ(installed, VARIANT_TRUE);
    EXPECT_EQ(sim_.FaultsFired(SharingCall::get_SharingInstalled), 0);
    EXPECT_EQ(manager->get_SharingInstalled(&installed), kAccessDenied);
    EXPECT_EQ(manager->get_SharingInstalled(&installed), S_OK);
    EXPECT_EQ(sim_.FaultsFired(SharingCall::get_SharingInstalled), 1);
    EXPECT_EQ(sim_.FaultsFired(), 1);
    EXPECT_EQ(sim_.CallCount(SharingCall::get_SharingInstalled), 3);

    sim_.SetSharingInstalled(false);
    EXPECT_EQ(manager->get_SharingInstalled(&installed), S_OK);
    EXPECT_EQ(installed, VARIANT_FALSE);
    manager->Release();
}

TEST_F(SimSharingTest, BindingFailsWithTheGivenLastError) {
    sim_.FailBinding(SharingCall::LoadLibraryW, 1, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(sim_.LoadLibraryW(u"netshell.dll"), nullptr);
    EXPECT_EQ(sim_.LastError(), ERROR_MOD_NOT_FOUND);
    // No fault is armed any more; this load fails because of the library name, with the same error
    // code as the injected one.
    EXPECT_EQ(sim_.LoadLibraryW(u"other.dll"), nullptr);
    EXPECT_EQ(sim_.LastError(), ERROR_MOD_NOT_FOUND);

    // The same library in another letter case loads, so the name is matched without regard to
    // case.
    HMODULE module = sim_.LoadLibraryW(u"NetShell.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(sim_.LoadedModules(), 1);
    sim_.FailBinding(SharingCall::GetNcFreeNetconProperties, 1, ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(sim_.GetNcFreeNetconProperties(module), nullptr);
    EXPECT_EQ(sim_.LastError(), ERROR_PROC_NOT_FOUND);
    // The failed function lookup did not unload the module, so it still has to be freed.
    EXPECT_TRUE(sim_.FreeLibrary(module));
    EXPECT_EQ(sim_.LoadedModules(), 0);
}

TEST_F(SimSharingTest, ApartmentCountsNestedInitialisation) {
    // SetUp opened one apartment on this thread.
    EXPECT_EQ(sim_.CoInitialize(), S_FALSE);
    EXPECT_EQ(sim_.ApartmentDepth(), 2);
    sim_.CoUninitialize();
    sim_.FailCall(SharingCall::CoInitialize, 1, S_FALSE);  // an injected S_FALSE counts too
    EXPECT_EQ(sim_.CoInitialize(), S_FALSE);
    EXPECT_EQ(sim_.ApartmentDepth(), 2);
    sim_.CoUninitialize();
    sim_.FailCall(SharingCall::CoInitialize, 1, RPC_E_CHANGED_MODE);  // a failure does not
    // The depth stays at 1, so no CoUninitialize follows; the one in TearDown closes what SetUp
    // opened.
    EXPECT_EQ(sim_.CoInitialize(), RPC_E_CHANGED_MODE);
    EXPECT_EQ(sim_.ApartmentDepth(), 1);
}

TEST_F(SimSharingTest, CreateInstanceChecksItsArguments) {
    void* object = nullptr;
    const qm::Guid otherClass = TestGuid(9);
    EXPECT_EQ(
        sim_.CoCreateInstance(otherClass, nullptr, CLSCTX_ALL, IID_INetSharingManager, &object),
        REGDB_E_CLASSNOTREG);
    // The class is right this time, but the manager does not offer the requested interface.
    EXPECT_EQ(sim_.CoCreateInstance(CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                    IID_INetConnection, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    sim_.CoUninitialize();
    EXPECT_LT(sim_.CoCreateInstance(CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                    IID_INetSharingManager, &object),
              0);  // no apartment on this thread
    // Reopens the apartment for TearDown to close.
    EXPECT_EQ(sim_.CoInitialize(), S_OK);
}

TEST_F(SimSharingTest, MisusesAreCounted) {
    sim_.AddConnection(Lan(1, u"A"));
    INetSharingManager* manager = NewManager();
    IEnumNetSharingEveryConnection* enumerator = NewEnumerator(manager);
    VARIANT item;
    VariantInit(&item);
    ASSERT_EQ(enumerator->Next(1, &item, nullptr), S_OK);
    NETCON_PROPERTIES* properties = nullptr;
    ASSERT_EQ(static_cast<INetConnection*>(item.punkVal)->GetProperties(&properties), S_OK);
    // GetProperties hands out a block that counts as outstanding until the free function gets it.
    EXPECT_EQ(sim_.OutstandingPropertyBlocks(), 1);

    HMODULE module = sim_.LoadLibraryW(u"netshell.dll");
    PFN_NcFreeNetconProperties freeFn = sim_.GetNcFreeNetconProperties(module);
    sim_.FreeLibrary(module);
    // The block is still released, so the outstanding count drops to 0, but the late call itself
    // is recorded as misuse 1.
    freeFn(properties);  // after the library went away
    EXPECT_EQ(sim_.OutstandingPropertyBlocks(), 0);
    EXPECT_EQ(sim_.Misuses(), 1);
    EXPECT_FALSE(sim_.FreeLibrary(module));  // not loaded any more
    EXPECT_EQ(sim_.Misuses(), 2);
    freeFn(properties);  // twice: counted, the memory is left alone
    EXPECT_EQ(sim_.Misuses(), 3);
    sim_.CoUninitialize();
    // The first call closes the apartment from SetUp, taking the depth from 1 to 0; this one has
    // nothing to close and becomes misuse 4.
    sim_.CoUninitialize();  // one more than was opened
    EXPECT_EQ(sim_.Misuses(), 4);
    // Opened again so that TearDown does not add a fifth misuse.
    EXPECT_EQ(sim_.CoInitialize(), S_OK);

    VariantClear(&item);
    enumerator->Release();
    manager->Release();
    // One late free, one repeated unload, one double free and one surplus CoUninitialize.
    expectedMisuses_ = 4;
}

}  // namespace
