// The managers on the Windows back end where the system lacks the services: they must fail
// the way the window expects (an error result, nothing left open), not crash or hang.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ics/sharing_manager.h"
#include "platform/win/code_page/win_code_page.h"
#include "platform/win/sharing/win_sharing_api.h"
#include "platform/win/wlan/win_wlan_api.h"
#include "util/hresult.h"
#include "wine_detection.h"
#include "wlan/wifi_manager.h"

namespace {

constexpr HRESULT kNotImplemented = QM_HR(0x80070078);  // ERROR_CALL_NOT_IMPLEMENTED
constexpr HRESULT kModuleNotFound = QM_HR(0x8007007E);  // ERROR_MOD_NOT_FOUND

// Runs `body` on a thread of its own, so that its COM apartment starts and ends there.
template <typename Body>
void OnFreshThread(Body body) {
    std::thread worker(body);
    worker.join();
}

TEST(WinManagersTest, TheHostedNetworkManagerFailsWhereTheFunctionsAreMissing) {
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "needs a system without the hosted network";
    }
    WinCodePage codePage;
    for (const wchar_t* dll : {L"wlanapi.dll", L"kernel32.dll"}) {
        WinWlanApi api(dll);
        CWifiManager manager(api, codePage);
        // wine: the handle opens, the hosted-network registration is not implemented; without
        // the functions at all, already the handle cannot be opened.
        EXPECT_EQ(manager.Initialize(), kNotImplemented) << dll;
        EXPECT_EQ(manager.Initialize(), kNotImplemented) << dll << " (tried again)";
        bool started = true;
        EXPECT_EQ(manager.IsStarted(&started), QM_E_INVALID_STATE);
        EXPECT_TRUE(started);  // left alone
        EXPECT_EQ(manager.StartUsing(), QM_E_INVALID_STATE);
        std::u16string key = u"unchanged";
        EXPECT_EQ(manager.GetKey(&key), kNotImplemented);
        EXPECT_EQ(key, u"unchanged");
    }
}

// The sharing service as the system has it, except that the network-connections library is
// this test program (which exports a stand-in NcFreeNetconProperties).
class SharingWithStandInLibrary final : public SharingApi {
public:
    netcon::HMODULE LoadLibraryW(const char16_t* fileName) override {
        if (std::u16string_view(fileName) != u"netshell.dll") {
            return real_.LoadLibraryW(fileName);
        }
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        ++loads;
        return real_.LoadLibraryW(reinterpret_cast<const char16_t*>(path));
    }
    netcon::PFN_NcFreeNetconProperties GetNcFreeNetconProperties(netcon::HMODULE m) override {
        return real_.GetNcFreeNetconProperties(m);
    }
    bool FreeLibrary(netcon::HMODULE module) override {
        ++frees;
        return real_.FreeLibrary(module);
    }
    Win32Error LastError() override { return real_.LastError(); }
    HRESULT CoInitialize() override { return real_.CoInitialize(); }
    void CoUninitialize() override { real_.CoUninitialize(); }
    HRESULT CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer, std::uint32_t context,
                             const qm::Guid& iid, void** object) override {
        return real_.CoCreateInstance(clsid, outer, context, iid, object);
    }

    int loads = 0;
    int frees = 0;

private:
    WinSharingApi real_;
};

TEST(WinManagersTest, TheSharingManagerFailsWithoutTheLibraryOrTheSharingObjects) {
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "needs a system without the sharing manager";
    }
    OnFreshThread([] {
        // No netshell.dll: the load's error, and COM is not touched.
        WinSharingApi api;
        CSharingManager* manager = reinterpret_cast<CSharingManager*>(1);
        EXPECT_EQ(CSharingManager::Create(api, &manager), kModuleNotFound);
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(api.CoInitialize(), S_OK);  // the apartment was not left open
        api.CoUninitialize();
    });
    OnFreshThread([] {
        // The library is there, the sharing manager's class is not registered.
        SharingWithStandInLibrary api;
        CSharingManager* manager = reinterpret_cast<CSharingManager*>(1);
        EXPECT_EQ(CSharingManager::Create(api, &manager), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(api.loads, 1);
        EXPECT_EQ(api.frees, 1);              // the library was let go again
        EXPECT_EQ(api.CoInitialize(), S_OK);  // and the apartment closed
        api.CoUninitialize();
    });
}

}  // namespace
