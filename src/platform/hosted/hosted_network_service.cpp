/*
 * Runs one access point that several users share, as a state machine with the states unavailable,
 * idle and active, guarded by lock_. A change of settings is made on a copy, stored by
 * CommitLocked and only then applied to the radio or the state. Starts go through StartLocked;
 * stops, lost holds and adapter changes go through RecomputeLocked, and both end in MoveToLocked,
 * which reports the change. Reports are queued under the lock and handed out by
 * NotificationThread, the same thread on which the radio's own events come in. Methods ending in
 * Locked, and the RadioEvents methods, take no lock themselves.
 */
#include "platform/hosted/hosted_network_service.h"

#include <algorithm>
#include <cstring>

#include "platform/hosted/key_rules.h"
#include "platform/hosted/peer_state_change.h"

namespace qm::hosted {

using namespace wlan;

namespace {

// The client limit of generated settings; a limit the caller gives replaces it.
constexpr std::uint32_t kDefaultMaxPeers = 100;
constexpr char kDigits[] = "0123456789";
// Letters and digits that cannot be mistaken for one another.
constexpr char kKeyAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";

template <typename Random, std::size_t N>
std::string RandomText(Random& random, std::size_t length, const char (&alphabet)[N]) {
    // N counts the terminating NUL of the literal, so the last usable index is N - 2: for kDigits
    // N is 11 and the draw runs from 0 to 9. Without the 2, a NUL could end up in the text.
    std::uniform_int_distribution<std::size_t> pick(0, N - 2);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(alphabet[pick(random)]);
    }
    return out;
}

ModelState ModelStateOfState(WLAN_HOSTED_NETWORK_STATE state) {
    return state == wlan_hosted_network_active ? ModelState::kActive
           : state == wlan_hosted_network_idle ? ModelState::kIdle
                                               : ModelState::kUnavailable;
}

// A device is on one list at most; one on both (only an edited store holds that) stays
// blocked.
void KeepListsApart(StoredSettings* settings) {
    // Blocking wins: with A and B allowed and B blocked, only A stays allowed. Needed after a load
    // and after EditSettings, where the lists arrive without passing through BlockDevice or
    // AllowDevice.
    std::erase_if(settings->allowed, [settings](const MacAddress& mac) {
        return std::find(settings->blocked.begin(), settings->blocked.end(), mac) !=
               settings->blocked.end();
    });
}

// Copies the object as it lies in memory, padding included, so T has to be a plain struct or
// number without pointers the reader would have to follow.
template <typename T>
std::vector<std::uint8_t> BytesOf(const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    return {bytes, bytes + sizeof value};
}

}  // namespace

// Draws 32 bits from one of three places: the seeded engine, for repeatable runs; the random
// device, when no source was given; or the given source. From the source the first byte is the
// highest, so 01 02 03 04 gives 0x01020304.
HostedNetworkService::Random::result_type HostedNetworkService::Random::operator()() {
    if (seeded_) {
        return static_cast<result_type>(engine_());
    }
    if (source_ == nullptr) {
        return static_cast<result_type>(device_());
    }
    std::uint8_t bytes[4] = {};
    if (!source_->Fill(bytes, sizeof bytes)) {
        // The text drawn now is thrown away; the engine's numbers only let a distribution's
        // rejection loop end (a constant could keep it drawing for ever).
        failed_ = true;
        return static_cast<result_type>(engine_());
    }
    return static_cast<result_type>(bytes[0]) << 24 | static_cast<result_type>(bytes[1]) << 16 |
           static_cast<result_type>(bytes[2]) << 8 | bytes[3];
}

// A store that cannot be loaded does not stop the construction; the code is kept in loadError_ and
// comes out in OpenHandle. random_ is built from the member options_, because the parameter has
// been moved from by then, so options_ has to be declared before random_.
HostedNetworkService::HostedNetworkService(Parts parts, Options options)
    : radio_(std::move(parts.radio)),
      store_(std::move(parts.store)),
      hooks_(parts.hooks != nullptr ? parts.hooks : &defaultHooks_),
      options_(std::move(options)),
      random_(options_.seed, parts.random) {
    loadError_ = store_->Load(&settings_);
    KeepListsApart(&settings_);
    // Judged only after loading, on the settings just read. The service never begins as active,
    // whatever was stored.
    state_ = AvailableLocked() ? wlan_hosted_network_idle : wlan_hosted_network_unavailable;
    // Last, because the thread uses the members at once and must find them complete.
    thread_ = std::thread([this] { NotificationThread(); });
}

// Must not run on the notification thread, which cannot join itself. Queued client notifications
// are dropped, while model events still queued reach the listener, since NotificationThread
// delivers before it looks at stopping_.
HostedNetworkService::~HostedNetworkService() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        clients_.DropQueued();
        radio_->Stop();
    }
    // Outside the lock: the thread needs lock_ to see stopping_ and return, so joining with it
    // held would never end.
    radio_->Wake();
    thread_.join();
}

// --- helpers (under lock_ where named so) ---------------------------------------------------

HostedNetworkService::Outcome HostedNetworkService::Hook(const char* function, int qualifier) {
    // The API functions that use it call it before they check arguments or take lock_, so an
    // injected failure comes first and the hook does not run under the lock.
    return hooks_->OnCall(function, qualifier);
}

// An injected failure looks to the caller just like exhausted memory: null, which the callers turn
// into ERROR_NOT_ENOUGH_MEMORY.
void* HostedNetworkService::AllocateLocked(std::size_t size) {
    return hooks_->AllocationFails() ? nullptr : memory_.Allocate(size);
}

void* HostedNetworkService::CopyLocked(const void* data, std::size_t size) {
    return hooks_->AllocationFails() ? nullptr : memory_.Copy(data, size);
}

// Fills in name, limit and primary key and leaves the other fields alone. The target is written
// even when the result is false, so callers pass a copy of settings_ and throw it away on failure.
bool HostedNetworkService::MakeDefaultsLocked(StoredSettings* settings) {
    // Called for its effect: a failure noted in an earlier draw must not count against this one.
    random_.TakeFailure();
    std::string ssid = options_.defaultName + "_" + RandomText(random_, 4, kDigits);
    // Cut at the front, so the random digits survive: a default name of 30 bytes makes 30 + 1 + 4
    // = 35, and the first 3 bytes go.
    if (ssid.size() > DOT11_SSID_MAX_LENGTH) {
        ssid.erase(0, ssid.size() - DOT11_SSID_MAX_LENGTH);
    }
    settings->configured = true;
    settings->ssid = ssid;
    settings->maxPeers = kDefaultMaxPeers;
    // The alphabet has 32 characters, 5 bits each, so 16 of them carry 80 bits.
    settings->primaryKey = RandomText(random_, 16, kKeyAlphabet);
    // No key at all rather than one from a source that failed.
    return !random_.TakeFailure();
}

// Stores first and changes memory second, so after a failure settings_ still matches what it was
// and callers can simply return the code. It does not tell the radio or recompute the state; that
// is left to the caller.
Win32Error HostedNetworkService::CommitLocked(const StoredSettings& settings) {
    if (const Win32Error rc = store_->Save(settings); rc != ERROR_SUCCESS) {
        return rc;
    }
    settings_ = settings;
    return ERROR_SUCCESS;
}

// The only way into the active state; RecomputeLocked can merely keep it. Callers record their use
// or forced start after success, because a failure here must leave nothing that would count as a
// hold.
Win32Error HostedNetworkService::StartLocked(WLAN_HOSTED_NETWORK_REASON reason) {
    if (state_ == wlan_hosted_network_unavailable) {
        return ERROR_INVALID_STATE;
    }
    if (!settings_.configured) {
        return ERROR_BAD_CONFIGURATION;
    }
    // Already running is success, so a further user just adds its hold. The reason is then not
    // reported, as no state changes.
    if (state_ == wlan_hosted_network_active) {
        return ERROR_SUCCESS;
    }
    std::vector<MacAddress> present;
    // A radio that fails to start leaves the state idle and peers_ untouched.
    if (const Win32Error rc = radio_->Start(settings_, &present); rc != ERROR_SUCCESS) {
        return rc;
    }
    // Stations that joined before the service listened count without a notification.
    for (const MacAddress& mac : present) {
        // Devices that are kept out are not listed, and one the radio names twice is counted once.
        if (!KeptOutLocked(mac) && std::find(peers_.begin(), peers_.end(), mac) == peers_.end()) {
            peers_.push_back(mac);
        }
    }
    // After the peers are in place, so a client that hears of the active state and asks for the
    // status finds them.
    MoveToLocked(wlan_hosted_network_active, reason);
    return ERROR_SUCCESS;
}

// Ends the network for everyone. The holds are cleared first, because RecomputeLocked would
// otherwise find them and keep the network active. Outside the active state it does nothing, so
// callers need not check.
void HostedNetworkService::EndActiveLocked(WLAN_HOSTED_NETWORK_REASON reason) {
    if (state_ != wlan_hosted_network_active) {
        return;
    }
    forceStarted_ = false;
    clients_.EndAllUses();
    holders_.clear();
    RecomputeLocked(reason);
}

// Works out the state from the facts: unavailable without the means to run, active only if already
// active and still held, else idle. Example: with a forced start and one use, the end of the use
// leaves forceStarted_ true, the target stays active and MoveToLocked returns at once.
void HostedNetworkService::RecomputeLocked(WLAN_HOSTED_NETWORK_REASON reason) {
    WLAN_HOSTED_NETWORK_STATE target = wlan_hosted_network_unavailable;
    if (AvailableLocked()) {
        // Only a start makes the network active; it stays so while it is used or forced.
        const bool held =
            settings_.configured && (forceStarted_ || clients_.Users() > 0 || !holders_.empty());
        target = state_ == wlan_hosted_network_active && held ? wlan_hosted_network_active
                                                              : wlan_hosted_network_idle;
    }
    MoveToLocked(target, reason);
}

// Carries out a change of state and reports it to API clients and the model listener. The same
// state again is no change and gives no event.
void HostedNetworkService::MoveToLocked(WLAN_HOSTED_NETWORK_STATE newState,
                                        WLAN_HOSTED_NETWORK_REASON reason) {
    if (newState == state_) {
        return;
    }
    // EndActiveLocked has cleared the holds already, but a lost adapter comes here straight from
    // RecomputeLocked. A hold left over would keep a later start alive after its own user had
    // stopped. The peers go without single departure events; the state change stands for them all.
    if (state_ == wlan_hosted_network_active) {
        // Leaving the active state takes the access point down, ends every use and drops
        // every client.
        radio_->Stop();
        peers_.clear();
        forceStarted_ = false;
        clients_.EndAllUses();
        holders_.clear();
    }
    // Built while state_ still has the old value, since both reports name the old and the new
    // state.
    const WLAN_HOSTED_NETWORK_STATE_CHANGE change{state_, newState, reason};
    NoteLocked({ModelEvent::Kind::kState, ModelStateOfState(state_), ModelStateOfState(newState),
                CauseOf(reason)});
    state_ = newState;
    QueueLocked(
        {WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_state_change, &change, sizeof change});
}

// Reports one arrival or departure on both channels and leaves peers_ to the caller, which has
// already changed it.
void HostedNetworkService::PeerChangeLocked(const MacAddress& mac, bool joined,
                                            WLAN_HOSTED_NETWORK_REASON reason) {
    const WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change = PeerStateChange(mac, joined, reason);
    ModelEvent event;
    event.kind = joined ? ModelEvent::Kind::kPeerJoined : ModelEvent::Kind::kPeerLeft;
    // The service sends a peer away itself only when it is blocked.
    event.cause = joined                                             ? ModelCause::kNone
                  : reason == wlan_hosted_network_reason_user_action ? ModelCause::kPeerBlocked
                                                                     : CauseOf(reason);
    event.mac = mac;
    NoteLocked(event);
    QueueLocked({WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_peer_state_change, &change,
                 sizeof change});
}

// Fills in the interface for all callers, so a GUID set by them would be overwritten. The thread
// is woken only if Queue reports true.
void HostedNetworkService::QueueLocked(Notification notification) {
    notification.interfaceGuid = radio_->InterfaceGuid();
    if (clients_.Queue(notification)) {
        radio_->Wake();
    }
}

// Each turn delivers first, then looks at stopping_, then waits. What HandleEvents causes is
// therefore delivered on the next turn, before the thread waits again.
void HostedNetworkService::NotificationThread() {
    Lock lock(lock_);
    for (;;) {
        clients_.DeliverQueued(lock);
        DeliverEventsLocked(lock);
        if (stopping_) {
            return;
        }
        // The lock is passed along so that the wait can give it up; other threads need it to
        // change anything.
        radio_->Wait(lock);
        // Looked at again because the destructor may have stopped the radio during the wait; its
        // events are then left alone.
        if (!stopping_) {
            radio_->HandleEvents(*this);
        }
    }
}

// --- RadioEvents ----------------------------------------------------------------------------

bool HostedNetworkService::PeerJoined(const MacAddress& mac) {
    // Needs lock_ held and returns true only for a device newly counted. The blocked test comes
    // first, because KeptOutLocked is true for blocked devices too and they need DenyStation, not
    // RevokeStation.
    if (state_ == wlan_hosted_network_active && BlockedLocked(mac)) {
        // It got past the access point's own list (a radio that cannot keep it out): out again.
        radio_->DenyStation(mac);
        return false;
    }
    if (state_ == wlan_hosted_network_active && KeptOutLocked(mac)) {
        // Not allowed, past a radio that does not keep to its accept list: out again.
        radio_->RevokeStation(mac);
        return false;
    }
    // Late reports, repeated ones and devices over the limit are not counted and cause no event:
    // with maxPeers 2 and two peers, 2 >= 2 turns the third away.
    if (state_ != wlan_hosted_network_active || peers_.size() >= settings_.maxPeers ||
        std::find(peers_.begin(), peers_.end(), mac) != peers_.end()) {
        return false;
    }
    peers_.push_back(mac);
    PeerChangeLocked(mac, true, wlan_hosted_network_reason_peer_arrived);
    return true;
}

// Removes and reports a peer once. BlockDevice calls this right after sending a device away, so
// when the radio reports the same departure later, the device is not found and no second event
// goes out.
bool HostedNetworkService::PeerLeft(const MacAddress& mac, WLAN_HOSTED_NETWORK_REASON reason) {
    auto it = std::find(peers_.begin(), peers_.end(), mac);
    if (it == peers_.end()) {
        return false;
    }
    peers_.erase(it);
    PeerChangeLocked(mac, false, reason);
    return true;
}

// The access point went down by itself, so the holds end with it; users have to start again rather
// than find it restarted.
void HostedNetworkService::NetworkStopped(WLAN_HOSTED_NETWORK_REASON reason) {
    EndActiveLocked(reason);
}

// Can lead to unavailable or back to idle, but never to active: the return of an adapter restarts
// nothing.
void HostedNetworkService::AdapterChanged(WLAN_HOSTED_NETWORK_REASON reason) {
    RecomputeLocked(reason);
}

void HostedNetworkService::RadioStateChanged(bool softwareOn, bool hardwareOn) {
    // Passes the switches on to both channels without touching state_; whether the network can
    // still run is reported through the other events.
    const WLAN_HOSTED_NETWORK_RADIO_STATE radio{
        softwareOn ? dot11_radio_state_on : dot11_radio_state_off,
        hardwareOn ? dot11_radio_state_on : dot11_radio_state_off};
    QueueLocked({WLAN_NOTIFICATION_SOURCE_HNWK, wlan_hosted_network_radio_state_change, &radio,
                 sizeof radio});
    ModelEvent event;
    event.kind = ModelEvent::Kind::kRadio;
    event.softwareOn = softwareOn;
    event.hardwareOn = hardwareOn;
    NoteLocked(event);
}

// --- WlanApi --------------------------------------------------------------------------------

Win32Error HostedNetworkService::OpenHandle(std::uint32_t clientVersion,
                                            std::uint32_t* negotiatedVersion,
                                            HANDLE* clientHandle) {
    if (const Outcome o = Hook("OpenHandle"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    // Versions 1 and 2 are accepted and given back as negotiated; they make no difference to the
    // handle.
    if (negotiatedVersion == nullptr || clientHandle == nullptr ||
        (clientVersion != 1 && clientVersion != 2)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The place where a failed load shows. Without a handle the hosted network functions answer
    // ERROR_INVALID_HANDLE, so API clients cannot work on settings that were not read.
    if (loadError_ != ERROR_SUCCESS) {
        return loadError_;
    }
    *negotiatedVersion = clientVersion;
    *clientHandle = clients_.Open();
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::CloseHandle(HANDLE clientHandle) {
    if (const Outcome o = Hook("CloseHandle"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    // A lock that can be released, unlike the guards elsewhere, because WaitForCallbacks needs to
    // let the notification thread go on.
    Lock lock(lock_);
    // Removed before the state is computed, so the uses of this handle no longer count and a
    // network held by it alone goes idle.
    if (!clients_.Remove(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    // Closing undoes the handle's StartUsing calls.
    RecomputeLocked(wlan_hosted_network_reason_client_abort);
    clients_.WaitForCallbacks(lock, clientHandle);
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::RegisterNotification(HANDLE clientHandle, std::uint32_t source,
                                                      bool /*ignoreDuplicate*/,
                                                      WLAN_NOTIFICATION_CALLBACK callback,
                                                      void* context) {
    if (const Outcome o = Hook("RegisterNotification"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    // Register gets the lock itself, not just its protection. The duplicate flag of the call is
    // not passed on and has no effect.
    Lock lock(lock_);
    return clients_.Register(lock, clientHandle, source, callback, context);
}

Win32Error HostedNetworkService::HostedNetworkInitSettings(HANDLE clientHandle) {
    if (const Outcome o = Hook("HostedNetworkInitSettings"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    // Existing settings are kept and nothing is written, so programs can call this on each start
    // without losing a name or key.
    if (settings_.configured) {
        return ERROR_SUCCESS;
    }
    // Built on a copy that keeps the lists and the allowed flag; if the random source or the store
    // fails, the service stays unconfigured.
    StoredSettings fresh = settings_;
    if (!MakeDefaultsLocked(&fresh)) {
        return ERROR_GEN_FAILURE;
    }
    return CommitLocked(fresh);
}

Win32Error HostedNetworkService::HostedNetworkQueryProperty(HANDLE clientHandle,
                                                            WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                            std::uint32_t* dataSize, void** data,
                                                            WLAN_OPCODE_VALUE_TYPE* valueType) {
    const Outcome fault = Hook("HostedNetworkQueryProperty", opCode);
    // Only kFail ends the call here. kTruncate and kDrop need a reply to work on and are applied
    // below, once it has been built.
    if (fault.kind == Outcome::Kind::kFail) {
        return fault.code;
    }
    if (dataSize == nullptr || data == nullptr || valueType == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    // Built here first and copied to the client's buffer at the end, so a fault can shorten it and
    // no error path has a buffer to free.
    std::vector<std::uint8_t> reply;
    WLAN_OPCODE_VALUE_TYPE type = wlan_opcode_value_type_set_by_user;
    switch (opCode) {
        case wlan_hosted_network_opcode_connection_settings: {
            if (!settings_.configured) {
                return ERROR_BAD_CONFIGURATION;
            }
            // Zeroed, so the bytes after a short SSID do not carry stack contents to the client.
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s{};
            // Keeps the copy inside the fixed array even if the store held a longer name.
            const std::size_t length =
                std::min<std::size_t>(settings_.ssid.size(), DOT11_SSID_MAX_LENGTH);
            s.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(length);
            std::memcpy(s.hostedNetworkSSID.ucSSID, settings_.ssid.data(), length);
            s.dwMaxNumberOfPeers = settings_.maxPeers;
            reply = BytesOf(s);
            break;
        }
        case wlan_hosted_network_opcode_security_settings:
            // The same answer for all settings, and marked query_only: HostedNetworkSetProperty
            // has no case for this opcode.
            reply = BytesOf(WLAN_HOSTED_NETWORK_SECURITY_SETTINGS{DOT11_AUTH_ALGO_RSNA_PSK,
                                                                  DOT11_CIPHER_ALGO_CCMP});
            type = wlan_opcode_value_type_query_only;
            break;
        case wlan_hosted_network_opcode_enable:
            // Sent as a 32-bit number, the size of a Win32 BOOL, not as a one-byte C++ bool.
            reply = BytesOf(std::int32_t{settings_.modeAllowed ? 1 : 0});
            break;
        default:
            return ERROR_INVALID_PARAMETER;
    }
    // Only ever shortens: a 4-byte reply becomes 2 bytes with size 2 and stays 4 with size 10.
    // Size 0 empties it, and the next branch then answers with null data.
    if (fault.kind == Outcome::Kind::kTruncate) {
        reply.resize(std::min<std::size_t>(reply.size(), fault.size));
    }
    if (fault.kind == Outcome::Kind::kDrop || reply.empty()) {
        *dataSize = 0;
        *data = nullptr;
        *valueType = type;
        return ERROR_SUCCESS;
    }
    // From here on the buffer is the client's, to be given back through FreeMemory. The outputs
    // are set only after the copy has succeeded.
    void* buffer = CopyLocked(reply.data(), reply.size());
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *dataSize = static_cast<std::uint32_t>(reply.size());
    *data = buffer;
    *valueType = type;
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::HostedNetworkSetProperty(HANDLE clientHandle,
                                                          WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                          std::uint32_t dataSize,
                                                          const void* data) {
    if (const Outcome o = Hook("HostedNetworkSetProperty", opCode);
        o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (data == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Opcodes without a case, the security settings among them, cannot be set.
    switch (opCode) {
        case wlan_hosted_network_opcode_connection_settings: {
            // The size must match exactly here, while the enable case below accepts longer data
            // and reads the first 4 bytes.
            if (dataSize != sizeof(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS)) {
                return ERROR_INVALID_PARAMETER;
            }
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s;
            // Copied out because the caller's pointer need not be aligned for the struct.
            std::memcpy(&s, data, sizeof s);
            const std::uint32_t length = s.hostedNetworkSSID.uSSIDLength;
            // The length comes from the client and must be checked before the assign below uses it
            // to read ucSSID. The limit must also fit the radio.
            if (length == 0 || length > DOT11_SSID_MAX_LENGTH || s.dwMaxNumberOfPeers == 0 ||
                s.dwMaxNumberOfPeers > radio_->MaxPeers()) {
                return ERROR_INVALID_PARAMETER;
            }
            StoredSettings next = settings_;
            // A primary key comes with the first settings.
            if (!next.configured && !MakeDefaultsLocked(&next)) {
                return ERROR_GEN_FAILURE;
            }
            next.ssid.assign(reinterpret_cast<const char*>(s.hostedNetworkSSID.ucSSID), length);
            next.maxPeers = s.dwMaxNumberOfPeers;
            // Stored before the network is ended, so a store that fails leaves it running. Unlike
            // Configure, this does not compare: sending the stored values again also ends an
            // active network.
            if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
                return rc;
            }
            // New settings take effect on the next start: an active network goes idle.
            EndActiveLocked(wlan_hosted_network_reason_properties_change);
            return ERROR_SUCCESS;
        }
        case wlan_hosted_network_opcode_enable: {
            if (dataSize < sizeof(std::int32_t)) {
                return ERROR_INVALID_PARAMETER;
            }
            std::int32_t enable;
            std::memcpy(&enable, data, sizeof enable);
            StoredSettings next = settings_;
            // Any value but 0 allows, as with a Win32 BOOL.
            next.modeAllowed = enable != 0;
            if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
                return rc;
            }
            // Withdrawing permission can end an active network; granting it leads to idle at most.
            RecomputeLocked(wlan_hosted_network_reason_user_action);
            return ERROR_SUCCESS;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

Win32Error HostedNetworkService::HostedNetworkQueryStatus(HANDLE clientHandle,
                                                          WLAN_HOSTED_NETWORK_STATUS** status) {
    if (const Outcome o = Hook("HostedNetworkQueryStatus"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    if (status == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    const bool active = state_ == wlan_hosted_network_active;
    // The count sets the size of the buffer and bounds the loop below. Both happen under one hold
    // of lock_, so peers_ cannot grow in between.
    const auto peers = active ? static_cast<std::uint32_t>(peers_.size()) : 0u;
    void* buffer = AllocateLocked(HostedNetworkStatusSize(peers));
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    auto* out = static_cast<WLAN_HOSTED_NETWORK_STATUS*>(buffer);
    out->HostedNetworkState = state_;
    out->dot11PhyType = dot11_phy_type_unknown;
    // Without a usable adapter the radio is not asked, and the device and BSSID fields are not
    // filled in.
    if (state_ != wlan_hosted_network_unavailable) {
        const RadioStatus radio = radio_->Status();
        out->IPDeviceID = radio.deviceId;
        std::memcpy(out->wlanHostedNetworkBSSID, radio.bssid.data(), 6);
        if (active) {
            // A fixed value for an active network, not read from the radio.
            out->dot11PhyType = dot11_phy_type_ht;
            out->ulChannelFrequency = radio.frequency;
        }
    }
    out->dwNumberOfPeers = peers;
    for (std::uint32_t i = 0; i < peers; ++i) {
        std::memcpy(out->PeerList[i].PeerMacAddress, peers_[i].data(), 6);
        out->PeerList[i].PeerAuthState = wlan_hosted_network_peer_state_authenticated;
    }
    *status = out;
    return ERROR_SUCCESS;
}

// Starts the network if needed and counts one use on this handle; the count belongs to the handle,
// so closing it gives the uses back.
Win32Error HostedNetworkService::HostedNetworkStartUsing(HANDLE clientHandle) {
    if (const Outcome o = Hook("HostedNetworkStartUsing"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    Registration* reg = clients_.Find(clientHandle);
    if (reg == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    const Win32Error rc = StartLocked(wlan_hosted_network_reason_success);
    // Counted only on success, or a failed start would need a StopUsing to match it.
    if (rc == ERROR_SUCCESS) {
        ++reg->useCount;
    }
    return rc;
}

Win32Error HostedNetworkService::HostedNetworkStopUsing(HANDLE clientHandle) {
    if (const Outcome o = Hook("HostedNetworkStopUsing"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    Registration* reg = clients_.Find(clientHandle);
    if (reg == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // Keeps the count from falling below zero and a handle from ending the use of another.
    if (reg->useCount == 0) {
        return ERROR_INVALID_STATE;
    }
    // The network goes idle only if this was the last hold: uses of other handles, model holders
    // or a forced start keep it active.
    --reg->useCount;
    RecomputeLocked(wlan_hosted_network_reason_user_action);
    return ERROR_SUCCESS;
}

// Unlike StartUsing, the handle only gives access here: forceStarted_ belongs to the service, so
// the network runs on after the handle is closed.
Win32Error HostedNetworkService::HostedNetworkForceStart(HANDLE clientHandle) {
    if (const Outcome o = Hook("HostedNetworkForceStart"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    const Win32Error rc = StartLocked(wlan_hosted_network_reason_success);
    if (rc == ERROR_SUCCESS) {
        forceStarted_ = true;
    }
    return rc;
}

// Ends the uses of other handles too, and the model's holds. Succeeds when nothing is running.
Win32Error HostedNetworkService::HostedNetworkForceStop(HANDLE clientHandle) {
    if (const Outcome o = Hook("HostedNetworkForceStop"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    EndActiveLocked(wlan_hosted_network_reason_user_action);
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::HostedNetworkQuerySecondaryKey(HANDLE clientHandle,
                                                                std::uint32_t* keyLength,
                                                                std::uint8_t** keyData,
                                                                bool* isPassPhrase,
                                                                bool* persistent) {
    if (const Outcome o = Hook("HostedNetworkQuerySecondaryKey");
        o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    if (keyLength == nullptr || keyData == nullptr || isPassPhrase == nullptr ||
        persistent == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    const SecondaryKey& key = settings_.secondaryKey;
    // Having no key is not an error: success with length 0, null data and both flags false, and no
    // buffer to free.
    if (!key.present || key.bytes.empty()) {
        *keyLength = 0;
        *keyData = nullptr;
        *isPassPhrase = false;
        *persistent = false;
        return ERROR_SUCCESS;
    }
    // The client gets its own copy and frees it with FreeMemory; it does not see later changes of
    // the key.
    void* buffer = CopyLocked(key.bytes.data(), key.bytes.size());
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *keyLength = static_cast<std::uint32_t>(key.bytes.size());
    *keyData = static_cast<std::uint8_t*>(buffer);
    *isPassPhrase = key.isPassPhrase;
    *persistent = key.persistent;
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::HostedNetworkSetSecondaryKey(HANDLE clientHandle,
                                                              std::uint32_t keyLength,
                                                              const std::uint8_t* keyData,
                                                              bool isPassPhrase, bool persistent) {
    if (const Outcome o = Hook("HostedNetworkSetSecondaryKey"); o.kind != Outcome::Kind::kProceed) {
        return o.code;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!KnownLocked(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    StoredSettings next = settings_;
    // Length 0 together with a null pointer removes the key. Only one of the two, such as length 0
    // with a valid pointer, is refused below.
    if (keyLength == 0 && keyData == nullptr) {
        next.secondaryKey = SecondaryKey{};
        return CommitLocked(next);
    }
    if (keyLength == 0 || keyData == nullptr || !IsValidKey(keyData, keyLength, isPassPhrase)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Only stored: an active network is neither ended nor told, as the radio receives the settings
    // in StartLocked.
    next.secondaryKey.present = true;
    next.secondaryKey.bytes.assign(keyData, keyData + keyLength);
    next.secondaryKey.isPassPhrase = isPassPhrase;
    next.secondaryKey.persistent = persistent;
    return CommitLocked(next);
}

// Returns a pointer, so the reason for a null is left for LastError to fetch.
void* HostedNetworkService::AllocateMemory(std::uint32_t size) {
    if (const Outcome o = Hook("AllocateMemory"); o.kind != Outcome::Kind::kProceed) {
        SetLastAllocationError(o.code);
        return nullptr;
    }
    void* memory = AllocateLocked(size);
    if (memory == nullptr) {
        SetLastAllocationError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

void HostedNetworkService::FreeMemory(void* memory) {
    // Memory that memory_ does not know as its own, or no longer does, is reported to the hooks
    // and not freed.
    if (!memory_.Free(memory)) {
        hooks_->ForeignFree(memory);
    }
}

Win32Error HostedNetworkService::LastError() {
    // Speaks of AllocateMemory; the functions that return a Win32 code do not set it.
    return LastAllocationError();
}

// --- controls and observation ---------------------------------------------------------------

Win32Error HostedNetworkService::SetModeAllowed(bool allowed) {
    // The enable property without handle or hooks: the same commit and recompute, so clients hear
    // of it as of any other change.
    std::lock_guard<std::mutex> guard(lock_);
    StoredSettings next = settings_;
    next.modeAllowed = allowed;
    if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
        return rc;
    }
    RecomputeLocked(wlan_hosted_network_reason_user_action);
    return ERROR_SUCCESS;
}

// Acts like a forced start from elsewhere: no handle is involved, and the state change is reported
// with user_action instead of success.
bool HostedNetworkService::StartAsOtherProgram() {
    std::lock_guard<std::mutex> guard(lock_);
    if (StartLocked(wlan_hosted_network_reason_user_action) != ERROR_SUCCESS) {
        return false;
    }
    forceStarted_ = true;
    return true;
}

bool HostedNetworkService::BlockedLocked(const MacAddress& mac) const {
    return std::find(settings_.blocked.begin(), settings_.blocked.end(), mac) !=
           settings_.blocked.end();
}

bool HostedNetworkService::AllowedLocked(const MacAddress& mac) const {
    return std::find(settings_.allowed.begin(), settings_.allowed.end(), mac) !=
           settings_.allowed.end();
}

AccessMode HostedNetworkService::ModeLocked() const {
    // A radio without access modes counts as open even if the store names another mode; otherwise
    // an allow-list it does not support would turn devices away here.
    return radio_->HasAccessModes() ? settings_.accessMode : AccessMode::kOpen;
}

bool HostedNetworkService::KeptOutLocked(const MacAddress& mac) const {
    // A blocked device is out in all modes, one not yet allowed only in allow-list mode. In ask
    // mode it is let in and counted as a peer, and WaitingDevices lists it.
    return BlockedLocked(mac) || (ModeLocked() == AccessMode::kAllowList && !AllowedLocked(mac));
}

// Stores the new lists, then changes the radio, and takes both back if the radio refuses. A device
// already blocked skips the store but goes through the radio steps again, so a repeated call still
// puts it out.
Win32Error HostedNetworkService::BlockDevice(const MacAddress& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    const StoredSettings before = settings_;
    // Taken before the commit, which removes the device from the allowed list.
    const bool wasAllowed = AllowedLocked(mac);
    if (!BlockedLocked(mac)) {
        StoredSettings next = settings_;
        next.blocked.push_back(mac);
        // A device is on one list at most.
        std::erase(next.allowed, mac);
        if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    // While idle there is nothing to tell the radio; it is given the lists with the settings at
    // the next start.
    if (state_ == wlan_hosted_network_active) {
        // Off the radio's accept list first: there it would outweigh the deny list.
        if (wasAllowed && radio_->HasAccessModes()) {
            if (const Win32Error rc = radio_->RevokeStation(mac); rc != ERROR_SUCCESS) {
                CommitLocked(before);
                return rc;
            }
        }
        if (const Win32Error rc = radio_->DenyStation(mac); rc != ERROR_SUCCESS) {
            // Undoes the RevokeStation above, so the radio again agrees with the restored lists.
            if (wasAllowed && radio_->HasAccessModes()) {
                radio_->AdmitStation(mac);
            }
            // Equal when the device was blocked before the call; then there is nothing to write
            // back.
            if (settings_ != before) {
                CommitLocked(before);  // the list stays as it was
            }
            return rc;
        }
        // Takes the device off the peers at once, without waiting for the radio's report; does
        // nothing if it was not joined.
        PeerLeft(mac, wlan_hosted_network_reason_user_action);
    }
    return ERROR_SUCCESS;
}

// Takes the device off the blocked list only. Blocking removed it from the allowed list, and that
// is not undone, so in allow-list mode it stays out until AllowDevice is called.
Win32Error HostedNetworkService::UnblockDevice(const MacAddress& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!BlockedLocked(mac)) {
        return ERROR_NOT_FOUND;
    }
    const StoredSettings before = settings_;
    StoredSettings next = settings_;
    // The find cannot miss: BlockedLocked was true and the lock has been held since.
    next.blocked.erase(std::find(next.blocked.begin(), next.blocked.end(), mac));
    if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (state_ == wlan_hosted_network_active) {
        // AllowStation undoes DenyStation; the accept list has its own pair, AdmitStation and
        // RevokeStation.
        if (const Win32Error rc = radio_->AllowStation(mac); rc != ERROR_SUCCESS) {
            CommitLocked(before);
            return rc;
        }
    }
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::BlockedDevices(std::vector<MacAddress>* macs) {
    if (macs == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    *macs = settings_.blocked;
    return ERROR_SUCCESS;
}

// Stores the mode, hands it to a running radio together with the allowed list, and then sends away
// peers the new mode keeps out. If the radio refuses, the old mode is stored again and no peer is
// touched.
Win32Error HostedNetworkService::SetAccessMode(AccessMode mode) {
    // An enum can hold other numbers through a cast; such a value must not reach the store.
    if (mode != AccessMode::kOpen && mode != AccessMode::kAllowList && mode != AccessMode::kAsk) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!radio_->HasAccessModes()) {
        return ERROR_NOT_SUPPORTED;
    }
    if (settings_.accessMode == mode) {
        return ERROR_SUCCESS;
    }
    const StoredSettings before = settings_;
    StoredSettings next = settings_;
    next.accessMode = mode;
    if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
        return rc;
    }
    // The stored mode is enough while idle, as StartLocked passes the settings on.
    if (state_ != wlan_hosted_network_active) {
        return ERROR_SUCCESS;
    }
    if (const Win32Error rc = radio_->SetAccessMode(mode, settings_.allowed); rc != ERROR_SUCCESS) {
        CommitLocked(before);
        return rc;
    }
    if (mode == AccessMode::kAllowList) {
        // A copy, because PeerLeft erases from peers_ and would upset a loop over it. With A, B
        // and C joined and only A allowed, B and C are sent away.
        const std::vector<MacAddress> joined = peers_;
        for (const MacAddress& mac : joined) {
            if (!AllowedLocked(mac)) {
                radio_->RevokeStation(mac);
                PeerLeft(mac, wlan_hosted_network_reason_user_action);
            }
        }
    }
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::GetAccessMode(AccessMode* mode) {
    if (mode == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Not supported rather than the stored value, which would have no effect on such a radio.
    if (!radio_->HasAccessModes()) {
        return ERROR_NOT_SUPPORTED;
    }
    *mode = settings_.accessMode;
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::AllowDevice(const MacAddress& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!radio_->HasAccessModes()) {
        return ERROR_NOT_SUPPORTED;
    }
    // An allowed device is on no other list, so neither the store nor the radio has anything to
    // change.
    if (AllowedLocked(mac)) {
        return ERROR_SUCCESS;
    }
    // Taken before the commit takes the device off the blocked list; it decides which radio steps
    // are needed and which to undo.
    const bool wasBlocked = BlockedLocked(mac);
    const StoredSettings before = settings_;
    StoredSettings next = settings_;
    std::erase(next.blocked, mac);
    next.allowed.push_back(mac);
    if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (state_ != wlan_hosted_network_active) {
        return ERROR_SUCCESS;
    }
    // Off the deny list first, then onto the accept list; a device that was not blocked skips this
    // step.
    if (wasBlocked) {
        if (const Win32Error rc = radio_->AllowStation(mac); rc != ERROR_SUCCESS) {
            CommitLocked(before);
            return rc;
        }
    }
    if (const Win32Error rc = radio_->AdmitStation(mac); rc != ERROR_SUCCESS) {
        // Puts the deny entry back before the lists are restored, so a device that was blocked
        // stays blocked on the radio too.
        if (wasBlocked) {
            radio_->DenyStation(mac);
        }
        CommitLocked(before);
        return rc;
    }
    return ERROR_SUCCESS;
}

// Removes the device from the allowed list without blocking it. The order is the one used
// throughout: store, radio, and the old settings again if the radio refuses.
Win32Error HostedNetworkService::ForgetDevice(const MacAddress& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!radio_->HasAccessModes()) {
        return ERROR_NOT_SUPPORTED;
    }
    if (std::find(settings_.allowed.begin(), settings_.allowed.end(), mac) ==
        settings_.allowed.end()) {
        return ERROR_NOT_FOUND;
    }
    const StoredSettings before = settings_;
    StoredSettings next = settings_;
    std::erase(next.allowed, mac);
    if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (state_ != wlan_hosted_network_active) {
        return ERROR_SUCCESS;
    }
    if (const Win32Error rc = radio_->RevokeStation(mac); rc != ERROR_SUCCESS) {
        CommitLocked(before);
        return rc;
    }
    // Only the allow-list ends its stay. In the other modes it remains in peers_, and in ask mode
    // WaitingDevices lists it from now on.
    if (settings_.accessMode == AccessMode::kAllowList) {
        PeerLeft(mac, wlan_hosted_network_reason_user_action);
    }
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::AllowedDevices(std::vector<MacAddress>* macs) {
    if (macs == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!radio_->HasAccessModes()) {
        return ERROR_NOT_SUPPORTED;
    }
    *macs = settings_.allowed;
    return ERROR_SUCCESS;
}

Win32Error HostedNetworkService::WaitingDevices(std::vector<MacAddress>* macs) {
    if (macs == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!radio_->HasAccessModes()) {
        return ERROR_NOT_SUPPORTED;
    }
    // Cleared before the early return, so a caller's old entries are not taken for waiting
    // devices.
    macs->clear();
    if (state_ != wlan_hosted_network_active || settings_.accessMode != AccessMode::kAsk) {
        return ERROR_SUCCESS;
    }
    // Worked out afresh from two lists, with no third one to keep in step: with A, B and C joined
    // and B allowed, the answer is A and C, in the order they joined.
    for (const MacAddress& mac : peers_) {
        if (!AllowedLocked(mac)) {
            macs->push_back(mac);
        }
    }
    return ERROR_SUCCESS;
}

// ForceStop without a handle or a hook; does nothing when the network is not active.
void HostedNetworkService::StopAsOtherProgram() {
    std::lock_guard<std::mutex> guard(lock_);
    EndActiveLocked(wlan_hosted_network_reason_user_action);
}

void HostedNetworkService::Report(const std::function<void(RadioEvents&)>& report) {
    std::lock_guard<std::mutex> guard(lock_);
    // Runs with lock_ held, as the RadioEvents methods expect. The function must therefore not
    // call a method that locks, such as Status or Peers, or it would wait for itself.
    report(*this);
}

void HostedNetworkService::InjectNotification(std::uint32_t source, std::uint32_t code,
                                              const void* data, std::uint32_t dataSize) {
    std::lock_guard<std::mutex> guard(lock_);
    // Goes to API clients only: state_ does not change and the model listener hears nothing, so
    // the two can disagree afterwards.
    QueueLocked({source, code, data, dataSize, true});
}

// Changes stored settings behind the running network: the state is not recomputed and the radio is
// not told. The edit works on a copy under lock_, so it must not call locking methods, and a store
// failure discards it.
Win32Error HostedNetworkService::EditSettings(const std::function<void(StoredSettings&)>& edit,
                                              bool configureFirst) {
    std::lock_guard<std::mutex> guard(lock_);
    StoredSettings next = settings_;
    if (configureFirst && !next.configured && !MakeDefaultsLocked(&next)) {
        return ERROR_GEN_FAILURE;
    }
    edit(next);
    // The edit can put a device on both lists; this restores the rule before anything is stored.
    KeepListsApart(&next);
    return CommitLocked(next);
}

void HostedNetworkService::WaitIdle() {
    Lock lock(lock_);
    // Concerns the notifications of API clients; model events wait in events_, which is not looked
    // at here.
    clients_.WaitIdle(lock);
}

WLAN_HOSTED_NETWORK_STATE HostedNetworkService::State() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

// A copy, since the list may change as soon as the lock is released.
std::vector<MacAddress> HostedNetworkService::Peers() const {
    std::lock_guard<std::mutex> guard(lock_);
    return peers_;
}

StoredSettings HostedNetworkService::Settings() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

int HostedNetworkService::OpenHandleCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Count();
}

int HostedNetworkService::UseCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Users();
}

std::size_t HostedNetworkService::OutstandingAllocations() const {
    // Asked without lock_, as in FreeMemory, so memory_ has to guard its own records.
    return memory_.Outstanding();
}

std::uint64_t HostedNetworkService::NotificationsDelivered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.Delivered();
}

}  // namespace qm::hosted
