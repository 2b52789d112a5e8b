/*
 * Checks the WlanApi calls in three settings: DLLs that lack the functions, wine's partial WLAN
 * service, and a direct call of the notification callback. AllCalls() supplies the hosted network
 * calls as named lambdas, so that two tests run the same list against different back ends.
 * RecordNotification() receives its destination vector through the context pointer and copies
 * records into it. The two tests that need wine's service skip on other systems, where the results
 * depend on the machine.
 */
#include "platform/win/wlan/win_wlan_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "wine_detection.h"

namespace {

using Call = std::function<Win32Error(WlanApi&, wlan::HANDLE)>;

// Every call of the seam that returns a result, with harmless arguments.
std::vector<std::pair<const char*, Call>> AllCalls() {
    // Static because the returned lambdas run after this function has ended, and a captureless
    // lambda can name a static object without capturing it.
    static wlan::WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings{};
    // sizeof(key) is 11 here: ten characters and the terminating null, which a passphrase passed
    // to the WLAN API counts in its length.
    static const std::uint8_t key[] = "passphrase";
    return {
        {"InitSettings",
         [](WlanApi& api, wlan::HANDLE h) { return api.HostedNetworkInitSettings(h); }},
        {"QueryProperty",
         [](WlanApi& api, wlan::HANDLE h) {
             std::uint32_t size = 7;
             // Starts at null because FreeMemory(data) below runs whether the query succeeded or
             // not.
             void* data = nullptr;
             wlan::WLAN_OPCODE_VALUE_TYPE type{};
             const Win32Error e = api.HostedNetworkQueryProperty(
                 h, wlan::wlan_hosted_network_opcode_enable, &size, &data, &type);
             api.FreeMemory(data);
             return e;
         }},
        {"SetProperty",
         [](WlanApi& api, wlan::HANDLE h) {
             return api.HostedNetworkSetProperty(
                 h, wlan::wlan_hosted_network_opcode_connection_settings, sizeof(settings),
                 &settings);
         }},
        {"QueryStatus",
         [](WlanApi& api, wlan::HANDLE h) {
             wlan::WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
             const Win32Error e = api.HostedNetworkQueryStatus(h, &status);
             api.FreeMemory(status);
             return e;
         }},
        {"StartUsing", [](WlanApi& api, wlan::HANDLE h) { return api.HostedNetworkStartUsing(h); }},
        {"StopUsing", [](WlanApi& api, wlan::HANDLE h) { return api.HostedNetworkStopUsing(h); }},
        {"ForceStart", [](WlanApi& api, wlan::HANDLE h) { return api.HostedNetworkForceStart(h); }},
        {"ForceStop", [](WlanApi& api, wlan::HANDLE h) { return api.HostedNetworkForceStop(h); }},
        {"QuerySecondaryKey",
         [](WlanApi& api, wlan::HANDLE h) {
             std::uint32_t length = 5;
             std::uint8_t* data = nullptr;
             bool passPhrase = false;
             bool persistent = false;
             const Win32Error e =
                 api.HostedNetworkQuerySecondaryKey(h, &length, &data, &passPhrase, &persistent);
             api.FreeMemory(data);
             return e;
         }},
        {"SetSecondaryKey",
         [](WlanApi& api, wlan::HANDLE h) {
             return api.HostedNetworkSetSecondaryKey(h, sizeof(key), key, true, true);
         }},
    };
}

// The context must point to a vector of records, and the cast cannot check that. The registrations
// that pass a null context are expected to be refused, so this never runs for them.
void RecordNotification(wlan::WLAN_NOTIFICATION_DATA* data, void* context) {
    auto* seen = static_cast<std::vector<wlan::WLAN_NOTIFICATION_DATA>*>(context);
    // A null record is stored with source 0xDEAD, which tells "called with null" from "not
    // called". The copy is shallow: pData still holds the sender's pointer.
    seen->push_back(data != nullptr ? *data
                                    : wlan::WLAN_NOTIFICATION_DATA{0xDEAD, 0, {}, 0, nullptr});
}

TEST(WinWlanApiTest, EveryCallOfASystemWithoutTheFunctionsIsNotImplemented) {
    // kernel32 exports none of them; a DLL that does not exist has none either.
    for (const wchar_t* dll : {L"kernel32.dll", L"qm-no-such-library.dll"}) {
        WinWlanApi api(dll);
        std::uint32_t version = 0;
        wlan::HANDLE handle = nullptr;
        EXPECT_EQ(api.OpenHandle(wlan::kClientVersion, &version, &handle),
                  ERROR_CALL_NOT_IMPLEMENTED);
        EXPECT_EQ(api.RegisterNotification(handle, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                           &RecordNotification, nullptr),
                  ERROR_CALL_NOT_IMPLEMENTED);
        // The handle was never filled by a successful open, so the missing function has to be
        // reported whatever handle is passed.
        for (const auto& [name, call] : AllCalls()) {
            EXPECT_EQ(call(api, handle), ERROR_CALL_NOT_IMPLEMENTED) << name;
        }
        // AllocateMemory() returns a pointer and can tell its reason only through the last error.
        // Clearing it first keeps a code left by an earlier call from passing the check.
        SetLastError(0);
        EXPECT_EQ(api.AllocateMemory(16), nullptr);
        EXPECT_EQ(api.LastError(), ERROR_CALL_NOT_IMPLEMENTED);
        EXPECT_EQ(api.CloseHandle(handle), ERROR_CALL_NOT_IMPLEMENTED);
    }
}

TEST(WinWlanApiTest, UnderWineTheClientHandleWorksAndTheHostedNetworkIsNotImplemented) {
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "wine's WLAN service has no hosted network; a real system may";
    }
    WinWlanApi api;
    std::uint32_t version = 0;
    wlan::HANDLE handle = nullptr;
    ASSERT_EQ(api.OpenHandle(wlan::kClientVersion, &version, &handle), ERROR_SUCCESS);
    EXPECT_NE(handle, nullptr);
    // The version started at 0, so a value of 1 or more shows that the call wrote it.
    EXPECT_GE(version, 1u);

    std::vector<wlan::WLAN_NOTIFICATION_DATA> seen;
    EXPECT_EQ(api.RegisterNotification(handle, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                       &RecordNotification, &seen),
              ERROR_CALL_NOT_IMPLEMENTED);
    for (const auto& [name, call] : AllCalls()) {
        EXPECT_EQ(call(api, handle), ERROR_CALL_NOT_IMPLEMENTED) << name;
    }

    void* memory = api.AllocateMemory(64);
    ASSERT_NE(memory, nullptr);
    // Index 63 is the last of the 64 bytes asked for.
    static_cast<char*>(memory)[63] = 'x';
    api.FreeMemory(memory);
    api.FreeMemory(nullptr);

    EXPECT_EQ(api.CloseHandle(handle), ERROR_SUCCESS);
    EXPECT_TRUE(seen.empty());
}

TEST(WinWlanApiTest, HandlesLeftOpenAreClosedWithTheApi) {
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "needs a WLAN service that opens handles without a radio";
    }
    // Declared outside the block so that the value outlives the api object that opened it.
    wlan::HANDLE handle = nullptr;
    {
        WinWlanApi api;
        std::uint32_t version = 0;
        ASSERT_EQ(api.OpenHandle(wlan::kClientVersion, &version, &handle), ERROR_SUCCESS);
    }
    // The handle went with the api: closing it again is refused by the service.
    WinWlanApi other;
    // A handle left open would still be known to the service and close with ERROR_SUCCESS, so this
    // code is what shows the destructor closed it.
    EXPECT_EQ(other.CloseHandle(handle), ERROR_INVALID_HANDLE);
}

TEST(WinWlanApiTest, TheServiceCallbackReachesTheSeamCallbackWithTheSameRecord) {
    std::vector<wlan::WLAN_NOTIFICATION_DATA> seen;
    winwlan::Registration registration{&RecordNotification, &seen};

    wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE change{wlan::wlan_hosted_network_idle,
                                                  wlan::wlan_hosted_network_active,
                                                  wlan::wlan_hosted_network_reason_success};
    // This is the SDK's own type, while the vector holds wlan:: records; the checks below compare
    // them field by field.
    WLAN_NOTIFICATION_DATA data{};
    data.NotificationSource = WLAN_NOTIFICATION_SOURCE_HNWK;
    data.NotificationCode = wlan::wlan_hosted_network_state_change;
    data.InterfaceGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    data.dwDataSize = sizeof(change);
    data.pData = &change;

    // Three deliveries leave two records: the full one, the null one as 0xDEAD, and nothing for
    // the null registration.
    winwlan::DeliverNotification(&data, &registration);
    winwlan::DeliverNotification(nullptr, &registration);
    winwlan::DeliverNotification(&data, nullptr);  // no registration: ignored

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].NotificationSource, WLAN_NOTIFICATION_SOURCE_HNWK);
    EXPECT_EQ(seen[0].NotificationCode, 0x1000u);
    EXPECT_EQ(seen[0].InterfaceGuid,
              (qm::Guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}}));
    // Three enum values of 4 bytes each: 12.
    EXPECT_EQ(seen[0].dwDataSize, 12u);
    // The same address, not an equal copy: the payload belongs to the sender.
    EXPECT_EQ(seen[0].pData, &change);
    EXPECT_EQ(seen[1].NotificationSource, 0xDEADu);  // null data passed on as null
}

}  // namespace
