/*
 * Turns hosted-network callbacks into reference-counted records and hands them from the service's
 * thread to the window's. Every callback ends in Push, which appends under the lock and posts a
 * wake-up only when no record was outstanding. Pop drains a private batch and refills it from the
 * shared queue when it runs out.
 */
#include "wlan/notification_sink.h"

#include "clients/wlan_device.h"
#include "clients/wlan_station.h"
#include "util/alloc.h"

CNotificationSink::CNotificationSink(NotificationPoster* poster) : poster_(poster) {}

// Takes no lock, so no callback and no Pop may still be running.
CNotificationSink::~CNotificationSink() {
    batch_.ReleaseAll();
    queue_.ReleaseAll();
}

void CNotificationSink::OnStarted() {
    QueueEvent(NotificationKind::Started);
}

void CNotificationSink::OnStopped() {
    QueueEvent(NotificationKind::Stopped);
}

void CNotificationSink::OnUnavailable() {
    QueueEvent(NotificationKind::Unavailable);
}

void CNotificationSink::OnAvailable() {
    QueueEvent(NotificationKind::Available);
}

void CNotificationSink::OnStationJoined(CWlanStation* station) {
    QueueStationEvent(NotificationKind::StationJoined, station);
}

void CNotificationSink::OnStationLeft(CWlanStation* station) {
    QueueStationEvent(NotificationKind::StationLeft, station);
}

void CNotificationSink::QueueEvent(NotificationKind kind) {
    Push(qm::NewNoThrow<CHostedNetworkNotification>(kind, nullptr));
}

void CNotificationSink::QueueStationEvent(NotificationKind kind, const CWlanStation* station) {
    if (station == nullptr) {
        return;
    }
    // The station is valid only during the callback, so its MAC address is copied into a device
    // the record can keep.
    CWlanDevice* device = qm::NewNoThrow<CWlanDevice>(station->mac);
    if (device == nullptr) {
        return;
    }
    // The record takes its own reference on the device.
    Push(qm::NewNoThrow<CHostedNetworkNotification>(kind, device));
    // Drops the creator's reference. If the record couldn't be made or queued, this frees the
    // device.
    device->Release();
}

void CNotificationSink::Push(CHostedNetworkNotification* record) {
    if (record == nullptr) {
        return;
    }
    bool appended = false;
    std::size_t before = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        appended = queue_.PushBack(record);
        if (appended) {
            // Counted under the same lock as the append, so Pop can't take the record first and
            // wrap the unsigned count below 0.
            before = queued_.fetch_add(1);
        }
    }
    if (!appended) {
        record->Release();  // no queue node: the event is dropped
        return;
    }
    if (before == 0) {
        poster_->PostNotificationMessage();
    }
}

CHostedNetworkNotification* CNotificationSink::Pop() {
    if (batch_.Empty()) {
        // An empty list owns no blocks, so the exchange leaves the queue empty and block-free.
        std::lock_guard<std::mutex> guard(lock_);
        // Swapping only when the batch is empty keeps records in order of arrival.
        batch_.Swap(queue_);
    }
    CHostedNetworkNotification* record = batch_.PopFront();
    if (record != nullptr) {
        // A push landing just before this line still sees a nonzero count and posts nothing, so
        // the drainer must call Pop again until it returns null.
        queued_.fetch_sub(1);
    }
    return record;
}

std::size_t CNotificationSink::QueuedCount() const {
    return queued_.load();
}
