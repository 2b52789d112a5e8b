// The hosted network in its own terms, as the Linux service reads and drives it: the state, the
// settings, the radio's figures and the clients as C++ values, commands that answer with a
// kind of failure and a sentence, events as values, and one record of who holds a start (by
// the holder's name). HostedNetworkService is this model; its WlanApi face (handles, buffers,
// notifications with the API's payloads, and the API's argument checks) is the adapter the
// window's core and the Windows program use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/mac_address.h"

namespace qm::hosted {

enum class ModelState { kUnavailable, kIdle, kActive };

struct ModelStatus {
    ModelState state = ModelState::kUnavailable;
    bool configured = false;  // a name is stored
    std::string name;         // the SSID's bytes
    std::uint32_t maxPeers = 0;
    std::uint32_t maxPeersLimit = 0;  // the radio's
    bool allowed = false;
    // While active:
    MacAddress bssid{};
    std::uint32_t frequencyKhz = 0;
    std::vector<MacAddress> peers;  // in the order they joined
    std::vector<MacAddress> blocked;
};

// Why the state changed or a peer left.
enum class ModelCause {
    kNone,             // the adapter came
    kRequested,        // a command (a start, a stop, a hold released or dropped)
    kRadioStopped,     // the radio stopped under the access point (switched off, link down)
    kAdapterGone,      // no adapter that can run an access point
    kFailed,           // the access point ended by itself
    kSettingsChanged,  // a new name or client limit
    kServiceStopped,
    kPeerLeft,
    kPeerTimedOut,
    kPeerBlocked,
};

struct ModelEvent {
    enum class Kind { kState, kPeerJoined, kPeerLeft, kRadio } kind = Kind::kState;
    ModelState oldState = ModelState::kUnavailable;
    ModelState newState = ModelState::kUnavailable;
    ModelCause cause = ModelCause::kNone;
    MacAddress mac{};  // a peer's
    bool softwareOn = true;
    bool hardwareOn = true;
};

enum class ModelError {
    kNone,
    kInvalidArgument,
    kNotAllowed,    // the hotspot is not allowed
    kNoAdapter,     // no adapter that can run an access point
    kRadioBlocked,  // the radio is switched off (rfkill)
    kRadioRefused,  // the regulatory domain or the radio refuses the channel
    kRadioBusy,     // another program holds the interface
    kNotFound,      // no such hold or blocked device
    kFailed,
};

struct ModelResult {
    ModelError error = ModelError::kNone;
    std::string text;  // a sentence for people; empty when done

    bool Ok() const { return error == ModelError::kNone; }
};

struct ModelKey {
    std::vector<std::uint8_t> bytes;  // a passphrase with its NUL, or 32 raw bytes; empty: none
    bool isPassphrase = false;
    bool persistent = false;
};

class HotspotModel {
public:
    virtual ~HotspotModel() = default;

    virtual ModelStatus Status() const = 0;
    // `listener` receives every event from now on, in order, on the model's own thread; the one
    // it replaces (null: none) is not called any more once this returns.
    virtual void Listen(std::function<void(const ModelEvent&)> listener) = 0;

    // A first name, client limit and primary key when none are stored.
    virtual ModelResult MakeFirstSettings() = 0;
    // Any of the name (1 to 32 bytes, no NUL), the client limit (1 to the radio's) and whether
    // the hotspot is allowed, stored at once or not at all. A new name or limit takes an active
    // hotspot to idle.
    virtual ModelResult Configure(std::optional<std::string> name,
                                  std::optional<std::uint32_t> maxPeers,
                                  std::optional<bool> allowed) = 0;
    virtual ModelResult SetKey(const ModelKey& key) = 0;
    virtual ModelKey Key() const = 0;

    // A start held by `holder` (counted), undone by Release or Drop; a start that stays until
    // StopAll. The hotspot runs while any is there.
    virtual ModelResult Hold(const std::string& holder) = 0;
    virtual ModelResult Release(const std::string& holder) = 0;
    virtual void Drop(const std::string& holder) = 0;
    virtual unsigned Holds(const std::string& holder) const = 0;
    virtual ModelResult StartToStay() = 0;
    // Stops at once, every hold and the staying start with it.
    virtual ModelResult StopAll() = 0;

    // Keeps a device out (a joined one leaves), or lets it in again (kNotFound when it is not
    // blocked).
    virtual ModelResult Block(const MacAddress& mac) = 0;
    virtual ModelResult Unblock(const MacAddress& mac) = 0;

protected:
    HotspotModel() = default;
};

}  // namespace qm::hosted
