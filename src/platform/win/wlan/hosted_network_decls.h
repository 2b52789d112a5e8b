// The hosted-network part of the WLAN API (wlanapi.dll, Windows 7 and later), which the
// mingw-w64 headers lack: its structures with the Windows field types and the signatures of its
// functions. The functions are looked up at run time (some Windows builds and wine lack them).
// The enumerations are the seam's (platform/wlan_api.h), which carry the documented values; the
// structures here must keep the documented layout, and the same layout as the seam's, so that
// the back end passes the service's buffers on unchanged.
#pragma once

#include <windows.h>
#include <wlanapi.h>

#include <cstddef>

#include "platform/wlan_api.h"

namespace winwlan {

using WLAN_HOSTED_NETWORK_STATE = wlan::WLAN_HOSTED_NETWORK_STATE;
using WLAN_HOSTED_NETWORK_OPCODE = wlan::WLAN_HOSTED_NETWORK_OPCODE;
using WLAN_OPCODE_VALUE_TYPE = wlan::WLAN_OPCODE_VALUE_TYPE;
using WLAN_HOSTED_NETWORK_REASON = wlan::WLAN_HOSTED_NETWORK_REASON;
using WLAN_HOSTED_NETWORK_PEER_AUTH_STATE = wlan::WLAN_HOSTED_NETWORK_PEER_AUTH_STATE;

struct WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS {
    DOT11_SSID hostedNetworkSSID;
    DWORD dwMaxNumberOfPeers;
};

struct WLAN_HOSTED_NETWORK_SECURITY_SETTINGS {
    DOT11_AUTH_ALGORITHM dot11AuthAlgo;
    DOT11_CIPHER_ALGORITHM dot11CipherAlgo;
};

struct WLAN_HOSTED_NETWORK_PEER_STATE {
    DOT11_MAC_ADDRESS PeerMacAddress;
    WLAN_HOSTED_NETWORK_PEER_AUTH_STATE PeerAuthState;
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

struct WLAN_HOSTED_NETWORK_RADIO_STATE {
    DOT11_RADIO_STATE dot11SoftwareRadioState;
    DOT11_RADIO_STATE dot11HardwareRadioState;
};

struct WLAN_HOSTED_NETWORK_STATUS {
    WLAN_HOSTED_NETWORK_STATE HostedNetworkState;
    GUID IPDeviceID;
    DOT11_MAC_ADDRESS wlanHostedNetworkBSSID;
    DOT11_PHY_TYPE dot11PhyType;
    ULONG ulChannelFrequency;
    DWORD dwNumberOfPeers;
    WLAN_HOSTED_NETWORK_PEER_STATE PeerList[1];
};

// The documented sizes.
static_assert(sizeof(DOT11_SSID) == 36);
static_assert(sizeof(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS) == 40);
static_assert(sizeof(WLAN_HOSTED_NETWORK_SECURITY_SETTINGS) == 8);
static_assert(sizeof(WLAN_HOSTED_NETWORK_PEER_STATE) == 12);
static_assert(sizeof(WLAN_HOSTED_NETWORK_STATE_CHANGE) == 12);
static_assert(sizeof(WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE) == 28);
static_assert(sizeof(WLAN_HOSTED_NETWORK_RADIO_STATE) == 8);
static_assert(sizeof(WLAN_HOSTED_NETWORK_STATUS) == 52);

// The same layout as the seam's records, field by field where it matters.
#define QM_SAME_LAYOUT(type) static_assert(sizeof(type) == sizeof(wlan::type))
QM_SAME_LAYOUT(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS);
QM_SAME_LAYOUT(WLAN_HOSTED_NETWORK_SECURITY_SETTINGS);
QM_SAME_LAYOUT(WLAN_HOSTED_NETWORK_PEER_STATE);
QM_SAME_LAYOUT(WLAN_HOSTED_NETWORK_STATE_CHANGE);
QM_SAME_LAYOUT(WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE);
QM_SAME_LAYOUT(WLAN_HOSTED_NETWORK_RADIO_STATE);
QM_SAME_LAYOUT(WLAN_HOSTED_NETWORK_STATUS);
QM_SAME_LAYOUT(WLAN_NOTIFICATION_DATA);
#undef QM_SAME_LAYOUT
#define QM_SAME_OFFSET(type, field) \
    static_assert(offsetof(type, field) == offsetof(wlan::type, field))
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS, dwMaxNumberOfPeers);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_PEER_STATE, PeerAuthState);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE, NewState);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE, PeerStateChangeReason);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_STATUS, IPDeviceID);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_STATUS, wlanHostedNetworkBSSID);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_STATUS, dot11PhyType);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_STATUS, dwNumberOfPeers);
QM_SAME_OFFSET(WLAN_HOSTED_NETWORK_STATUS, PeerList);
#undef QM_SAME_OFFSET
static_assert(offsetof(::WLAN_NOTIFICATION_DATA, dwDataSize) ==
              offsetof(wlan::WLAN_NOTIFICATION_DATA, dwDataSize));
static_assert(offsetof(::WLAN_NOTIFICATION_DATA, pData) ==
              offsetof(wlan::WLAN_NOTIFICATION_DATA, pData));
static_assert(sizeof(GUID) == sizeof(qm::Guid));

// The functions, as wlanapi.dll exports them. Every one returns a Win32 error code.
using PFN_WlanHostedNetworkInitSettings = DWORD(WINAPI*)(HANDLE hClientHandle,
                                                         WLAN_HOSTED_NETWORK_REASON* pFailReason,
                                                         PVOID pvReserved);
using PFN_WlanHostedNetworkQueryProperty =
    DWORD(WINAPI*)(HANDLE hClientHandle, WLAN_HOSTED_NETWORK_OPCODE OpCode, PDWORD pdwDataSize,
                   PVOID* ppvData, WLAN_OPCODE_VALUE_TYPE* pWlanOpcodeValueType, PVOID pvReserved);
using PFN_WlanHostedNetworkSetProperty = DWORD(WINAPI*)(HANDLE hClientHandle,
                                                        WLAN_HOSTED_NETWORK_OPCODE OpCode,
                                                        DWORD dwDataSize, PVOID pvData,
                                                        WLAN_HOSTED_NETWORK_REASON* pFailReason,
                                                        PVOID pvReserved);
using PFN_WlanHostedNetworkQueryStatus = DWORD(WINAPI*)(
    HANDLE hClientHandle, WLAN_HOSTED_NETWORK_STATUS** ppWlanHostedNetworkStatus, PVOID pvReserved);
// StartUsing, StopUsing, ForceStart and ForceStop share this signature.
using PFN_WlanHostedNetworkControl = DWORD(WINAPI*)(HANDLE hClientHandle,
                                                    WLAN_HOSTED_NETWORK_REASON* pFailReason,
                                                    PVOID pvReserved);
using PFN_WlanHostedNetworkQuerySecondaryKey = DWORD(WINAPI*)(
    HANDLE hClientHandle, PDWORD pdwKeyLength, PUCHAR* ppucKeyData, PBOOL pbIsPassPhrase,
    PBOOL pbPersistent, WLAN_HOSTED_NETWORK_REASON* pFailReason, PVOID pvReserved);
using PFN_WlanHostedNetworkSetSecondaryKey = DWORD(WINAPI*)(HANDLE hClientHandle, DWORD dwKeyLength,
                                                            PUCHAR pucKeyData, BOOL bIsPassPhrase,
                                                            BOOL bPersistent,
                                                            WLAN_HOSTED_NETWORK_REASON* pFailReason,
                                                            PVOID pvReserved);

// The client functions the mingw-w64 headers do declare, looked up the same way so that a
// machine without wlanapi.dll still starts.
using PFN_WlanOpenHandle = decltype(&::WlanOpenHandle);
using PFN_WlanCloseHandle = decltype(&::WlanCloseHandle);
using PFN_WlanRegisterNotification = decltype(&::WlanRegisterNotification);
using PFN_WlanAllocateMemory = decltype(&::WlanAllocateMemory);
using PFN_WlanFreeMemory = decltype(&::WlanFreeMemory);

}  // namespace winwlan
