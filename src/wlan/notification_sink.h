// The window's sink: each event becomes a CHostedNetworkNotification on a queue, and the window
// is woken through its poster when the queue goes from empty to one entry. The window takes the
// records off with Pop on its own thread, always until the queue is empty. Pop takes the whole
// list of new records at once under the lock and hands them out one by one from that batch, so
// the drainer and the service's thread meet on the lock once per batch, not once per record.
// The batch still counts as queued: an event that arrives while it is being handed out joins
// the running drain and posts nothing, as the drain goes on until Pop returns null.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "util/ref_list.h"
#include "wlan/hosted_network_notification.h"
#include "wlan/hosted_network_notification_sink.h"
#include "wlan/notification_poster.h"

class CNotificationSink final : public CHostedNetworkNotificationSink {
public:
    // `poster` must outlive the sink.
    explicit CNotificationSink(NotificationPoster* poster);
    // Unregister the sink from the manager first. Releases every record still queued.
    ~CNotificationSink();
    CNotificationSink(const CNotificationSink&) = delete;
    CNotificationSink& operator=(const CNotificationSink&) = delete;

    void OnStarted() override;
    void OnStopped() override;
    void OnUnavailable() override;
    void OnAvailable() override;
    void OnStationJoined(CWlanStation* station) override;
    void OnStationLeft(CWlanStation* station) override;

    // The oldest record, whose reference passes to the caller; null when the queue is empty.
    // One draining thread at a time.
    CHostedNetworkNotification* Pop();

    // Records not yet taken by Pop.
    std::size_t QueuedCount() const;

private:
    void QueueEvent(NotificationKind kind);
    void QueueStationEvent(NotificationKind kind, const CWlanStation* station);
    // Appends a record (null: nothing) and wakes the window on the empty-to-one transition.
    void Push(CHostedNetworkNotification* record);

    qm::CRefList<CHostedNetworkNotification> queue_;  // guarded by lock_
    // The batch Pop hands out, older than everything in queue_; touched by the drainer only.
    qm::CRefList<CHostedNetworkNotification> batch_;
    // Records in queue_ and batch_ together. Raised under lock_ after the append, lowered by
    // Pop after a record has left batch_, so it is never below the true number: a push that
    // finds it at 0 knows the window has seen the queue empty and must be woken.
    std::atomic<std::size_t> queued_{0};
    NotificationPoster* poster_;
    mutable std::mutex lock_;
};
