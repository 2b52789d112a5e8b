// The hosted-network part of the WLAN API as a seam. Structures keep the exact layout of the
// Windows ones, so the Windows back end passes them through unchanged; results are Win32 error
// codes (0 = ERROR_SUCCESS) on every OS. Notifications reach the registered callback on the
// service's own thread, one at a time, in the order the service produced them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/guid.h"
#include "util/hresult.h"

// Constants that the Windows headers define as macros: ours step aside when those are present.
#ifndef WLAN_NOTIFICATION_SOURCE_NONE
#define WLAN_NOTIFICATION_SOURCE_NONE 0x00000000UL
#endif
#ifndef WLAN_NOTIFICATION_SOURCE_HNWK
#define WLAN_NOTIFICATION_SOURCE_HNWK 0x00000080UL
#endif
#ifndef WLAN_NOTIFICATION_SOURCE_ALL
#define WLAN_NOTIFICATION_SOURCE_ALL 0x0000FFFFUL
#endif
#ifndef DOT11_SSID_MAX_LENGTH
#define DOT11_SSID_MAX_LENGTH 32
#endif

namespace wlan {

using HANDLE = void*;
using DOT11_MAC_ADDRESS = std::uint8_t[6];

// The client version the program asks for when it opens its handle.
inline constexpr std::uint32_t kClientVersion = 2;

enum WLAN_HOSTED_NETWORK_STATE : std::int32_t {
    wlan_hosted_network_unavailable = 0,
    wlan_hosted_network_idle = 1,
    wlan_hosted_network_active = 2,
};

enum WLAN_HOSTED_NETWORK_OPCODE : std::int32_t {
    wlan_hosted_network_opcode_connection_settings = 0,
    wlan_hosted_network_opcode_security_settings = 1,
    wlan_hosted_network_opcode_station_profile = 2,
    wlan_hosted_network_opcode_enable = 3,
};

enum WLAN_OPCODE_VALUE_TYPE : std::int32_t {
    wlan_opcode_value_type_query_only = 0,
    wlan_opcode_value_type_set_by_group_policy = 1,
    wlan_opcode_value_type_set_by_user = 2,
    wlan_opcode_value_type_invalid = 3,
};

enum WLAN_HOSTED_NETWORK_PEER_AUTH_STATE : std::int32_t {
    wlan_hosted_network_peer_state_invalid = 0,
    wlan_hosted_network_peer_state_authenticated = 1,
};

enum WLAN_HOSTED_NETWORK_NOTIFICATION_CODE : std::int32_t {
    wlan_hosted_network_state_change = 0x00001000,
    wlan_hosted_network_peer_state_change = 0x00001001,
    wlan_hosted_network_radio_state_change = 0x00001002,
};

enum WLAN_HOSTED_NETWORK_REASON : std::int32_t {
    wlan_hosted_network_reason_success = 0,
    wlan_hosted_network_reason_unspecified = 1,
    wlan_hosted_network_reason_bad_parameters = 2,
    wlan_hosted_network_reason_service_shutting_down = 3,
    wlan_hosted_network_reason_insufficient_resources = 4,
    wlan_hosted_network_reason_elevation_required = 5,
    wlan_hosted_network_reason_read_only = 6,
    wlan_hosted_network_reason_persistence_failed = 7,
    wlan_hosted_network_reason_crypt_error = 8,
    wlan_hosted_network_reason_impersonation = 9,
    wlan_hosted_network_reason_stop_before_start = 10,
    wlan_hosted_network_reason_interface_available = 11,
    wlan_hosted_network_reason_interface_unavailable = 12,
    wlan_hosted_network_reason_miniport_stopped = 13,
    wlan_hosted_network_reason_miniport_started = 14,
    wlan_hosted_network_reason_incompatible_connection_started = 15,
    wlan_hosted_network_reason_incompatible_connection_stopped = 16,
    wlan_hosted_network_reason_user_action = 17,
    wlan_hosted_network_reason_client_abort = 18,
    wlan_hosted_network_reason_ap_start_failed = 19,
    wlan_hosted_network_reason_peer_arrived = 20,
    wlan_hosted_network_reason_peer_departed = 21,
    wlan_hosted_network_reason_peer_timeout = 22,
    wlan_hosted_network_reason_gp_denied = 23,
    wlan_hosted_network_reason_service_unavailable = 24,
    wlan_hosted_network_reason_device_change = 25,
    wlan_hosted_network_reason_properties_change = 26,
};

enum DOT11_AUTH_ALGORITHM : std::int32_t {
    DOT11_AUTH_ALGO_80211_OPEN = 1,
    DOT11_AUTH_ALGO_RSNA_PSK = 7,
};

enum DOT11_CIPHER_ALGORITHM : std::int32_t {
    DOT11_CIPHER_ALGO_NONE = 0x00,
    DOT11_CIPHER_ALGO_CCMP = 0x04,
};

enum DOT11_PHY_TYPE : std::int32_t {
    dot11_phy_type_unknown = 0,
    dot11_phy_type_erp = 6,
    dot11_phy_type_ht = 7,
};

enum DOT11_RADIO_STATE : std::int32_t {
    dot11_radio_state_unknown = 0,
    dot11_radio_state_on = 1,
    dot11_radio_state_off = 2,
};

struct DOT11_SSID {
    std::uint32_t uSSIDLength;  // only the first uSSIDLength bytes of ucSSID count
    std::uint8_t ucSSID[DOT11_SSID_MAX_LENGTH];
};

struct WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS {
    DOT11_SSID hostedNetworkSSID;
    std::uint32_t dwMaxNumberOfPeers;
};

struct WLAN_HOSTED_NETWORK_SECURITY_SETTINGS {
    DOT11_AUTH_ALGORITHM dot11AuthAlgo;
    DOT11_CIPHER_ALGORITHM dot11CipherAlgo;
};

struct WLAN_HOSTED_NETWORK_PEER_STATE {
    DOT11_MAC_ADDRESS PeerMacAddress;
    WLAN_HOSTED_NETWORK_PEER_AUTH_STATE PeerAuthState;
};

struct WLAN_HOSTED_NETWORK_RADIO_STATE {
    DOT11_RADIO_STATE dot11SoftwareRadioState;
    DOT11_RADIO_STATE dot11HardwareRadioState;
};

struct WLAN_HOSTED_NETWORK_STATE_CHANGE {
    WLAN_HOSTED_NETWORK_STATE OldState;
    WLAN_HOSTED_NETWORK_STATE NewState;
    WLAN_HOSTED_NETWORK_REASON StateChangeReason;
};

struct WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE {
    WLAN_HOSTED_NETWORK_PEER_STATE OldState;
    WLAN_HOSTED_NETWORK_PEER_STATE NewState;
    WLAN_HOSTED_NETWORK_REASON PeerStateChangeReason;
};

// Variable length: dwNumberOfPeers entries of PeerList follow (at least one slot is always
// there). IPDeviceID is valid unless the state is unavailable; the peers only while active.
struct WLAN_HOSTED_NETWORK_STATUS {
    WLAN_HOSTED_NETWORK_STATE HostedNetworkState;
    qm::Guid IPDeviceID;
    DOT11_MAC_ADDRESS wlanHostedNetworkBSSID;
    DOT11_PHY_TYPE dot11PhyType;
    std::uint32_t ulChannelFrequency;
    std::uint32_t dwNumberOfPeers;
    WLAN_HOSTED_NETWORK_PEER_STATE PeerList[1];
};

// Bytes a status with `peers` entries occupies.
constexpr std::size_t HostedNetworkStatusSize(std::uint32_t peers) {
    return offsetof(WLAN_HOSTED_NETWORK_STATUS, PeerList) +
           sizeof(WLAN_HOSTED_NETWORK_PEER_STATE) * (peers == 0 ? 1 : peers);
}

struct WLAN_NOTIFICATION_DATA {
    std::uint32_t NotificationSource;
    std::uint32_t NotificationCode;
    qm::Guid InterfaceGuid;
    std::uint32_t dwDataSize;
    void* pData;
};

using WLAN_NOTIFICATION_CALLBACK = void (*)(WLAN_NOTIFICATION_DATA* data, void* context);

static_assert(sizeof(DOT11_SSID) == 36);
static_assert(sizeof(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS) == 40);
static_assert(sizeof(WLAN_HOSTED_NETWORK_SECURITY_SETTINGS) == 8);
static_assert(sizeof(WLAN_HOSTED_NETWORK_PEER_STATE) == 12);
static_assert(offsetof(WLAN_HOSTED_NETWORK_PEER_STATE, PeerAuthState) == 8);
static_assert(sizeof(WLAN_HOSTED_NETWORK_RADIO_STATE) == 8);
static_assert(sizeof(WLAN_HOSTED_NETWORK_STATE_CHANGE) == 12);
static_assert(sizeof(WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE) == 28);
static_assert(offsetof(WLAN_HOSTED_NETWORK_STATUS, IPDeviceID) == 4);
static_assert(offsetof(WLAN_HOSTED_NETWORK_STATUS, dot11PhyType) == 28);
static_assert(offsetof(WLAN_HOSTED_NETWORK_STATUS, PeerList) == 40);
static_assert(sizeof(WLAN_HOSTED_NETWORK_STATUS) == 52);
static_assert(offsetof(WLAN_NOTIFICATION_DATA, dwDataSize) == 24);
static_assert(offsetof(WLAN_NOTIFICATION_DATA, pData) == (sizeof(void*) == 8 ? 32 : 28));

}  // namespace wlan

// The WLAN client API, hosted-network subset. Every function with a result returns a Win32
// error code. No failure reason is ever asked for (the Windows functions' pFailReason is null).
class WlanApi {
public:
    virtual ~WlanApi() = default;

    // WlanOpenHandle: a new client handle and the negotiated version.
    virtual Win32Error OpenHandle(std::uint32_t clientVersion, std::uint32_t* negotiatedVersion,
                                  wlan::HANDLE* clientHandle) = 0;
    // WlanCloseHandle: ends the handle's notification registration (waiting for a callback in
    // progress for it; never call it from that callback) and undoes the handle's StartUsing.
    virtual Win32Error CloseHandle(wlan::HANDLE clientHandle) = 0;
    // WlanRegisterNotification: `source` WLAN_NOTIFICATION_SOURCE_NONE unregisters.
    virtual Win32Error RegisterNotification(wlan::HANDLE clientHandle, std::uint32_t source,
                                            bool ignoreDuplicate,
                                            wlan::WLAN_NOTIFICATION_CALLBACK callback,
                                            void* context) = 0;

    virtual Win32Error HostedNetworkInitSettings(wlan::HANDLE clientHandle) = 0;
    // *data is a buffer of *dataSize bytes from the service, released with FreeMemory.
    virtual Win32Error HostedNetworkQueryProperty(wlan::HANDLE clientHandle,
                                                  wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                  std::uint32_t* dataSize, void** data,
                                                  wlan::WLAN_OPCODE_VALUE_TYPE* valueType) = 0;
    virtual Win32Error HostedNetworkSetProperty(wlan::HANDLE clientHandle,
                                                wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                std::uint32_t dataSize, const void* data) = 0;
    // *status is released with FreeMemory.
    virtual Win32Error HostedNetworkQueryStatus(wlan::HANDLE clientHandle,
                                                wlan::WLAN_HOSTED_NETWORK_STATUS** status) = 0;

    virtual Win32Error HostedNetworkStartUsing(wlan::HANDLE clientHandle) = 0;
    virtual Win32Error HostedNetworkStopUsing(wlan::HANDLE clientHandle) = 0;
    virtual Win32Error HostedNetworkForceStart(wlan::HANDLE clientHandle) = 0;
    virtual Win32Error HostedNetworkForceStop(wlan::HANDLE clientHandle) = 0;

    // A passphrase's length counts its terminating NUL. With no key: length 0, *keyData null.
    // *keyData is released with FreeMemory.
    virtual Win32Error HostedNetworkQuerySecondaryKey(wlan::HANDLE clientHandle,
                                                      std::uint32_t* keyLength,
                                                      std::uint8_t** keyData, bool* isPassPhrase,
                                                      bool* persistent) = 0;
    // Length 0 with no data deletes the key.
    virtual Win32Error HostedNetworkSetSecondaryKey(wlan::HANDLE clientHandle,
                                                    std::uint32_t keyLength,
                                                    const std::uint8_t* keyData, bool isPassPhrase,
                                                    bool persistent) = 0;

    // WlanAllocateMemory: null on failure, with the reason in LastError().
    virtual void* AllocateMemory(std::uint32_t size) = 0;
    // WlanFreeMemory; null is ignored.
    virtual void FreeMemory(void* memory) = 0;
    // GetLastError after a failed AllocateMemory on the calling thread.
    virtual Win32Error LastError() = 0;
};
