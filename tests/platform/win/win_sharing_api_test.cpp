#include "platform/win/sharing/win_sharing_api.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "wine_detection.h"

extern "C" {
extern void* g_lastFreedProperties;
extern int g_freeCalls;
}

namespace {

TEST(WinSharingApiTest, TheLibraryBindingReportsWhatIsMissing) {
    WinSharingApi api;
    if (RunningUnderWine()) {
        // wine has no network-connections library.
        SetLastError(0);
        EXPECT_EQ(api.LoadLibraryW(u"netshell.dll"), nullptr);
        EXPECT_EQ(api.LastError(), ERROR_MOD_NOT_FOUND);
    }
    // A library without the function.
    netcon::HMODULE kernel = api.LoadLibraryW(u"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    SetLastError(0);
    EXPECT_EQ(api.GetNcFreeNetconProperties(kernel), nullptr);
    EXPECT_EQ(api.LastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(api.FreeLibrary(kernel));
}

TEST(WinSharingApiTest, TheFreeFunctionCallsTheLibrarysOwnUntilTheLibraryIsFreed) {
    // The test program exports a stand-in NcFreeNetconProperties (test_exports.cpp).
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    WinSharingApi api;
    netcon::HMODULE self = api.LoadLibraryW(reinterpret_cast<const char16_t*>(path));
    ASSERT_NE(self, nullptr);
    netcon::PFN_NcFreeNetconProperties freeProperties = api.GetNcFreeNetconProperties(self);
    // netshell.dll exports the function undecorated on every architecture; so must the stand-in.
    ASSERT_NE(freeProperties, nullptr) << "no undecorated NcFreeNetconProperties export";

    netcon::NETCON_PROPERTIES block{};
    g_freeCalls = 0;
    freeProperties(&block);
    EXPECT_EQ(g_freeCalls, 1);
    EXPECT_EQ(g_lastFreedProperties, &block);
    freeProperties(nullptr);  // nothing to free
    EXPECT_EQ(g_freeCalls, 1);

    EXPECT_TRUE(api.FreeLibrary(self));
    freeProperties(&block);  // the binding is gone: nothing is called any more
    EXPECT_EQ(g_freeCalls, 1);
}

TEST(WinSharingApiTest, TheApartmentCallsGiveTheirRealResults) {
    WinSharingApi api;
    // On a thread of its own, so that the test runner's thread state does not matter.
    HRESULT first = E_FAIL;
    HRESULT second = E_FAIL;
    std::thread worker([&] {
        first = api.CoInitialize();
        second = api.CoInitialize();
        api.CoUninitialize();
        api.CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(first, S_OK);
    EXPECT_EQ(second, S_FALSE);
}

TEST(WinSharingApiTest, CreatingTheSharingManager) {
    WinSharingApi api;
    ASSERT_EQ(api.CoInitialize(), S_OK);
    void* object = reinterpret_cast<void*>(1);

    // No aggregation.
    struct Outer final : netcon::IUnknown {
        HRESULT QueryInterface(const qm::Guid&, void**) override { return E_NOINTERFACE; }
        netcon::ULONG AddRef() override { return 1; }
        netcon::ULONG Release() override { return 1; }
    } outer;
    EXPECT_EQ(api.CoCreateInstance(netcon::CLSID_NetSharingManager, &outer, CLSCTX_ALL,
                                   netcon::IID_INetSharingManager, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    if (RunningUnderWine()) {
        // wine does not register the sharing manager.
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(api.CoCreateInstance(netcon::CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                       netcon::IID_INetSharingManager, &object),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(object, nullptr);
    }
    api.CoUninitialize();
}

}  // namespace
