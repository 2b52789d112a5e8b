/*
 * Answers the WLAN hosted-network calls by calling the service over its link, and turns the
 * service's signals into WLAN notifications. Calls wait for their reply on the caller's thread;
 * fetch replies and signals are handled on the link's thread. A fetch reads the properties, then
 * the clients, and the mirror compares both with what the callers last heard; Deliver queues the
 * differences for the dispatcher's thread. lock_ guards the cached properties, the mirror, the
 * start counts and the presence flags. Attach must come before the first fetch or service call.
 */
#include "remote/wlan/remote_hosted_network.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "clients/mac_address.h"
#include "platform/linux/common/name_uuid.h"
#include "remote/bus/call_results.h"
#include "remote/wlan/wlan_shapes.h"
#include "service/api/bus_names.h"
#include "util/text.h"

namespace qm::remote {

using namespace wlan;

namespace {

constexpr std::uint32_t kDefaultSecurity[2] = {DOT11_AUTH_ALGO_RSNA_PSK, DOT11_CIPHER_ALGO_CCMP};

// Clients whose MAC address does not parse are skipped, so the result can be shorter than the list
// given. Peer counts must therefore come from this result, not from the clients.
std::vector<PeerMac> MacsOf(const std::vector<client::ClientInfo>& clients) {
    std::vector<PeerMac> macs;
    for (const client::ClientInfo& c : clients) {
        PeerMac mac{};
        if (ParseDeviceMac(std::string_view(c.mac), &mac)) {
            macs.push_back(mac);
        }
    }
    return macs;
}

// A string_view must not be built from a null pointer, so null text from the bus reads as empty.
std::string_view Text(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

RemoteHostedNetwork::RemoteHostedNetwork(Events events) : events_(std::move(events)) {}

RemoteHostedNetwork::~RemoteHostedNetwork() = default;

// The link is kept as a pointer and must outlive its use here. `connections` may be null: the
// fetch, the signals and MarkAbsent then pass over the sharing part.
void RemoteHostedNetwork::Attach(client::ServiceLink* link, ConnectionsCache* connections) {
    link_ = link;
    service_ = client::ServiceClient(link);
    connections_ = connections;
}

// The outcome of wait_for is not needed, since the flags are read again under the lock. An absent
// service also counts as a finished first fetch, so the wait can end early with false; a timeout
// before the first fetch is done gives false too.
bool RemoteHostedNetwork::WaitForFirstFetch(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(lock_);
    fetched_.wait_for(lock, limit, [this] { return firstFetchDone_; });
    return firstFetchDone_ && present_;
}

bool RemoteHostedNetwork::ServicePresent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return present_;
}

// MarkAbsent leaves properties_ as they were, so without the presence test a name from before the
// service went would still be returned.
std::string RemoteHostedNetwork::InterfaceName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return present_ ? properties_.interfaceName : std::string();
}

// ---- Calls -------------------------------------------------------------------------------

Win32Error RemoteHostedNetwork::Control(const client::ServiceError& error) {
    // Neither success nor an absent service touches an earlier refusal: it stays until
    // TakeLastRefusal takes it or a later refusal replaces it.
    if (!error.Ok() && !ServiceMissing(error)) {
        // Only the service's own sentence: a bare error name says nothing to a person.
        std::lock_guard<std::mutex> guard(lock_);
        lastRefusal_ = Utf8ToUtf16(error.sentence);
    }
    return Win32FromError(error);
}

// Reading and clearing are one step under the lock, so two callers cannot both get the same
// refusal.
std::u16string RemoteHostedNetwork::TakeLastRefusal() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(lastRefusal_, std::u16string());
}

// The bus call is made before lock_ is taken, so signals can be handled while it waits. On failure
// *properties still gets the last known values beside the error, and the caller decides whether
// they will do.
client::ServiceError RemoteHostedNetwork::FetchProperties(client::HotspotProperties* properties) {
    client::HotspotProperties fresh;
    const client::ServiceError error = service_.Hotspot(&fresh);
    std::lock_guard<std::mutex> guard(lock_);
    if (error.Ok()) {
        properties_ = fresh;
    }
    *properties = properties_;
    return error;
}

// ---- WlanApi -----------------------------------------------------------------------------

Win32Error RemoteHostedNetwork::OpenHandle(std::uint32_t clientVersion,
                                           std::uint32_t* negotiatedVersion, HANDLE* clientHandle) {
    // Versions 1 and 2 are accepted and given back unchanged as the negotiated version; a refused
    // call writes neither output.
    if (negotiatedVersion == nullptr || clientHandle == nullptr ||
        (clientVersion != 1 && clientVersion != 2)) {
        return ERROR_INVALID_PARAMETER;
    }
    const HANDLE handle = dispatcher_.Open();
    {
        // The entry is needed even at zero: CloseHandle and HostedNetworkStopUsing look the handle
        // up in starts_, while the other calls ask the dispatcher.
        std::lock_guard<std::mutex> guard(lock_);
        starts_[handle] = 0;
    }
    *negotiatedVersion = clientVersion;
    *clientHandle = handle;
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::CloseHandle(HANDLE clientHandle) {
    int starts = 0;
    {
        // Taking the count and erasing the entry in one locked step lets a single caller close the
        // handle; a second one gets ERROR_INVALID_HANDLE. The bus calls then run without lock_.
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        if (it == starts_.end()) {
            return ERROR_INVALID_HANDLE;
        }
        starts = it->second;
        starts_.erase(it);
    }
    // The handle's starts are undone now; should the service refuse (no password is asked for
    // on the way out), they end with this process's bus connection.
    for (int i = 0; i < starts; ++i) {
        // A handle with three starts sends up to three Release calls, and the first that fails
        // ends the loop. A null link, before Attach, sends none.
        if (link_ == nullptr ||
            !link_->Call(client::ReadCall(bus::kHotspotInterface, "Release")).Ok()) {
            break;
        }
    }
    // lock_ must not be held here: the callback being waited for may call back into this object
    // and need it.
    dispatcher_.Close(clientHandle);  // waits for a callback in progress for it
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::RegisterNotification(HANDLE clientHandle, std::uint32_t source,
                                                     bool /*ignoreDuplicate*/,
                                                     WLAN_NOTIFICATION_CALLBACK callback,
                                                     void* context) {
    return dispatcher_.Register(clientHandle, source, callback, context);
}

Win32Error RemoteHostedNetwork::HostedNetworkInitSettings(HANDLE clientHandle) {
    // The service makes its first name, client limit and key itself.
    return dispatcher_.Known(clientHandle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

Win32Error RemoteHostedNetwork::HostedNetworkQueryProperty(HANDLE clientHandle,
                                                           WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                           std::uint32_t* dataSize, void** data,
                                                           WLAN_OPCODE_VALUE_TYPE* valueType) {
    if (dataSize == nullptr || data == nullptr || valueType == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::uint8_t> reply;
    // The settings and the enable flag can be set by the caller; the security case below changes
    // this to query-only.
    WLAN_OPCODE_VALUE_TYPE type = wlan_opcode_value_type_set_by_user;
    switch (opCode) {
        case wlan_hosted_network_opcode_connection_settings:
        case wlan_hosted_network_opcode_enable: {
            client::HotspotProperties properties;
            const client::ServiceError error = FetchProperties(&properties);
            const bool missing = ServiceMissing(error);
            // An absent service does not fail the query: the answer then comes from the last
            // properties known, or from their defaults when none were ever read. Other errors go
            // back to the caller.
            if (!error.Ok() && !missing) {
                return Win32FromError(error);
            }
            if (opCode == wlan_hosted_network_opcode_enable) {
                // The flag travels as a four-byte integer, the same form HostedNetworkSetProperty
                // reads, not as a one-byte bool.
                const std::int32_t enabled = properties.allowed ? 1 : 0;
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&enabled);
                reply.assign(bytes, bytes + sizeof enabled);
                break;
            }
            // An empty name from a service that answered means that there is no usable
            // configuration. When the service is absent, the query succeeds with an SSID of length
            // 0 instead.
            if (properties.name.empty() && !missing) {
                return ERROR_BAD_CONFIGURATION;
            }
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s{};
            // The length counts bytes, not characters, and is capped at the size of the SSID
            // array. The rest of the array stays zero because s was zeroed; the SSID carries no
            // terminator of its own.
            const std::size_t length =
                std::min<std::size_t>(properties.name.size(), DOT11_SSID_MAX_LENGTH);
            s.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(length);
            std::memcpy(s.hostedNetworkSSID.ucSSID, properties.name.data(), length);
            s.dwMaxNumberOfPeers = properties.maxClients;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&s);
            reply.assign(bytes, bytes + sizeof s);
            break;
        }
        case wlan_hosted_network_opcode_security_settings: {
            // WPA2-PSK with CCMP in both of the service's securities (the transition mode
            // adds SAE beside it).
            const WLAN_HOSTED_NETWORK_SECURITY_SETTINGS security{
                static_cast<DOT11_AUTH_ALGORITHM>(kDefaultSecurity[0]),
                static_cast<DOT11_CIPHER_ALGORITHM>(kDefaultSecurity[1])};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&security);
            reply.assign(bytes, bytes + sizeof security);
            type = wlan_opcode_value_type_query_only;
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
    // The caller gets a buffer of its own, to be given back through FreeMemory. The outputs are
    // written only once the copy exists, so a failed query leaves them as they were.
    void* buffer = memory_.Copy(reply.data(), reply.size());
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *dataSize = static_cast<std::uint32_t>(reply.size());
    *data = buffer;
    *valueType = type;
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::HostedNetworkSetProperty(HANDLE clientHandle,
                                                         WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                         std::uint32_t dataSize, const void* data) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    if (data == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    client::HotspotChanges changes;
    switch (opCode) {
        case wlan_hosted_network_opcode_connection_settings: {
            // The size must match exactly because the whole struct is copied. The enable flag
            // below also takes a larger buffer and reads its first four bytes.
            if (dataSize != sizeof(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS)) {
                return ERROR_INVALID_PARAMETER;
            }
            // Copied rather than cast, since the caller's buffer need not be aligned for the
            // struct.
            WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s;
            std::memcpy(&s, data, sizeof s);
            const std::uint32_t length = s.hostedNetworkSSID.uSSIDLength;
            // The length comes from the caller and must be checked before the name is built, or
            // the read could run past the end of ucSSID. An empty name is refused as well.
            if (length == 0 || length > DOT11_SSID_MAX_LENGTH) {
                return ERROR_INVALID_PARAMETER;
            }
            // Built from pointer and length, so the name needs no terminator and a zero byte
            // inside it is kept.
            changes.name.emplace(reinterpret_cast<const char*>(s.hostedNetworkSSID.ucSSID), length);
            changes.maxClients = s.dwMaxNumberOfPeers;
            break;
        }
        case wlan_hosted_network_opcode_enable: {
            if (dataSize < sizeof(std::int32_t)) {
                return ERROR_INVALID_PARAMETER;
            }
            std::int32_t enable;
            std::memcpy(&enable, data, sizeof enable);
            changes.allowed = enable != 0;
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
    const Win32Error result = Control(service_.Configure(changes));
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock_);
        // Fields the change did not carry keep their cached values: setting the enable flag leaves
        // name and maxClients alone. Updating here lets a query answered from the cache see the
        // new values before the service's own signal arrives.
        properties_.name = changes.name.value_or(properties_.name);
        properties_.maxClients = changes.maxClients.value_or(properties_.maxClients);
        properties_.allowed = changes.allowed.value_or(properties_.allowed);
    }
    return result;
}

Win32Error RemoteHostedNetwork::HostedNetworkQueryStatus(HANDLE clientHandle,
                                                         WLAN_HOSTED_NETWORK_STATUS** status) {
    if (status == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    client::HotspotProperties properties;
    std::vector<client::ClientInfo> clients;
    // The status is read from the service, not from the mirror, so it can be ahead of the
    // notifications. The clients are asked for only while the network is active, as no other state
    // reports peers.
    client::ServiceError error = service_.Hotspot(&properties);
    if (error.Ok() && properties.state == client::HotspotState::kActive) {
        error = service_.Clients(&clients);
    }
    // This also catches a service that went away between the two calls, when the properties were
    // read but the clients were not.
    if (ServiceMissing(error)) {
        properties = client::HotspotProperties{};  // unavailable, no adapter, no peers
        clients.clear();
    } else if (!error.Ok()) {
        return Win32FromError(error);
    }
    const WLAN_HOSTED_NETWORK_STATE state = StateShape(properties.state);
    const std::vector<PeerMac> peers =
        state == wlan_hosted_network_active ? MacsOf(clients) : std::vector<PeerMac>{};
    const auto count = static_cast<std::uint32_t>(peers.size());
    // The struct ends in a peer list, so its size depends on the count. The zero fill is what the
    // device id and BSSID show when they are not known.
    std::vector<std::uint8_t> buffer(HostedNetworkStatusSize(count), 0);
    auto* out = reinterpret_cast<WLAN_HOSTED_NETWORK_STATUS*>(buffer.data());
    out->HostedNetworkState = state;
    if (state != wlan_hosted_network_unavailable && !properties.interfaceName.empty()) {
        out->IPDeviceID = lnx::InterfaceGuid(properties.interfaceName);
    }
    PeerMac bssid{};
    if (ParseDeviceMac(std::string_view(properties.bssid), &bssid)) {
        std::memcpy(out->wlanHostedNetworkBSSID, bssid.data(), bssid.size());
    }
    out->dot11PhyType = PhyShape(properties.standard);
    // For example, 2412 MHz becomes 2412000.
    out->ulChannelFrequency = properties.frequencyMhz * 1000;  // kHz
    out->dwNumberOfPeers = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(out->PeerList[i].PeerMacAddress, peers[i].data(), 6);
        out->PeerList[i].PeerAuthState = wlan_hosted_network_peer_state_authenticated;
    }
    // Status and peers are one block, so the caller releases both with a single FreeMemory.
    void* copy = memory_.Copy(buffer.data(), buffer.size());
    if (copy == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *status = static_cast<WLAN_HOSTED_NETWORK_STATUS*>(copy);
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::HostedNetworkStartUsing(HANDLE clientHandle) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    // The call runs without lock_, so the handle may be closed meanwhile; that is why it is looked
    // up again before its count is raised. A start that fails is not counted.
    const Win32Error result = Control(service_.Start(false));
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        if (it != starts_.end()) {
            ++it->second;
        }
    }
    return result;
}

Win32Error RemoteHostedNetwork::HostedNetworkStopUsing(HANDLE clientHandle) {
    {
        // A handle may release only starts of its own: with a count of 0 the service is not called
        // at all. The lock ends with this block so that it is not held across the bus call.
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        if (it == starts_.end()) {
            return ERROR_INVALID_HANDLE;
        }
        if (it->second == 0) {
            return ERROR_INVALID_STATE;
        }
    }
    const Win32Error result = Control(service_.Release());
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = starts_.find(clientHandle);
        // The count may have been set to 0 during the call, when the network stopped or the
        // service went away. Without the second test it would fall to -1.
        if (it != starts_.end() && it->second > 0) {
            --it->second;
        }
    }
    return result;
}

Win32Error RemoteHostedNetwork::HostedNetworkForceStart(HANDLE clientHandle) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    // A forced start is not counted for the handle, so closing the handle sends no Release for it.
    return Control(service_.Start(true));
}

Win32Error RemoteHostedNetwork::HostedNetworkForceStop(HANDLE clientHandle) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    // The start counts are not touched here: Deliver clears them when the news arrives that the
    // network has left the active state.
    return Control(service_.Stop());
}

Win32Error RemoteHostedNetwork::HostedNetworkQuerySecondaryKey(HANDLE clientHandle,
                                                               std::uint32_t* keyLength,
                                                               std::uint8_t** keyData,
                                                               bool* isPassPhrase,
                                                               bool* persistent) {
    if (keyLength == nullptr || keyData == nullptr || isPassPhrase == nullptr ||
        persistent == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    std::string text;
    bool kept = false;
    const client::ServiceError error = service_.GetKey(&text, &kept);
    // This error does not pass through Control, so the service's sentence is not kept for
    // TakeLastRefusal.
    if (!error.Ok()) {
        return Win32FromError(error);
    }
    std::vector<std::uint8_t> bytes;
    bool passphrase = false;
    // An empty text means that no key is set, which is not an error: the call succeeds with length
    // 0, null data and both flags false. Text that cannot be turned into key bytes gives
    // ERROR_INVALID_DATA.
    const bool shaped = text.empty() || KeyBytesOf(text, &bytes, &passphrase);
    std::fill(text.begin(), text.end(), '\0');
    if (!shaped) {
        return ERROR_INVALID_DATA;
    }
    // The copy has to be made before the fill below zeroes its source. A null copy is a failure
    // only when there were bytes to copy, hence the test on size further down.
    void* copy = bytes.empty() ? nullptr : memory_.Copy(bytes.data(), bytes.size());
    const std::size_t size = bytes.size();
    std::fill(bytes.begin(), bytes.end(), 0);
    if (size > 0 && copy == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *keyLength = static_cast<std::uint32_t>(size);
    *keyData = static_cast<std::uint8_t*>(copy);
    *isPassPhrase = size > 0 && passphrase;
    *persistent = size > 0 && kept;
    return ERROR_SUCCESS;
}

Win32Error RemoteHostedNetwork::HostedNetworkSetSecondaryKey(HANDLE clientHandle,
                                                             std::uint32_t keyLength,
                                                             const std::uint8_t* keyData,
                                                             bool isPassPhrase, bool persistent) {
    if (!dispatcher_.Known(clientHandle)) {
        return ERROR_INVALID_HANDLE;
    }
    std::string text;
    // A length of 0 is refused, so this call cannot be used to remove the key. The conversion runs
    // only once pointer and length have passed.
    if (keyLength == 0 || keyData == nullptr ||
        !KeyTextOf(keyData, keyLength, isPassPhrase, &text)) {
        return ERROR_INVALID_PARAMETER;
    }
    const Win32Error result = Control(service_.SetKey(text, persistent));
    std::fill(text.begin(), text.end(), '\0');
    return result;
}

void* RemoteHostedNetwork::AllocateMemory(std::uint32_t size) {
    void* memory = memory_.Allocate(size);
    // The caller gets just a null pointer, so the cause is left where LastError finds it. A
    // successful allocation does not touch the error stored earlier.
    if (memory == nullptr) {
        qm::hosted::SetLastAllocationError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

void RemoteHostedNetwork::FreeMemory(void* memory) {
    memory_.Free(memory);  // a buffer not handed out here is left alone
}

Win32Error RemoteHostedNetwork::LastError() {
    return qm::hosted::LastAllocationError();
}

// ---- The service's comings, goings and signals (the link's thread) -------------------------

void RemoteHostedNetwork::OnSubscribed() {
    // The fetch starts once the signals are subscribed: the other way round, a change between the
    // reply and the subscription would go unheard.
    StartFetch();
}

void RemoteHostedNetwork::OnOwnerChanged(const std::string& newOwner) {
    // On D-Bus an empty new owner means that nobody holds the name any more. Any other value
    // starts a new fetch, also when one owner directly replaces another, because what was known
    // came from the old one.
    if (newOwner.empty()) {
        MarkAbsent();
    } else {
        StartFetch();
    }
}

void RemoteHostedNetwork::OnDisconnected() {
    MarkAbsent();
}

void RemoteHostedNetwork::StartFetch() {
    // Each reply compares its own number with the current one and is dropped when a later fetch or
    // MarkAbsent has moved on. If fetch 4 is still out when fetch 5 starts, the replies to 4 find
    // 5 and do nothing.
    const std::uint64_t generation = ++fetchGeneration_;
    // A message signalled from here on may also turn up in the GetMessages reply; the list
    // remembers those so that they are not reported twice.
    signalledSinceFetch_.clear();
    link_->CallAsync(client::GetAllCall(bus::kHotspotInterface),
                     [this, generation](sd_bus_message* reply, const client::CallOutcome& outcome) {
                         if (generation != fetchGeneration_) {
                             return;
                         }
                         client::ServiceError error = client::ErrorOf(outcome);
                         client::HotspotProperties fresh;
                         client::Dictionary read;
                         // A reply that arrived but cannot be read is turned into an error, so
                         // that OnPropertiesFetched treats it like a refused call and does not
                         // store half-read values.
                         if (error.Ok() && (client::ReadDictionary(reply, &read) < 0 ||
                                            !client::ApplyHotspotProperties(read, &fresh))) {
                             error = client::ServiceError{client::ErrorKind::kBadReply, {}, {}};
                         }
                         OnPropertiesFetched(generation, error, fresh);
                     });
    if (connections_ != nullptr) {
        link_->CallAsync(
            client::GetAllCall(bus::kSharingInterface),
            [this, generation](sd_bus_message* reply, const client::CallOutcome& outcome) {
                client::Dictionary read;
                client::SharingProperties fresh;
                // A stale, failed or unreadable reply leaves the cache as it is; otherwise the
                // fetched properties replace it as a whole.
                if (generation == fetchGeneration_ && outcome.Ok() &&
                    client::ReadDictionary(reply, &read) >= 0 &&
                    client::ApplySharingProperties(read, &fresh)) {
                    connections_->Replace(std::move(fresh));
                }
            });
    }
    link_->CallAsync(client::ReadCall(bus::kServiceInterface, "GetMessages"),
                     [this, generation](sd_bus_message* reply, const client::CallOutcome& outcome) {
                         if (generation != fetchGeneration_ || !outcome.Ok()) {
                             return;
                         }
                         std::vector<std::string> texts;
                         if (sd_bus_message_enter_container(reply, 'a', "s") < 0) {
                             return;
                         }
                         const char* text = nullptr;
                         // The read gives 0 at the end of the array and a negative value on an
                         // error, and either ends the loop. The text belongs to the message, so it
                         // is copied.
                         while (sd_bus_message_read(reply, "s", &text) > 0) {
                             texts.emplace_back(Text(text));
                         }
                         for (const std::string& t : texts) {
                             // A message already reported by its signal since the fetch began is
                             // not repeated.
                             auto seen = std::find(signalledSinceFetch_.begin(),
                                                   signalledSinceFetch_.end(), t);
                             if (seen != signalledSinceFetch_.end()) {
                                 // One entry is used up per match: a text signalled once but
                                 // listed twice is skipped the first time and reported the second.
                                 signalledSinceFetch_.erase(seen);
                                 continue;
                             }
                             ReportMessage(t);
                         }
                     });
}

void RemoteHostedNetwork::OnPropertiesFetched(std::uint64_t generation,
                                              const client::ServiceError& error,
                                              const client::HotspotProperties& properties) {
    if (ServiceMissing(error)) {
        MarkAbsent();
        return;
    }
    if (!error.Ok()) {
        // The service is there but would not say its state (for example the bus's policy
        // refuses it): the network stays as the callers know it.
        ReportMessage("The Quillmoor service did not give its state: " + client::Describe(error));
        // Presence is set before firstFetchDone_, because WaitForFirstFetch needs both: a waiter
        // that saw the fetch done first would report the service as absent.
        SetPresence(true);
        std::lock_guard<std::mutex> guard(lock_);
        firstFetchDone_ = true;
        fetched_.notify_all();
        return;
    }
    {
        // The mirror is not told yet: state and peers are compared together once the clients are
        // known. The device id must be in place before then, as Deliver stamps it on the
        // notifications.
        std::lock_guard<std::mutex> guard(lock_);
        properties_ = properties;
        deviceId_ = properties.interfaceName.empty() ? qm::Guid{}
                                                     : lnx::InterfaceGuid(properties.interfaceName);
    }
    // The clients next: signals that come meanwhile find the state as fetched.
    link_->CallAsync(client::ReadCall(bus::kHotspotInterface, "GetClients"),
                     [this, generation](sd_bus_message* reply, const client::CallOutcome& outcome) {
                         if (generation != fetchGeneration_) {
                             return;
                         }
                         client::ServiceError clientsError = client::ErrorOf(outcome);
                         std::vector<client::ClientInfo> clients;
                         client::DictionaryList list;
                         if (clientsError.Ok() && client::ReadDictionaryList(reply, &list) >= 0) {
                             for (const client::Dictionary& entry : list) {
                                 client::ClientInfo info;
                                 if (client::ParseClient(entry, &info)) {
                                     clients.push_back(std::move(info));
                                 }
                             }
                         }
                         OnClientsFetched(clientsError, clients);
                     });
}

void RemoteHostedNetwork::OnClientsFetched(const client::ServiceError& error,
                                           const std::vector<client::ClientInfo>& clients) {
    if (ServiceMissing(error)) {
        MarkAbsent();
        return;
    }
    peerNews_.Signal();  // the service's clients may have changed while it was not heard
    {
        std::lock_guard<std::mutex> guard(lock_);
        // present_ still holds the value from before this fetch, since SetPresence runs further
        // down. That tells a service that has just appeared from a refresh of one already known,
        // and the two give different reasons.
        const WLAN_HOSTED_NETWORK_STATE before = mirror_.State();
        const auto reason = before == wlan_hosted_network_unavailable && !present_
                                ? wlan_hosted_network_reason_interface_available
                                : wlan_hosted_network_reason_success;
        // The state is taken from properties_, not from the earlier reply, because a signal may
        // have changed it between the two replies.
        Deliver(mirror_.OnFetched(StateShape(properties_.state), MacsOf(clients), reason));
    }
    // Called with lock_ released: SetPresence takes the lock itself, and std::mutex cannot be
    // locked twice by one thread.
    SetPresence(true);
    std::lock_guard<std::mutex> guard(lock_);
    firstFetchDone_ = true;
    fetched_.notify_all();
}

void RemoteHostedNetwork::MarkAbsent() {
    if (connections_ != nullptr) {
        connections_->Forget();
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Raised under the lock and before the mirror changes, so that a late reply cannot bring
        // the old state back.
        ++fetchGeneration_;  // answers to an earlier fetch no longer count
        Deliver(mirror_.OnServiceGone());
        // Deliver clears the counts only when the network leaves the active state, so they are
        // cleared here for every other state as well.
        for (auto& entry : starts_) {
            entry.second = 0;  // a service that comes back knows none of them
        }
        // Absence is an answer too: without this, WaitForFirstFetch would sit out its whole limit
        // when no service is running.
        firstFetchDone_ = true;
        fetched_.notify_all();
    }
    SetPresence(false);
}

void RemoteHostedNetwork::SetPresence(bool present) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The first call is reported even when it equals the initial value of present_, so the
        // listener learns of an absent service at startup. Later calls are reported only on a
        // change.
        changed = present != present_ || !presenceReported_;
        present_ = present;
        presenceReported_ = true;
    }
    // The handler runs without lock_, so it can call methods such as ServicePresent that take the
    // lock.
    if (changed && events_.presence) {
        events_.presence(present);
    }
}

void RemoteHostedNetwork::ReportMessage(const std::string& text) {
    if (events_.message) {
        events_.message(text);
    }
}

// Under lock_.
void RemoteHostedNetwork::Deliver(const HostedNetworkMirror::Notifications& notes) {
    // Holding lock_ from the mirror's change to the end of this loop keeps the queue in the order
    // of the changes. deviceId_ must already be that of the interface concerned.
    for (const WlanNotification& note : notes) {
        dispatcher_.Queue(note.code, note.payload.data(),
                          static_cast<std::uint32_t>(note.payload.size()), deviceId_);
    }
    // The service forgets every start when the network stops: only then, not whenever a
    // notification finds it not active (a start's reply may come before the news of it).
    const bool active = mirror_.State() == wlan_hosted_network_active;
    // If a start's reply raises a count to 1 while the mirror is still idle, the later change to
    // active leaves it at 1. The next change from active to another state sets it to 0.
    if (wasActive_ && !active) {
        for (auto& entry : starts_) {
            entry.second = 0;
        }
    }
    wasActive_ = active;
}

void RemoteHostedNetwork::OnHotspotChanged(const client::Dictionary& changed) {
    std::lock_guard<std::mutex> guard(lock_);
    // The changes go into a copy first, so a dictionary that cannot be applied leaves properties_
    // untouched. Values the signal does not carry keep what was known.
    client::HotspotProperties next = properties_;
    if (!client::ApplyHotspotProperties(changed, &next)) {
        return;
    }
    const bool radio = changed.Has("SoftwareRadioOn") || changed.Has("HardwareRadioOn");
    // Compared before properties_ is overwritten. The mirror does not filter radio changes, so a
    // signal that repeats the known values has to be stopped here.
    const bool radioChanged = next.softwareRadioOn != properties_.softwareRadioOn ||
                              next.hardwareRadioOn != properties_.hardwareRadioOn;
    properties_ = next;
    // The id is renewed before the deliveries below, so a signal with both a new interface and a
    // new state reports the state under the new interface.
    if (changed.Has("Interface")) {
        deviceId_ =
            next.interfaceName.empty() ? qm::Guid{} : lnx::InterfaceGuid(next.interfaceName);
    }
    if (changed.Has("State")) {
        Deliver(mirror_.OnStateChanged(StateShape(next.state), StateReasonShape(next.stateReason)));
    }
    if (radio && radioChanged) {
        Deliver(mirror_.OnRadioStateChanged(RadioShape(next.softwareRadioOn),
                                            RadioShape(next.hardwareRadioOn)));
    }
}

void RemoteHostedNetwork::OnClientSignal(std::string_view member, sd_bus_message* signal) {
    // Threads waiting for peer news wake for a ClientUpdated too, although that signal gives no
    // WLAN notification.
    peerNews_.Signal();
    if (member == "ClientUpdated") {
        return;  // an address or a name: the look-ups read them
    }
    PeerMac mac{};
    HostedNetworkMirror::Notifications notes;
    if (member == "ClientJoined") {
        client::Dictionary entry;
        client::ClientInfo info;
        // An entry that cannot be read, or whose MAC address does not parse, is dropped before the
        // lock is taken, and the mirror stays as it was.
        if (client::ReadDictionary(signal, &entry) < 0 || !client::ParseClient(entry, &info) ||
            !ParseDeviceMac(std::string_view(info.mac), &mac)) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        Deliver(mirror_.OnPeerJoined(mac, wlan_hosted_network_reason_peer_arrived));
    } else if (member == "ClientLeft") {
        const char* text = nullptr;
        const char* reason = nullptr;
        // Both strings must be present: the read gives 0 or less when it fails. They belong to the
        // signal, so they are used only while it is being handled.
        if (sd_bus_message_read(signal, "ss", &text, &reason) <= 0 ||
            !ParseDeviceMac(Text(text), &mac)) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        Deliver(mirror_.OnPeerLeft(mac, LeftReasonShape(Text(reason))));
    }
}

void RemoteHostedNetwork::OnServiceSignal(sd_bus_message* signal) {
    // Interface and member decide the route: messages are reported at once, property changes go to
    // the hotspot or the sharing cache, and other hotspot signals are taken as client news.
    // Signals that match none of these are ignored.
    const std::string_view interface = Text(sd_bus_message_get_interface(signal));
    const std::string_view member = Text(sd_bus_message_get_member(signal));
    if (interface == bus::kServiceInterface && member == "Message") {
        const char* text = nullptr;
        if (sd_bus_message_read(signal, "s", &text) > 0 && text != nullptr) {
            // Noted before it is reported, so that a GetMessages reply still on its way skips the
            // same text.
            signalledSinceFetch_.emplace_back(text);
            ReportMessage(text);
        }
        return;
    }
    if (interface == "org.freedesktop.DBus.Properties" && member == "PropertiesChanged") {
        const char* changedInterface = nullptr;
        client::Dictionary changed;
        // The signal's body holds the interface name first and the changed values next, so the two
        // reads must keep this order. The list of invalidated names that follows is not read.
        if (sd_bus_message_read(signal, "s", &changedInterface) <= 0 ||
            client::ReadDictionary(signal, &changed) < 0) {
            return;
        }
        if (Text(changedInterface) == bus::kHotspotInterface) {
            OnHotspotChanged(changed);
        } else if (Text(changedInterface) == bus::kSharingInterface && connections_ != nullptr) {
            connections_->Apply(changed);
        }
        return;
    }
    if (interface == bus::kHotspotInterface) {
        OnClientSignal(member, signal);
    }
}

}  // namespace qm::remote
