// The back end and its drivers, kept on the worker thread, and the way the loop's thread asks
// them for work: Run() queues a job for the worker and hands its result to a callback on the
// loop's thread. Peer look-ups (which may wait on name servers) run on a second thread of their
// own, so they never hold up a start or a stop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/loop_channel.h"
#include "service/daemon/peer_discovery.h"
#include "service/daemon/service_back_end.h"
#include "service/daemon/sharing_driver.h"
#include "service/daemon/worker.h"

namespace qm::service {

// Everything that lives on the worker thread.
struct WorkerSide {
    std::unique_ptr<ServiceBackEnd> backEnd;
    std::unique_ptr<HostedNetworkDriver> hosted;
    std::unique_ptr<SharingDriver> sharing;
};

// What the back end looked like once it was up.
struct FirstLook {
    HostedSnapshot hosted;
    std::vector<ConnectionInfo> connections;
    bool sharingInstalled = false;
};

class BackEndHost {
public:
    using MakeBackEnd = std::function<std::unique_ptr<ServiceBackEnd>(std::string* error)>;

    explicit BackEndHost(LoopChannel& channel) : channel_(channel) {}
    // Shuts down if Shutdown() was not called.
    ~BackEndHost();
    BackEndHost(const BackEndHost&) = delete;
    BackEndHost& operator=(const BackEndHost&) = delete;

    // Makes the back end and its drivers on the worker and waits for them. `events` receives
    // the hosted network's notifications on the back end's thread. False with a sentence in
    // `error` when the back end cannot be made.
    bool Create(MakeBackEnd make, std::function<void(HostedEvent)> events, FirstLook* look,
                std::string* error);

    // Runs `job` on the worker, then `done` with its result on the loop's thread. Neither may
    // hold an sd-bus object. Jobs run one at a time, in the order they were queued.
    template <typename Result>
    void Run(std::function<Result(WorkerSide&)> job, std::function<void(Result)> done) {
        worker_.Post([this, job = std::move(job), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(job(side_));
            channel_.Post([done = std::move(done), result] { done(std::move(*result)); });
        });
    }

    // Looks the addresses of `lookUp` and the links of `all` up on the discovery thread;
    // `done` on the loop's thread.
    void Discover(std::vector<MacAddress> lookUp, std::vector<MacAddress> all,
                  std::function<void(PeerSurvey)> done);

    // Ends peer look-ups, then destroys the drivers and the back end on the worker (the hotspot
    // stops, every rule goes) and ends the worker.
    void Shutdown();

private:
    LoopChannel& channel_;
    WorkerSide side_;   // touched on the worker thread only
    Worker discovery_;  // declared before worker_: ends after it, so never uses a gone
    Worker worker_;     // back end (Shutdown ends it first anyway)
    bool shutDown_ = false;
};

}  // namespace qm::service
