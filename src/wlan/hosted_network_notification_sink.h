// How the hosted network manager reports what happens to the hosted network. Calls come from
// the WLAN service's callback thread, and during registration from the registering thread with
// the manager's lock held: an implementation never calls back into the manager, guards its
// state with a lock of its own, and does no lengthy work. A station is valid for the call only.
#pragma once

class CWlanStation;

class CHostedNetworkNotificationSink {
public:
    virtual void OnStarted() = 0;
    // After the OnStationLeft calls for the stations that were joined.
    virtual void OnStopped() = 0;
    // Also once at registration while the hosted network is unavailable.
    virtual void OnUnavailable() = 0;
    virtual void OnAvailable() = 0;
    // Also at registration, once for each station already joined.
    virtual void OnStationJoined(CWlanStation* station) = 0;
    virtual void OnStationLeft(CWlanStation* station) = 0;

protected:
    // Not a deleting interface: the owner destroys an implementation through its own type.
    ~CHostedNetworkNotificationSink() = default;
};
