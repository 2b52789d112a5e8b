// CWifiManager: start, stop, status, sink registration and the notification handlers.
#include <cstring>
#include <new>

#include "util/alloc.h"
#include "wlan/wifi_manager.h"

namespace {

HRESULT Hr(Win32Error error) {
    return HRESULT_FROM_WIN32(error);
}

bool IsIdleOrUnavailable(wlan::WLAN_HOSTED_NETWORK_STATE state) {
    return state == wlan::wlan_hosted_network_unavailable ||
           state == wlan::wlan_hosted_network_idle;
}

}  // namespace

HRESULT CWifiManager::StartUsing() {
    Lock lock(lock_);
    if (!initialised_) {
        return QM_E_INVALID_STATE;
    }
    return Hr(api_.HostedNetworkStartUsing(clientHandle_));
}

HRESULT CWifiManager::StopUsing() {
    Lock lock(lock_);
    if (!initialised_ || state_ != wlan::wlan_hosted_network_active) {
        return QM_E_INVALID_STATE;
    }
    return Hr(api_.HostedNetworkStopUsing(clientHandle_));
}

HRESULT CWifiManager::ForceStop() {
    Lock lock(lock_);
    if (!initialised_ || state_ != wlan::wlan_hosted_network_active) {
        return QM_E_INVALID_STATE;
    }
    return Hr(api_.HostedNetworkForceStop(clientHandle_));
}

HRESULT CWifiManager::IsStarted(bool* started) {
    Lock lock(lock_);
    if (!initialised_) {
        return QM_E_INVALID_STATE;
    }
    *started = state_ == wlan::wlan_hosted_network_active;
    return S_OK;
}

HRESULT CWifiManager::GetDeviceId(qm::Guid* deviceId) {
    wlan::WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    const Win32Error error = api_.HostedNetworkQueryStatus(clientHandle_, &status);
    // An unavailable network's status carries no adapter id: the caller keeps the one it has.
    const bool unavailable =
        status != nullptr && status->HostedNetworkState == wlan::wlan_hosted_network_unavailable;
    if (error == ERROR_SUCCESS && status != nullptr && !unavailable) {
        *deviceId = status->IPDeviceID;
    }
    api_.FreeMemory(status);
    if (error == ERROR_SUCCESS && status == nullptr) {
        return Hr(ERROR_INVALID_DATA);
    }
    if (error == ERROR_SUCCESS && unavailable) {
        return QM_E_INVALID_STATE;
    }
    return Hr(error);
}

HRESULT CWifiManager::QueryServiceState(wlan::WLAN_HOSTED_NETWORK_STATE* state) {
    wlan::WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    const Win32Error error = api_.HostedNetworkQueryStatus(clientHandle_, &status);
    if (error == ERROR_SUCCESS && status != nullptr) {
        *state = status->HostedNetworkState;
    }
    api_.FreeMemory(status);
    if (error == ERROR_SUCCESS && status == nullptr) {
        return Hr(ERROR_INVALID_DATA);
    }
    return Hr(error);
}

HRESULT CWifiManager::RegisterSink(CHostedNetworkNotificationSink* sink) {
    Lock lock(lock_);
    if (sink == nullptr) {
        return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
    }
    if (!initialised_) {
        return QM_E_INVALID_STATE;
    }
    if (sink_ != nullptr) {
        return E_FAIL;
    }
    if (!deliveryEvent_) {
        deliveryEvent_.reset(qm::NewNoThrow<CAutoResetEvent>(true));
        if (!deliveryEvent_) {
            return static_cast<HRESULT>(ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    sink_ = sink;
    if (state_ == wlan::wlan_hosted_network_unavailable) {
        sink->OnUnavailable();
    }
    if (state_ == wlan::wlan_hosted_network_active) {
        stations_.ForEach([sink](CWlanStation* station) { sink->OnStationJoined(station); });
    }
    return S_OK;
}

void CWifiManager::UnregisterSink() {
    CAutoResetEvent* event = nullptr;
    {
        Lock lock(lock_);
        if (sink_ != nullptr) {
            event = deliveryEvent_.get();
            sink_ = nullptr;
            unregistering_.store(true);
        }
    }
    if (event == nullptr) {
        return;
    }
    // No delivery can begin now that the sink is gone. The last delivery to end signals the
    // event while unregistering_ is set; a signal left from an earlier wait only makes the
    // loop look at the count once more.
    while (deliveriesInFlight_.load() != 0) {
        event->Wait();
    }
    Lock lock(lock_);
    unregistering_.store(false);
}

CHostedNetworkNotificationSink* CWifiManager::BeginDeliveryLocked() {
    if (sink_ == nullptr) {
        return nullptr;
    }
    deliveriesInFlight_.fetch_add(1, std::memory_order_relaxed);
    return sink_;
}

void CWifiManager::EndDelivery() {
    // Lock-free: the count's decrement and the flag's load here, the flag's store and the
    // count's load in UnregisterSink, are all sequentially consistent, so either this delivery
    // sees the waiter and wakes it or the waiter sees the count at 0. The event lives until
    // the manager goes, which closes the client handle first (no callback runs after that).
    if (deliveriesInFlight_.fetch_sub(1) == 1 && unregistering_.load()) {
        deliveryEvent_->Set();
    }
}

template <typename Calls>
void CWifiManager::Deliver(CHostedNetworkNotificationSink* sink, Calls&& calls) {
    struct EndsDelivery {
        CWifiManager* manager;
        ~EndsDelivery() { manager->EndDelivery(); }
    } ends{this};
    calls(sink);
}

void CWifiManager::OnWlanNotification(wlan::WLAN_NOTIFICATION_DATA* data, void* context) noexcept {
    if (data == nullptr || context == nullptr ||
        data->NotificationSource != WLAN_NOTIFICATION_SOURCE_HNWK) {
        return;
    }
    auto* manager = static_cast<CWifiManager*>(context);
    // The service's thread must never see an exception: memory running out on the way to
    // the sink drops this one event, and the delivery it began has been ended.
    try {
        manager->Dispatch(*data);
    } catch (const std::bad_alloc&) {
    }
}

void CWifiManager::Dispatch(const wlan::WLAN_NOTIFICATION_DATA& data) {
    switch (data.NotificationCode) {
        case wlan::wlan_hosted_network_state_change: {
            if (data.dwDataSize != sizeof(wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE) ||
                data.pData == nullptr) {
                return;
            }
            wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE change;
            std::memcpy(&change, data.pData, sizeof change);
            OnStateChange(change);
            return;
        }
        case wlan::wlan_hosted_network_peer_state_change: {
            if (data.dwDataSize != sizeof(wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE) ||
                data.pData == nullptr) {
                return;
            }
            wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change;
            std::memcpy(&change, data.pData, sizeof change);
            if (change.NewState.PeerAuthState ==
                wlan::wlan_hosted_network_peer_state_authenticated) {
                OnPeerJoined(change.NewState);
            } else if (change.NewState.PeerAuthState ==
                       wlan::wlan_hosted_network_peer_state_invalid) {
                OnPeerLeft(change.NewState);
            }
            return;
        }
        default:
            return;  // radio state changes and unknown codes
    }
}

void CWifiManager::OnStateChange(const wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE& change) {
    const bool wasActive = change.OldState == wlan::wlan_hosted_network_active;
    switch (change.NewState) {
        case wlan::wlan_hosted_network_active:
            OnNetworkStarted();
            return;
        case wlan::wlan_hosted_network_idle:
            if (wasActive) {
                OnNetworkStopped();
            } else if (IsIdleOrUnavailable(change.OldState)) {
                OnNetworkAvailable();
            }
            return;
        case wlan::wlan_hosted_network_unavailable:
            if (wasActive) {
                OnNetworkStopped();
                OnNetworkUnavailable();
            } else if (IsIdleOrUnavailable(change.OldState)) {
                OnNetworkUnavailable();
            }
            return;
        default:
            return;
    }
}

void CWifiManager::ChangeStateAndDeliver(wlan::WLAN_HOSTED_NETWORK_STATE state,
                                         void (CHostedNetworkNotificationSink::*event)()) {
    CHostedNetworkNotificationSink* sink = nullptr;
    {
        Lock lock(lock_);
        if (!initialised_) {
            return;
        }
        state_ = state;
        sink = BeginDeliveryLocked();
    }
    if (sink != nullptr) {
        Deliver(sink, [event](CHostedNetworkNotificationSink* s) { (s->*event)(); });
    }
}

void CWifiManager::OnNetworkStarted() {
    ChangeStateAndDeliver(wlan::wlan_hosted_network_active,
                          &CHostedNetworkNotificationSink::OnStarted);
}

void CWifiManager::OnNetworkAvailable() {
    ChangeStateAndDeliver(wlan::wlan_hosted_network_idle,
                          &CHostedNetworkNotificationSink::OnAvailable);
}

void CWifiManager::OnNetworkUnavailable() {
    ChangeStateAndDeliver(wlan::wlan_hosted_network_unavailable,
                          &CHostedNetworkNotificationSink::OnUnavailable);
}

void CWifiManager::OnNetworkStopped() {
    qm::CRefList<CWlanStation> leaving;  // releases what is left when it goes
    CHostedNetworkNotificationSink* sink = nullptr;
    {
        Lock lock(lock_);
        if (!initialised_) {
            return;
        }
        leaving.Swap(stations_);  // keeps the order and allocates nothing
        unreportedFromStatus_.ReleaseAll();
        state_ = wlan::wlan_hosted_network_idle;
        sink = BeginDeliveryLocked();
    }
    if (sink != nullptr) {
        Deliver(sink, [&leaving](CHostedNetworkNotificationSink* s) {
            while (CWlanStation* station = leaving.PopFront()) {
                const RefPtr<CWlanStation> held(station);  // released also if the call unwinds
                s->OnStationLeft(station);
            }
            s->OnStopped();
        });
    }
}

void CWifiManager::OnPeerJoined(const wlan::WLAN_HOSTED_NETWORK_PEER_STATE& peer) {
    CWlanStation* station = qm::NewNoThrow<CWlanStation>(peer.PeerMacAddress);
    if (station == nullptr) {
        return;  // the join is dropped
    }
    CHostedNetworkNotificationSink* sink = nullptr;
    {
        Lock lock(lock_);
        if (!initialised_ || TakeUnreportedFromStatusLocked(peer.PeerMacAddress)) {
            // Not initialised, or the late report of a peer that Initialize already took
            // from the status (and the sink's registration reports): counted once.
            station->Release();
            return;
        }
        station->AddRef();  // the list's reference
        if (!stations_.PushBack(station)) {
            // No list node: the station is not kept, so it is not reported either.
            station->Release();
            station->Release();
            return;
        }
        sink = BeginDeliveryLocked();
    }
    const RefPtr<CWlanStation> held(station);  // the handler's reference
    if (sink != nullptr) {
        Deliver(sink,
                [station](CHostedNetworkNotificationSink* s) { s->OnStationJoined(station); });
    }
}

void CWifiManager::OnPeerLeft(const wlan::WLAN_HOSTED_NETWORK_PEER_STATE& peer) {
    CWlanStation* station = nullptr;
    CHostedNetworkNotificationSink* sink = nullptr;
    {
        Lock lock(lock_);
        if (!initialised_) {
            return;
        }
        station = stations_.RemoveFirst([&peer](const CWlanStation* candidate) {
            return SameMac(candidate->mac, peer.PeerMacAddress);
        });
        if (station == nullptr) {
            return;
        }
        TakeUnreportedFromStatusLocked(station->mac);
        sink = BeginDeliveryLocked();
    }
    const RefPtr<CWlanStation> held(station);  // the reference taken off the list
    if (sink != nullptr) {
        Deliver(sink, [station](CHostedNetworkNotificationSink* s) { s->OnStationLeft(station); });
    }
}
