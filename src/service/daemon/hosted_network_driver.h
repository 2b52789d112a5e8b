// The hotspot as the service drives it, on the worker thread, in the service's own terms: a
// snapshot of its state, settings, radio and clients, and commands that answer with an Outcome
// (a kind of failure and a sentence). Below it the back end's native hotspot model: its events
// become the bus signals, and it keeps the one record of which bus client holds a start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/mac_address.h"
#include "platform/hosted/hotspot_model.h"
#include "platform/hotspot_options.h"
#include "service/daemon/outcome.h"
#include "service/daemon/secret_bytes.h"
#include "service/daemon/service_back_end.h"

namespace qm::service {

enum class HotspotState { kUnavailable, kIdle, kActive };

struct HostedSnapshot {
    HotspotState state = HotspotState::kUnavailable;
    std::string name;  // the SSID's bytes
    std::uint32_t maxClients = 0;
    std::uint32_t maxClientsLimit = 0;
    bool allowed = false;
    std::string interfaceName;
    // While active:
    MacAddress bssid{};
    std::uint32_t frequencyMhz = 0;
    HotspotAir air;                   // the standard and channel width
    std::vector<MacAddress> peers;    // in the order they joined
    std::vector<MacAddress> blocked;  // devices kept out, in the order they were blocked

    friend bool operator==(const HostedSnapshot&, const HostedSnapshot&) = default;
};

// Why the state changed, as the hosted network's notification tells it.
enum class StateCause {
    kNone,
    kRequested,
    kRadioOff,  // the radio stopped under the access point (switched off, or its link went)
    kRadioGone,
    kFailed,
    kSettingsChanged,
    kServiceStopped,
};

// How a client left.
enum class LeaveCause { kLeft, kTimedOut, kBlocked, kStopped };

// A notification of the hosted network in the service's terms.
struct HostedEvent {
    enum class Kind { kState, kPeerJoined, kPeerLeft, kRadio, kOther } kind = Kind::kOther;
    HotspotState oldState = HotspotState::kUnavailable;
    HotspotState newState = HotspotState::kUnavailable;
    StateCause cause = StateCause::kNone;
    MacAddress mac{};
    LeaveCause left = LeaveCause::kLeft;
    bool softwareOn = true;
    bool hardwareOn = true;
};

// The key as the bus carries it: a passphrase of 8 to 63 printable ASCII characters, or 64 hex
// digits; false (and a sentence in `why`) for anything else. `bytes` is the hosted network's
// form: the passphrase with its NUL, or the 32 raw bytes.
bool KeyFromText(std::string_view text, SecretBytes* bytes, bool* isPassphrase, std::string* why);
// The other way round: the passphrase without its NUL, or 64 lower-case hex digits.
std::string KeyText(const SecretBytes& bytes, bool isPassphrase);

// What a key and a name must be, in the window's words and then exactly.
inline constexpr const char* kKeyRule =
    "The key should contain 8 ~ 63 case-sensitive characters (printable ASCII, from space to "
    "'~'), or be 64 hexadecimal digits.";
inline constexpr const char* kNameRule =
    "The network name should contain 1 ~ 32 case-sensitive characters: 1 to 32 bytes, and no "
    "NUL byte.";

class HostedNetworkDriver {
public:
    // `events` receives the model's events, on its own thread.
    HostedNetworkDriver(ServiceBackEnd& backEnd, std::function<void(HostedEvent)> events);
    // Stops listening; the holds go with the model.
    ~HostedNetworkDriver();
    HostedNetworkDriver(const HostedNetworkDriver&) = delete;
    HostedNetworkDriver& operator=(const HostedNetworkDriver&) = delete;

    // Listens to the model; makes a first name, client limit and key when none are stored (and
    // a new key when the stored one is not to be kept across restarts).
    Outcome Open();

    HostedSnapshot Snapshot();

    // Any of the name, the client limit and whether the hotspot is allowed, at once or not at
    // all (each checked by the caller).
    Outcome Configure(std::optional<std::string> name, std::optional<std::uint32_t> maxClients,
                      std::optional<bool> allowed);
    Outcome SetKey(const SecretBytes& bytes, bool isPassphrase, bool persistent);
    Outcome GetKey(StoredKey* key);
    // A start held by the bus client `client` (its unique name), undone by Release or when it
    // leaves; or one that stays until Stop.
    Outcome Hold(const std::string& client);
    Outcome Release(const std::string& client);
    Outcome StartToStay();
    // Stops at once, whoever started it: every hold is dropped.
    Outcome Stop();
    // The client left the bus: its holds are undone.
    void ClientGone(const std::string& client);
    // How many starts `client` holds.
    unsigned HoldsOf(const std::string& client) const;
    Outcome FlushNeighbours();
    Outcome Block(const MacAddress& mac);
    Outcome Unblock(const MacAddress& mac);

private:
    ServiceBackEnd& backEnd_;
    hosted::HotspotModel& model_;
    std::function<void(HostedEvent)> events_;
};

}  // namespace qm::service
