// The simulated service is driven from the simulated mode's own thread while the window's
// thread walks the connections: both sides must see consistent state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/sharing/sim_sharing.h"

namespace {

using namespace netcon;

// Only the last byte varies, so equal n means the same connection.
qm::Guid ThreadGuid(std::uint8_t n) {
    return {0x7E57u, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, n}};
}

// One thread adds, removes and shares connections while this thread makes 200 full passes over
// them. Calls on a connection may fail because it has just been removed, but references, property
// blocks and the one-role-per-connection rule must hold throughout.
TEST(SimSharingThreading, ControlsAndObjectsCanBeUsedFromDifferentThreads) {
    SimSharing sim;
    sim.AddConnection({ThreadGuid(1), u"Ethernet", u"NIC", NCM_LAN, NCS_CONNECTED, NCCF_NONE});
    std::atomic<bool> stop{false};
    std::atomic<int> badStates{0};

    std::thread scenario([&] {
        // Runs for at least 200 rounds, and beyond that until the walking thread is done, so the
        // two overlap even if one is much faster.
        for (int round = 0; !stop.load() || round < 200; ++round) {
            // Cycles through 2, 3, 4 and 5 and leaves connection 1 alone. Round 0 adds 2; round 4
            // comes back to 2, finds it present and removes it instead.
            const auto n = static_cast<std::uint8_t>(2 + round % 4);
            if (!sim.AddConnection(
                    {ThreadGuid(n), u"Added", std::nullopt, NCM_LAN, NCS_CONNECTED, NCCF_NONE})) {
                sim.RemoveConnection(ThreadGuid(n));
            }
            sim.ShareConnection(ThreadGuid(n),
                                round % 2 == 0 ? ICSSHARINGTYPE_PUBLIC : ICSSHARINGTYPE_PRIVATE);
            const SimSharingState state = sim.SharingState();
            // The first test is needed because two empty optionals compare equal, which would
            // count a state without any sharing as bad.
            if (state.publicConnection && state.publicConnection == state.privateConnection) {
                badStates.fetch_add(1);
            }
        }
    });

    ASSERT_EQ(sim.CoInitialize(), S_OK);
    HMODULE module = sim.LoadLibraryW(u"netshell.dll");
    // The pointer is fetched once for all passes, so the module stays loaded until the last
    // property block has been freed.
    PFN_NcFreeNetconProperties freeFn = sim.GetNcFreeNetconProperties(module);
    ASSERT_NE(freeFn, nullptr);
    int seen = 0;
    for (int pass = 0; pass < 200; ++pass) {
        void* object = nullptr;
        ASSERT_EQ(sim.CoCreateInstance(CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                       IID_INetSharingManager, &object),
                  S_OK);
        auto* manager = static_cast<INetSharingManager*>(object);
        INetSharingEveryConnectionCollection* collection = nullptr;
        ASSERT_EQ(manager->get_EnumEveryConnection(&collection), S_OK);
        IUnknown* enumObject = nullptr;
        ASSERT_EQ(collection->get__NewEnum(&enumObject), S_OK);
        void* enumerator = nullptr;
        ASSERT_EQ(enumObject->QueryInterface(IID_IEnumNetSharingEveryConnection, &enumerator),
                  S_OK);
        VARIANT item;
        VariantInit(&item);
        while (static_cast<IEnumNetSharingEveryConnection*>(enumerator)->Next(1, &item, nullptr) ==
               S_OK) {
            // Borrowed from item without a reference of its own, so it must not be used after the
            // VariantClear below.
            auto* connection = static_cast<INetConnection*>(item.punkVal);
            NETCON_PROPERTIES* properties = nullptr;
            if (SUCCEEDED(connection->GetProperties(&properties))) {  // may have gone
                EXPECT_NE(properties->pszwName, nullptr);
                ++seen;
                freeFn(properties);
            }
            INetSharingConfiguration* configuration = nullptr;
            if (SUCCEEDED(manager->get_INetSharingConfigurationForINetConnection(connection,
                                                                                 &configuration))) {
                VARIANT_BOOL enabled = VARIANT_FALSE;
                // The result is ignored because the connection can be removed between getting its
                // configuration and asking it.
                configuration->get_SharingEnabled(&enabled);
                configuration->Release();
            }
            VariantClear(&item);
        }
        static_cast<IEnumNetSharingEveryConnection*>(enumerator)->Release();
        enumObject->Release();
        collection->Release();
        manager->Release();
    }
    stop.store(true);
    // The other thread uses sim and the local counters, so it has to finish before the final
    // checks and before they are destroyed.
    scenario.join();
    sim.FreeLibrary(module);
    sim.CoUninitialize();

    // Each of the 200 passes sees connection 1 at least once; how many of the others appear
    // depends on timing.
    EXPECT_GE(seen, 200);  // connection 1 is always there
    EXPECT_EQ(badStates.load(), 0);
    EXPECT_EQ(sim.LiveObjects(), 0);
    EXPECT_EQ(sim.OutstandingPropertyBlocks(), 0);
    EXPECT_EQ(sim.Misuses(), 0);
}

}  // namespace
