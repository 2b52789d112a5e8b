// CWifiManager: the client handle, the cache, the name, client limit and key, and teardown.
#include "wlan/wifi_manager.h"

#include <cstring>

#include "util/alloc.h"
#include "wlan/ansi_text.h"
#include "wlan/random_key.h"

namespace {

// Smallest reply that fills enabled_: the copy in Initialize reads 4 bytes, so a shorter one is
// rejected as ERROR_INVALID_DATA, while a longer one is accepted.
constexpr std::uint32_t kEnableReplySize = sizeof(std::int32_t);

// Buffers the WLAN API handed out, given back with FreeMemory when the holder goes.
class WlanReplies {
public:
    explicit WlanReplies(WlanApi& api) : api_(api) {}
    ~WlanReplies() {
        for (void* buffer : buffers_) {
            api_.FreeMemory(buffer);
        }
    }
    // Two holders of the same buffers would each free them, so copying is ruled out.
    WlanReplies(const WlanReplies&) = delete;
    WlanReplies& operator=(const WlanReplies&) = delete;

    // Remembers a buffer (null is fine) and gives it back as it came.
    template <typename T>
    T* Keep(T* buffer) {
        // A null takes no slot, so a caller can pass a reply straight through and test the
        // returned pointer.
        if (buffer != nullptr && count_ < kMax) {
            buffers_[count_++] = buffer;
        }
        return buffer;
    }

private:
    // One slot for each reply Initialize keeps: three properties and the status. A buffer kept
    // beyond the fourth would be returned but not freed, so raise this when adding a query.
    static constexpr int kMax = 4;
    WlanApi& api_;
    void* buffers_[kMax] = {};
    int count_ = 0;
};

// Success passes through as S_OK (0), so callers can wrap an API result without testing it first.
// A failure gets the Win32 facility: ERROR_INVALID_DATA, 13, becomes 0x8007000D.
HRESULT Hr(Win32Error error) {
    return HRESULT_FROM_WIN32(error);
}

}  // namespace

// Makes no API call: the handle stays null until Initialize, and the methods that check
// initialised_ refuse to work until then.
CWifiManager::CWifiManager(WlanApi& api, CodePage& codePage, WifiSettings settings)
    : api_(api), codePage_(codePage), settings_(std::move(settings)) {}

CWifiManager::~CWifiManager() {
    // The order matters. The sink is detached first, which waits out any call into it; then the
    // handle is closed, which ends the callbacks; only then can the event and the station lists
    // go, because a running callback may still use them.
    UnregisterSink();
    if (clientHandle_ != nullptr) {
        api_.CloseHandle(clientHandle_);  // no callback runs for the handle after this
        clientHandle_ = nullptr;
    }
    deliveryEvent_.reset();
    unreportedFromStatus_.ReleaseAll();
    stations_.ReleaseAll();
}

HRESULT CWifiManager::Initialize() {
    // Declared before the lock: the replies are given back after the lock is left.
    WlanReplies replies(api_);
    wlan::HANDLE handleToClose = nullptr;
    HRESULT result = S_OK;
    {
        Lock lock(lock_);
        // Tested under the lock, so of two threads calling at once the second waits and then finds
        // the work done instead of opening another handle.
        if (initialised_) {
            return S_OK;
        }
        // Shared exit for each step after the open. It takes the handle out of the member, so a
        // later Initialize starts afresh, and leaves the closing to the code after the locked
        // block.
        auto fail = [&](Win32Error error) {
            handleToClose = clientHandle_;
            clientHandle_ = nullptr;
            result = Hr(error);
        };

        Win32Error error =
            api_.OpenHandle(wlan::kClientVersion, &negotiatedVersion_, &clientHandle_);
        if (error != ERROR_SUCCESS) {
            clientHandle_ = nullptr;  // the service opened nothing
            // Nothing to close or free yet, so this returns directly instead of going through
            // fail.
            return Hr(error);
        }
        std::uint32_t enableSize = 0;
        std::uint32_t connectionSize = 0;
        std::uint32_t securitySize = 0;
        void* enableReply = nullptr;
        void* connectionReply = nullptr;
        void* securityReply = nullptr;
        wlan::WLAN_OPCODE_VALUE_TYPE valueType{};
        wlan::WLAN_HOSTED_NETWORK_STATUS* status = nullptr;

        // Each step of this chain runs only if all earlier ones succeeded. Registration comes
        // before the status query so that a change in between is not lost: its callback waits for
        // the lock held here and is then applied on top of the filled cache.
        if ((error = api_.RegisterNotification(clientHandle_, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                               &CWifiManager::OnWlanNotification, this)) !=
            ERROR_SUCCESS) {
            fail(error);
        } else if ((error = api_.HostedNetworkInitSettings(clientHandle_)) != ERROR_SUCCESS) {
            fail(error);
        } else if ((error = api_.HostedNetworkQueryProperty(
                        clientHandle_, wlan::wlan_hosted_network_opcode_enable, &enableSize,
                        &enableReply, &valueType)) != ERROR_SUCCESS) {
            fail(error);
        } else if (replies.Keep(enableReply) == nullptr || enableSize < kEnableReplySize) {
            // A successful call can still bring no buffer or a short one. Checking here keeps the
            // copies below from reading past the reply.
            fail(ERROR_INVALID_DATA);
        } else if ((error = api_.HostedNetworkQueryProperty(
                        clientHandle_, wlan::wlan_hosted_network_opcode_connection_settings,
                        &connectionSize, &connectionReply, &valueType)) != ERROR_SUCCESS) {
            fail(error);
        } else if (replies.Keep(connectionReply) == nullptr ||
                   connectionSize < sizeof(wlan::WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS)) {
            fail(ERROR_INVALID_DATA);
        } else if ((error = api_.HostedNetworkQueryProperty(
                        clientHandle_, wlan::wlan_hosted_network_opcode_security_settings,
                        &securitySize, &securityReply, &valueType)) != ERROR_SUCCESS) {
            fail(error);
        } else if (replies.Keep(securityReply) == nullptr ||
                   securitySize < sizeof(wlan::WLAN_HOSTED_NETWORK_SECURITY_SETTINGS)) {
            fail(ERROR_INVALID_DATA);
        } else if ((error = api_.HostedNetworkQueryStatus(clientHandle_, &status)) !=
                   ERROR_SUCCESS) {
            fail(error);
        } else if (replies.Keep(status) == nullptr) {
            fail(ERROR_INVALID_DATA);
        } else {
            // Every reply is in hand: only now fill the cache.
            std::memcpy(&enabled_, enableReply, sizeof enabled_);
            // Copied whole, including fields this class does not interpret, because
            // SetNameAndMaxPeers sends the complete structure back.
            std::memcpy(&connectionSettings_, connectionReply, sizeof connectionSettings_);
            std::memcpy(&securitySettings_, securityReply, sizeof securitySettings_);
            state_ = status->HostedNetworkState;
            // The peer list is read only for an active network; otherwise stations_ starts empty.
            if (state_ == wlan::wlan_hosted_network_active) {
                for (std::uint32_t i = 0; i < status->dwNumberOfPeers; ++i) {
                    // The result is ignored on purpose: a peer that finds no memory is left out,
                    // and the others are still tried.
                    AppendStationFromStatusLocked(status->PeerList[i].PeerMacAddress);
                }
            }
            // Set last, still under the lock. The notification handlers check it, so none of them
            // works on a half-filled cache.
            initialised_ = true;
        }
    }
    // Closed outside the lock: closing waits for a callback in flight, which may be waiting
    // for the lock. That callback finds the manager not initialised and does nothing.
    if (handleToClose != nullptr) {
        api_.CloseHandle(handleToClose);
    }
    return result;
}

// Puts one station object on two lists, each holding its own reference: stations_ takes the one
// from creation, unreportedFromStatus_ the one added below. If the second list has no room, only
// the added reference is given back.
bool CWifiManager::AppendStationFromStatusLocked(const std::uint8_t* mac) {
    CWlanStation* station = qm::NewNoThrow<CWlanStation>(mac);
    if (station == nullptr) {
        return false;
    }
    if (!stations_.PushBack(station)) {
        station->Release();
        return false;
    }
    // Without a node for the mark, a late join of this peer would count it twice; the peer
    // itself is kept all the same.
    station->AddRef();
    if (!unreportedFromStatus_.PushBack(station)) {
        station->Release();
    }
    return true;
}

// OnPeerJoined uses this to recognise the late report of a peer already listed. OnPeerLeft uses it
// to drop the mark, so that a peer that leaves and comes back is counted as a new join.
bool CWifiManager::TakeUnreportedFromStatusLocked(const std::uint8_t* mac) {
    CWlanStation* marked = unreportedFromStatus_.RemoveFirst(
        [mac](const CWlanStation* candidate) { return SameMac(candidate->mac, mac); });
    if (marked == nullptr) {
        return false;
    }
    // Gives back only the mark's reference; the station itself stays in stations_ under that
    // list's own.
    marked->Release();
    return true;
}

HRESULT CWifiManager::GetName(std::u16string* name) {
    Lock lock(lock_);
    if (!initialised_) {
        return QM_E_INVALID_STATE;
    }
    std::u16string text;
    // Converted into a local first, so *name is untouched when the code page rejects the bytes.
    const Win32Error error = SsidToName(codePage_, connectionSettings_.hostedNetworkSSID, &text);
    if (error != ERROR_SUCCESS) {
        return Hr(error);
    }
    *name = std::move(text);
    return S_OK;
}

// Answers from the cache, which holds what Initialize read or the last value the service accepted.
HRESULT CWifiManager::GetMaxPeers(std::uint32_t* maxPeers) {
    Lock lock(lock_);
    if (!initialised_) {
        return QM_E_INVALID_STATE;
    }
    *maxPeers = connectionSettings_.dwMaxNumberOfPeers;
    return S_OK;
}

HRESULT CWifiManager::SetNameAndMaxPeers(std::u16string_view name, std::uint32_t maxPeers) {
    wlan::DOT11_SSID ssid{};
    // Works only on its arguments, so it runs before the lock is taken, and a name that cannot be
    // converted never reaches the cache.
    const Win32Error converted = NameToSsid(codePage_, name, &ssid);
    if (converted != ERROR_SUCCESS) {
        return Hr(converted);
    }
    Lock lock(lock_);
    if (!initialised_) {
        return QM_E_INVALID_STATE;
    }
    const wlan::DOT11_SSID savedSsid = connectionSettings_.hostedNetworkSSID;
    const std::uint32_t savedMaxPeers = connectionSettings_.dwMaxNumberOfPeers;
    // The cached structure is also the buffer that is sent, so it has to be changed before the
    // call. The lock is held until the outcome is known, so GetName and GetMaxPeers cannot see
    // values that are then refused.
    connectionSettings_.hostedNetworkSSID = ssid;
    connectionSettings_.dwMaxNumberOfPeers = maxPeers;
    const Win32Error error = api_.HostedNetworkSetProperty(
        clientHandle_, wlan::wlan_hosted_network_opcode_connection_settings,
        sizeof connectionSettings_, &connectionSettings_);
    if (error != ERROR_SUCCESS) {
        connectionSettings_.hostedNetworkSSID = savedSsid;
        connectionSettings_.dwMaxNumberOfPeers = savedMaxPeers;
        return Hr(error);
    }
    return S_OK;
}

// Asks the service each time, as the key is not cached. Reading can also write: without a usable
// passphrase it installs one through SetKey and returns that.
HRESULT CWifiManager::GetKey(std::u16string* key) {
    std::uint32_t keyLength = 0;
    std::uint8_t* keyData = nullptr;
    bool isPassPhrase = false;
    bool persistent = false;
    const Win32Error error = api_.HostedNetworkQuerySecondaryKey(
        clientHandle_, &keyLength, &keyData, &isPassPhrase, &persistent);
    if (error != ERROR_SUCCESS) {
        return Hr(error);
    }
    // From here on, every return frees the key buffer, including the early ones below.
    WlanReplies replies(api_);
    replies.Keep(keyData);

    if (keyLength > 0 && keyData != nullptr && isPassPhrase) {
        // Zero-filled, and the conversion may use at most kKeyBufferSize - 1 characters, so a
        // terminating NUL always remains for the string built from it.
        char16_t buffer[kKeyBufferSize] = {};
        Win32Error ignored = ERROR_SUCCESS;
        // The flag makes invalid bytes fail the conversion instead of being replaced, so a damaged
        // key is not returned as if it were real. For a stored "abcdefgh" of length 9 with its
        // NUL, 9 characters are converted and the string gets 8.
        const int converted = codePage_.MultiByteToWideChar(MB_ERR_INVALID_CHARS, keyData,
                                                            static_cast<int>(keyLength), buffer,
                                                            kKeyBufferSize - 1, &ignored);
        // Up to the first NUL: the length counts it. A passphrase of just its NUL is none.
        if (converted > 0 && buffer[0] != u'\0') {
            *key = std::u16string(buffer);
            return S_OK;
        }
    }
    // No key, an empty one, a raw key or bytes the code page rejects: install the default,
    // which is a new random key unless the application set one.
    std::u16string installed = settings_.defaultKey;
    // A random key is drawn only when the default is empty. With no random source, or one that
    // gives no bytes, nothing is installed and *key stays as it was.
    if (installed.empty() &&
        (settings_.random == nullptr || !MakeRandomKey(*settings_.random, &installed))) {
        return E_FAIL;
    }
    // Stored before it is handed out, so the caller never receives a key the service refused.
    const HRESULT stored = SetKey(installed);
    if (FAILED(stored)) {
        return stored;
    }
    key->swap(installed);
    return S_OK;
}

HRESULT CWifiManager::SetKey(std::u16string_view key) {
    std::uint8_t passphrase[kKeyBufferSize] = {};
    std::uint32_t length = 0;
    const Win32Error converted =
        KeyToPassphrase(codePage_, api_, key, passphrase, sizeof passphrase, &length);
    if (converted != ERROR_SUCCESS) {
        return Hr(converted);
    }
    // A conversion can succeed and still yield nothing to store; that is reported as a bad
    // argument and the service is not called.
    if (length == 0) {
        return E_INVALIDARG;
    }
    // The two flags mark the key as a passphrase and as persistent. GetKey accepts only
    // passphrases, so a key stored without the first would be replaced at the next read.
    return Hr(api_.HostedNetworkSetSecondaryKey(clientHandle_, length, passphrase, true, true));
}

// Copies the addresses out under the lock, so the result stays valid when stations leave later and
// the caller has no references to release.
std::vector<MacAddress> CWifiManager::JoinedStations() const {
    Lock lock(lock_);
    std::vector<MacAddress> macs;
    stations_.ForEach([&](CWlanStation* station) {
        MacAddress mac;
        std::memcpy(mac.data(), station->mac, mac.size());
        macs.push_back(mac);
    });
    return macs;
}
