/*
 * Builds the back end and its drivers on the worker thread and destroys them there in reverse
 * order. Peer look-ups use the back end from a second thread and post their results to the loop,
 * so Shutdown has to end that thread first.
 */
#include "service/daemon/back_end_host.h"

#include <future>

#include "util/hresult.h"

namespace qm::service {

BackEndHost::~BackEndHost() {
    Shutdown();
}

bool BackEndHost::Create(MakeBackEnd make, std::function<void(HostedEvent)> events, FirstLook* look,
                         std::string* error) {
    // Create waits on this promise, which lets the job borrow its arguments by reference; each way
    // out of the job has to set it.
    std::promise<bool> made;
    worker_.Post([&] {
        std::string why;
        side_.backEnd = make(&why);
        if (side_.backEnd == nullptr) {
            *error = why;
            made.set_value(false);
            return;
        }
        side_.hosted = std::make_unique<HostedNetworkDriver>(*side_.backEnd, std::move(events));
        if (const Outcome opened = side_.hosted->Open(); !opened.ok) {
            *error = opened.text;
            made.set_value(false);
            return;
        }
        side_.sharing = std::make_unique<SharingDriver>(side_.backEnd->Connections());
        // A sharing side that fails to open does not fail Create: it is reported as not installed,
        // with no connections.
        const HRESULT hr = side_.sharing->Open();
        look->sharingInstalled = SUCCEEDED(hr) && side_.sharing->Installed();
        look->hosted = side_.hosted->Snapshot();
        if (SUCCEEDED(hr)) {
            side_.sharing->List(&look->connections);
        }
        made.set_value(true);
    });
    return made.get_future().get();
}

void BackEndHost::Discover(std::vector<MacAddress> lookUp, std::vector<MacAddress> all,
                           std::function<void(PeerSurvey)> done) {
    ServiceBackEnd* backEnd = side_.backEnd.get();  // set before the loop runs, gone after it
    discovery_.Post(
        [this, backEnd, lookUp = std::move(lookUp), all = std::move(all), done = std::move(done)] {
            auto survey = std::make_shared<PeerSurvey>();
            survey->addresses = DiscoverPeers(*backEnd, lookUp);
            survey->links = backEnd->PeerLinks(all);
            channel_.Post([done, survey] { done(std::move(*survey)); });
        });
}

void BackEndHost::Shutdown() {
    // The destructor calls this again after an explicit Shutdown.
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    discovery_.Finish(nullptr);
    worker_.Finish([this] {
        // The drivers go first, as they were built on the back end.
        side_.sharing.reset();
        side_.hosted.reset();
        side_.backEnd.reset();
    });
}

}  // namespace qm::service
