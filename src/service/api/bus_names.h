// The names of the Quillmoor service on the system bus, shared by the daemon and its clients.
// org.quillmoor.Quillmoor1.xml beside this file is the contract they stand for.
#pragma once

namespace qm::bus {

inline constexpr const char* kServiceName = "org.quillmoor.Quillmoor1";
inline constexpr const char* kObjectPath = "/org/quillmoor/Quillmoor1";
inline constexpr const char* kHostedNetworkInterface = "org.quillmoor.HostedNetwork1";
inline constexpr const char* kSharingInterface = "org.quillmoor.Sharing1";
inline constexpr const char* kServiceInterface = "org.quillmoor.Service1";
inline constexpr const char* kHotspotOptionsInterface = "org.quillmoor.HotspotOptions1";

// The polkit actions: every change (the hotspot, its options, the blocked devices and the
// shared connection), and reading the key.
inline constexpr const char* kControlAction = "org.quillmoor.control";
inline constexpr const char* kReadKeyAction = "org.quillmoor.read-key";

// Error names. Each of the first group stands for one Win32 code (bus_errors.h maps them);
// Failed carries any other code at the start of its message as "0x%08X ".
inline constexpr const char* kErrorNotAuthorized = "org.quillmoor.Quillmoor1.Error.NotAuthorized";
inline constexpr const char* kErrorInvalidState = "org.quillmoor.Quillmoor1.Error.InvalidState";
inline constexpr const char* kErrorInvalidParameter =
    "org.quillmoor.Quillmoor1.Error.InvalidParameter";
inline constexpr const char* kErrorBadConfiguration =
    "org.quillmoor.Quillmoor1.Error.BadConfiguration";
inline constexpr const char* kErrorUnknownConnection =
    "org.quillmoor.Quillmoor1.Error.UnknownConnection";
inline constexpr const char* kErrorFailed = "org.quillmoor.Quillmoor1.Error.Failed";

// State texts of the State property and the StateChanged signal.
inline constexpr const char* kStateUnavailable = "unavailable";
inline constexpr const char* kStateIdle = "idle";
inline constexpr const char* kStateActive = "active";

// Role texts of the sharing interface.
inline constexpr const char* kRoleNone = "none";
inline constexpr const char* kRolePublic = "public";
inline constexpr const char* kRolePrivate = "private";

}  // namespace qm::bus
