// One queued hosted-network event: its kind and, for station events, a device record. The
// record holds one reference on its payload and releases it when it goes.
#pragma once

#include <cstdint>

#include "clients/ref_object.h"
#include "clients/wlan_device.h"
#include "util/recycle_pool.h"
#include "wlan/notification_kind.h"

// Made on the service's thread and freed on the window's for every event: storage recycled
// between the two (up to 4096 free records kept).
class CHostedNetworkNotification : public CRefObject,
                                   public qm::Recycled<CHostedNetworkNotification, 4096> {
public:
    // Takes a reference of its own on `payload` (which may be null).
    CHostedNetworkNotification(NotificationKind notificationKind, CRefObject* notificationPayload)
        : kind(static_cast<std::uint32_t>(notificationKind)), payload(notificationPayload) {
        if (payload != nullptr) {
            payload->AddRef();
        }
    }

    NotificationKind Kind() const { return static_cast<NotificationKind>(kind); }
    // The device of a StationJoined or StationLeft record; null for the other kinds.
    CWlanDevice* Device() const {
        const NotificationKind k = Kind();
        return k == NotificationKind::StationJoined || k == NotificationKind::StationLeft
                   ? static_cast<CWlanDevice*>(payload)
                   : nullptr;
    }

    std::uint32_t kind;
    CRefObject* payload;

protected:
    ~CHostedNetworkNotification() override {
        if (payload != nullptr) {
            payload->Release();
        }
        payload = nullptr;
    }
};
