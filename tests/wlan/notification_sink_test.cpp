/*
 * Checks the queue between the hosted network's events and the window that shows them. Each event
 * call builds a record, with a device copied from the station where one is involved, and appends
 * it; the poster is told only when the queue goes from empty to one record. The consumer then pops
 * until it gets null and owns each record it takes. The tests cover the record contents, the
 * posting rule, failed allocations, destruction with records still queued, and a sink registered
 * with a manager on the simulated service.
 */
#include "wlan/notification_sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "util/alloc.h"
#include "wlan_test_support.h"

namespace {

// Takes every queued record off, keeping kinds and device addresses.
struct Drained {
    // One entry per record, while lastMacBytes gets one only for records with a device, so the two
    // vectors can differ in length and must not be matched by index.
    std::vector<NotificationKind> kinds;
    std::vector<std::uint8_t> lastMacBytes;  // of station records
};

Drained Drain(CNotificationSink& sink) {
    Drained drained;
    while (CHostedNetworkNotification* record = sink.Pop()) {
        drained.kinds.push_back(record->Kind());
        if (CWlanDevice* device = record->Device()) {
            drained.lastMacBytes.push_back(device->mac[5]);
        }
        // Pop hands the queue's reference to the caller; without this release the record and its
        // device would stay alive and fail the count in TearDown.
        record->Release();
    }
    return drained;
}

// The RefPtr takes over the reference that the new object starts with, so the count is 1 while
// only the test holds the station.
RefPtr<CWlanStation> Station(std::uint8_t last) {
    const MacAddress mac = TestMac(last);
    return RefPtr<CWlanStation>(new CWlanStation(mac.data()));
}

class NotificationSinkTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The sink has to go before the count is compared, because records still queued in it are
        // live objects too.
        sink.reset();
        qm::AllocationFaults::Reset();
        EXPECT_EQ(CRefObject::LiveObjects(), liveBefore);
    }

    std::int64_t liveBefore = CRefObject::LiveObjects();
    CountingPoster poster;
    // Declared after the poster because it keeps a pointer to it; members are destroyed in reverse
    // order, so the poster outlives the sink.
    std::unique_ptr<CNotificationSink> sink = std::make_unique<CNotificationSink>(&poster);
};

TEST_F(NotificationSinkTest, EachOperationQueuesItsKind) {
    struct Row {
        const char* what;
        std::function<void(CNotificationSink&)> call;
        NotificationKind kind;
        // The number expected in the record's raw kind field, written out so that a renumbered
        // enumerator is noticed. The values are not contiguous: 5 is not among them.
        std::uint32_t code;
    };
    auto station = Station(5);
    const Row rows[] = {
        {"OnStarted", [](CNotificationSink& s) { s.OnStarted(); }, NotificationKind::Started, 1},
        {"OnStopped", [](CNotificationSink& s) { s.OnStopped(); }, NotificationKind::Stopped, 2},
        {"OnStationJoined", [&](CNotificationSink& s) { s.OnStationJoined(station.get()); },
         NotificationKind::StationJoined, 3},
        {"OnStationLeft", [&](CNotificationSink& s) { s.OnStationLeft(station.get()); },
         NotificationKind::StationLeft, 4},
        {"OnUnavailable", [](CNotificationSink& s) { s.OnUnavailable(); },
         NotificationKind::Unavailable, 6},
        {"OnAvailable", [](CNotificationSink& s) { s.OnAvailable(); }, NotificationKind::Available,
         7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.call(*sink);
        RefPtr<CHostedNetworkNotification> record(sink->Pop());
        ASSERT_TRUE(record);
        EXPECT_EQ(record->kind, row.code);
        // The queue gave up its reference on Pop, which leaves the RefPtr as the only holder.
        EXPECT_EQ(record->RefCount(), 1);
        const bool stationEvent = row.kind == NotificationKind::StationJoined ||
                                  row.kind == NotificationKind::StationLeft;
        if (stationEvent) {
            ASSERT_NE(record->Device(), nullptr);
            // The device is a separate object with the same MAC address, so the record stays valid
            // whatever later happens to the station.
            EXPECT_NE(static_cast<void*>(record->Device()), static_cast<void*>(station.get()));
            EXPECT_TRUE(record->Device()->SameClientAs(*station));
            EXPECT_EQ(record->Device()->RefCount(), 1) << "the record holds the only reference";
            EXPECT_EQ(record->Device()->macText, u"02-11-22-33-44-05");
        } else {
            EXPECT_EQ(record->payload, nullptr);
        }
        EXPECT_EQ(station->RefCount(), 1) << "the sink keeps no reference to the station";
    }
    EXPECT_EQ(sink->Pop(), nullptr);
}

TEST_F(NotificationSinkTest, PostsOnlyWhenTheQueueGoesFromEmptyToOne) {
    sink->OnStarted();
    auto station = Station(1);
    sink->OnStationJoined(station.get());
    sink->OnStopped();
    // Three events and one post: only the first found the queue empty.
    EXPECT_EQ(poster.posts.load(), 1);
    const Drained first = Drain(*sink);
    EXPECT_EQ(first.kinds, (std::vector<NotificationKind>{NotificationKind::Started,
                                                          NotificationKind::StationJoined,
                                                          NotificationKind::Stopped}));
    sink->OnAvailable();
    EXPECT_EQ(poster.posts.load(), 2) << "a drained queue posts again";
    sink->OnUnavailable();
    EXPECT_EQ(poster.posts.load(), 2);
    Drain(*sink);
    EXPECT_EQ(sink->Pop(), nullptr) << "an empty drain is fine";
}

// Records that arrive while the window is still taking records off come after what was queued
// before and are taken by the same drain: the queue was never empty, so nothing is posted for
// them. Once the window has seen the queue empty, the next event posts again.
TEST_F(NotificationSinkTest, EventsDuringADrainJoinItWithoutAnotherPost) {
    auto one = Station(1);
    auto two = Station(2);
    sink->OnStarted();
    sink->OnStationJoined(one.get());
    sink->OnStationJoined(two.get());
    ASSERT_EQ(poster.posts.load(), 1);
    RefPtr<CHostedNetworkNotification> first(sink->Pop());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Kind(), NotificationKind::Started);
    // Three records were queued and one was taken, so the queue is not empty and the next events
    // must not post.
    EXPECT_EQ(sink->QueuedCount(), 2u);

    sink->OnStationLeft(one.get());
    sink->OnStopped();
    EXPECT_EQ(poster.posts.load(), 1) << "the running drain takes them";
    EXPECT_EQ(sink->QueuedCount(), 4u);

    // Taken one by one, with an event in between each time: still the one drain.
    RefPtr<CHostedNetworkNotification> second(sink->Pop());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Kind(), NotificationKind::StationJoined);
    sink->OnAvailable();
    EXPECT_EQ(poster.posts.load(), 1);

    // Five records were queued before the second Pop and one after it; with two already taken,
    // four remain.
    const Drained rest = Drain(*sink);
    EXPECT_EQ(rest.kinds, (std::vector<NotificationKind>{
                              NotificationKind::StationJoined, NotificationKind::StationLeft,
                              NotificationKind::Stopped, NotificationKind::Available}));
    // Station 1's join went with the second record, so what is left is station 2's join and then
    // station 1's departure.
    EXPECT_EQ(rest.lastMacBytes, (std::vector<std::uint8_t>{2, 1}));
    EXPECT_EQ(sink->QueuedCount(), 0u);
    sink->OnUnavailable();
    EXPECT_EQ(poster.posts.load(), 2) << "after the drain saw the queue empty";
    EXPECT_EQ(sink->QueuedCount(), 1u);
}

TEST_F(NotificationSinkTest, AnEventWithoutMemoryIsDroppedSilently) {
    struct Row {
        const char* what;
        std::function<void()> arm;
    };
    auto station = Station(2);
    // A join allocates a record, a device and, as the queue is empty, a block for its node. Each
    // row fails one of these, so whatever was built before the failure has to be released again.
    const Row rows[] = {
        {"record", [] { qm::AllocationFaults::FailNth<CHostedNetworkNotification>(1); }},
        {"device", [] { qm::AllocationFaults::FailNth<CWlanDevice>(1); }},
        {"queue node",
         [] {
             qm::AllocationFaults::FailNth<qm::CRefList<CHostedNetworkNotification>::BlockForTests>(
                 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Taken anew for each row and after the station was made, so that only objects left over
        // from the failed event can change it.
        const std::int64_t live = CRefObject::LiveObjects();
        row.arm();
        sink->OnStationJoined(station.get());
        // The returned count of 1 proves that the armed allocation was really attempted; otherwise
        // the row would pass without testing anything.
        EXPECT_EQ(qm::AllocationFaults::Reset(), 1);
        EXPECT_EQ(sink->QueuedCount(), 0u);
        // No post may go out for a dropped event, since the window would find nothing to take.
        EXPECT_EQ(poster.posts.load(), 0);
        EXPECT_EQ(CRefObject::LiveObjects(), live) << "the device made for it is gone";
    }
    qm::AllocationFaults::FailNth<CHostedNetworkNotification>(1);
    sink->OnStarted();
    EXPECT_EQ(sink->QueuedCount(), 0u);
    sink->OnStopped();  // the lock was not left held
    EXPECT_EQ(Drain(*sink).kinds, std::vector<NotificationKind>{NotificationKind::Stopped});
}

TEST_F(NotificationSinkTest, DestructionReleasesUndrainedRecords) {
    auto one = Station(1);
    auto two = Station(2);
    sink->OnStationJoined(one.get());
    sink->OnStationLeft(two.get());
    // Takes the first record off, keeps a second reference to its device and then drops the
    // record, so the device lives on through kept alone.
    RefPtr<CHostedNetworkNotification> peek(sink->Pop());
    RefPtr<CWlanDevice> kept = RefPtr<CWlanDevice>::AddRefOf(peek->Device());
    peek.Reset();
    // The queue now holds station 2's departure and this join: two records with a device each, the
    // four objects that must vanish with the sink.
    sink->OnStationJoined(one.get());
    const std::int64_t live = CRefObject::LiveObjects();
    sink.reset();
    EXPECT_EQ(CRefObject::LiveObjects(), live - 4) << "two records and their two devices";
    EXPECT_EQ(kept->RefCount(), 1) << "a device someone else holds survives";
}

TEST_F(NotificationSinkTest, RegisteringWithThreeStationsQueuesThreeJoinsAndPostsOnce) {
    SimWlanService sim(SeededOptions());
    SimCodePage codePage;
    {
        // The inner scope destroys the manager before the simulated service and code page that it
        // was constructed with.
        CWifiManager manager(sim, codePage);
        sim.StoreConnectionSettings("Net", 8);
        // The network is started and the peers joined before the manager exists, so the three
        // joins below come from the state found at registration, not from live notifications.
        ASSERT_TRUE(sim.StartAsOtherProgram());
        for (std::uint8_t i = 1; i <= 3; ++i) {
            ASSERT_TRUE(sim.JoinPeer(TestMac(i)));
        }
        ASSERT_EQ(manager.Initialize(), S_OK);
        ASSERT_EQ(manager.RegisterSink(sink.get()), S_OK);
        EXPECT_EQ(poster.posts.load(), 1);
        const Drained drained = Drain(*sink);
        EXPECT_EQ(drained.kinds, std::vector<NotificationKind>(3, NotificationKind::StationJoined));
        EXPECT_EQ(drained.lastMacBytes, (std::vector<std::uint8_t>{1, 2, 3}));

        sim.StopAsOtherProgram();
        // The stop is reported through the service, so the test waits for it to settle before
        // reading the counter and the queue.
        sim.WaitIdle();
        // The stop queues four records but adds one post, because the earlier drain had left the
        // queue empty and nothing is taken in between.
        EXPECT_EQ(poster.posts.load(), 2);
        const Drained stopped = Drain(*sink);
        EXPECT_EQ(stopped.kinds, (std::vector<NotificationKind>{
                                     NotificationKind::StationLeft, NotificationKind::StationLeft,
                                     NotificationKind::StationLeft, NotificationKind::Stopped}));
        EXPECT_EQ(stopped.lastMacBytes, (std::vector<std::uint8_t>{1, 2, 3}));
        // The manager was given a plain pointer to a sink that the fixture owns, so it is detached
        // before TearDown destroys the sink.
        manager.UnregisterSink();
    }
}

}  // namespace
