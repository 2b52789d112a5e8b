// The names of the Quillmoor service on the system bus, shared by the daemon and its clients.
// org.quillmoor.Quillmoor2.xml beside this file is the contract they stand for.
#pragma once

namespace qm::bus {

inline constexpr const char* kServiceName = "org.quillmoor.Quillmoor2";
inline constexpr const char* kObjectPath = "/org/quillmoor/Quillmoor2";
inline constexpr const char* kHotspotInterface = "org.quillmoor.Quillmoor2.Hotspot";
inline constexpr const char* kSharingInterface = "org.quillmoor.Quillmoor2.Sharing";
inline constexpr const char* kServiceInterface = "org.quillmoor.Quillmoor2.Service";

// The polkit actions: every change (the hotspot, its settings, the blocked devices and the
// shared connection), and reading the key.
inline constexpr const char* kControlAction = "org.quillmoor.control";
inline constexpr const char* kReadKeyAction = "org.quillmoor.read-key";

// Error names, one per kind of failure; each message is a sentence for people.
inline constexpr const char* kErrorNotAuthorized = "org.quillmoor.Quillmoor2.Error.NotAuthorized";
inline constexpr const char* kErrorInvalidArgument =
    "org.quillmoor.Quillmoor2.Error.InvalidArgument";
inline constexpr const char* kErrorBusy = "org.quillmoor.Quillmoor2.Error.Busy";
inline constexpr const char* kErrorRadioBlocked = "org.quillmoor.Quillmoor2.Error.RadioBlocked";
inline constexpr const char* kErrorNoRadio = "org.quillmoor.Quillmoor2.Error.NoRadio";
inline constexpr const char* kErrorRegulatoryRefused =
    "org.quillmoor.Quillmoor2.Error.RegulatoryRefused";
inline constexpr const char* kErrorNotFound = "org.quillmoor.Quillmoor2.Error.NotFound";
inline constexpr const char* kErrorFailed = "org.quillmoor.Quillmoor2.Error.Failed";

// The State property's words.
inline constexpr const char* kStateUnavailable = "unavailable";
inline constexpr const char* kStateIdle = "idle";
inline constexpr const char* kStateActive = "active";

// The StateReason property's words.
inline constexpr const char* kReasonNone = "none";
inline constexpr const char* kReasonRequested = "requested";
inline constexpr const char* kReasonIdleTimeout = "idle-timeout";
inline constexpr const char* kReasonRadioBlocked = "radio-blocked";
inline constexpr const char* kReasonRadioGone = "radio-gone";
inline constexpr const char* kReasonInterfaceDown = "interface-down";
inline constexpr const char* kReasonFailed = "failed";
inline constexpr const char* kReasonSettingsChanged = "settings-changed";
inline constexpr const char* kReasonServiceStopped = "service-stopped";

// ClientLeft's reasons.
inline constexpr const char* kLeftLeft = "left";
inline constexpr const char* kLeftTimedOut = "timed-out";
inline constexpr const char* kLeftBlocked = "blocked";
inline constexpr const char* kLeftStopped = "stopped";

// Connection roles, and the Sharing property's words.
inline constexpr const char* kRoleNone = "none";
inline constexpr const char* kRolePublic = "public";
inline constexpr const char* kRolePrivate = "private";
inline constexpr const char* kSharingNone = "none";
inline constexpr const char* kSharingLocalOnly = "local-only";
inline constexpr const char* kSharingShared = "shared";

}  // namespace qm::bus
