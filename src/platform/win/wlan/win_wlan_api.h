// WlanApi on the real WLAN service (wlanapi.dll). Every function is looked up at run time;
// one that the system lacks answers ERROR_CALL_NOT_IMPLEMENTED, as Windows does for a
// hosted-network call on a build without the feature.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/wlan/hosted_network_decls.h"
#include "platform/wlan_api.h"

namespace winwlan {

// What the service's callback needs to reach the seam's callback: it stays alive until the
// handle it was registered for is closed (closing waits for a callback in progress).
struct Registration {
    wlan::WLAN_NOTIFICATION_CALLBACK callback = nullptr;
    void* context = nullptr;
};

// The callback handed to WlanRegisterNotification: passes the notification on to the seam's
// callback of `context` (a Registration) on the service's thread.
void WINAPI DeliverNotification(PWLAN_NOTIFICATION_DATA data, PVOID context);

}  // namespace winwlan

class WinWlanApi final : public WlanApi {
public:
    // Binds to `dllName` in the system directory (tests name another DLL to see the
    // behaviour of a system that lacks the functions).
    explicit WinWlanApi(const wchar_t* dllName = L"wlanapi.dll");
    // Closes the handles still open and releases the DLL.
    ~WinWlanApi() override;
    WinWlanApi(const WinWlanApi&) = delete;
    WinWlanApi& operator=(const WinWlanApi&) = delete;

    Win32Error OpenHandle(std::uint32_t clientVersion, std::uint32_t* negotiatedVersion,
                          wlan::HANDLE* clientHandle) override;
    Win32Error CloseHandle(wlan::HANDLE clientHandle) override;
    Win32Error RegisterNotification(wlan::HANDLE clientHandle, std::uint32_t source,
                                    bool ignoreDuplicate, wlan::WLAN_NOTIFICATION_CALLBACK callback,
                                    void* context) override;

    Win32Error HostedNetworkInitSettings(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkQueryProperty(wlan::HANDLE clientHandle,
                                          wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                          std::uint32_t* dataSize, void** data,
                                          wlan::WLAN_OPCODE_VALUE_TYPE* valueType) override;
    Win32Error HostedNetworkSetProperty(wlan::HANDLE clientHandle,
                                        wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                        std::uint32_t dataSize, const void* data) override;
    Win32Error HostedNetworkQueryStatus(wlan::HANDLE clientHandle,
                                        wlan::WLAN_HOSTED_NETWORK_STATUS** status) override;
    Win32Error HostedNetworkStartUsing(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkStopUsing(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkForceStart(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkForceStop(wlan::HANDLE clientHandle) override;
    Win32Error HostedNetworkQuerySecondaryKey(wlan::HANDLE clientHandle, std::uint32_t* keyLength,
                                              std::uint8_t** keyData, bool* isPassPhrase,
                                              bool* persistent) override;
    Win32Error HostedNetworkSetSecondaryKey(wlan::HANDLE clientHandle, std::uint32_t keyLength,
                                            const std::uint8_t* keyData, bool isPassPhrase,
                                            bool persistent) override;

    void* AllocateMemory(std::uint32_t size) override;
    void FreeMemory(void* memory) override;
    Win32Error LastError() override;

private:
    struct Functions {
        winwlan::PFN_WlanOpenHandle openHandle = nullptr;
        winwlan::PFN_WlanCloseHandle closeHandle = nullptr;
        winwlan::PFN_WlanRegisterNotification registerNotification = nullptr;
        winwlan::PFN_WlanAllocateMemory allocateMemory = nullptr;
        winwlan::PFN_WlanFreeMemory freeMemory = nullptr;
        winwlan::PFN_WlanHostedNetworkInitSettings initSettings = nullptr;
        winwlan::PFN_WlanHostedNetworkQueryProperty queryProperty = nullptr;
        winwlan::PFN_WlanHostedNetworkSetProperty setProperty = nullptr;
        winwlan::PFN_WlanHostedNetworkQueryStatus queryStatus = nullptr;
        winwlan::PFN_WlanHostedNetworkControl startUsing = nullptr;
        winwlan::PFN_WlanHostedNetworkControl stopUsing = nullptr;
        winwlan::PFN_WlanHostedNetworkControl forceStart = nullptr;
        winwlan::PFN_WlanHostedNetworkControl forceStop = nullptr;
        winwlan::PFN_WlanHostedNetworkQuerySecondaryKey querySecondaryKey = nullptr;
        winwlan::PFN_WlanHostedNetworkSetSecondaryKey setSecondaryKey = nullptr;
    };

    Win32Error Control(winwlan::PFN_WlanHostedNetworkControl function, wlan::HANDLE clientHandle);

    HMODULE module_ = nullptr;
    Functions fn_;
    std::mutex lock_;  // guards registrations_
    // Per open handle, every registration made for it (kept until the handle is closed).
    std::map<HANDLE, std::vector<std::unique_ptr<winwlan::Registration>>> registrations_;
};
