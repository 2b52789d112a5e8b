/*
 * Builds the back end from one link to the service and the objects that share it. Construction
 * wires the hosted network's events to the message relay; Connect then opens the link, creates the
 * objects that use it, and only at the end starts listening and waits for the first fetch. Several
 * accessors dereference objects made in Connect, so they may be called only after it has
 * succeeded; ConnectRemoteBackEnd ensures this by returning null otherwise. The link's thread
 * calls back into the hosted network, so the link is torn down before anything else.
 */
#include "remote/remote_back_end.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "client/service_client.h"
#include "client/service_link.h"
#include "platform/linux/code_page/utf8_code_page.h"
#include "platform/linux/console/linux_command_runner.h"
#include "platform/linux/resolver/linux_resolver.h"
#include "platform/linux/sharing/sharing_objects.h"
#include "platform/process_command_runner.h"
#include "remote/access/remote_access_control.h"
#include "remote/sharing/connections_cache.h"
#include "remote/sharing/remote_connections.h"
#include "remote/system/remote_client_links.h"
#include "remote/system/remote_hotspot_options.h"
#include "remote/system/remote_resolver.h"
#include "remote/system/remote_system.h"
#include "remote/system/service_peers.h"
#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"

namespace qm::remote {

namespace {

// Lines kept until a sink takes them, then passed straight on.
class MessageRelay {
public:
    // Copies the sink under the lock but calls it after release, so a sink that adds a line itself
    // does not deadlock and a slow one does not hold the lock against other threads.
    void Add(const std::string& line) {
        std::function<void(const std::string&)> sink;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!sink_) {
                waiting_.push_back(line);
                return;
            }
            sink = sink_;
        }
        sink(line);
    }
    void SetSink(std::function<void(const std::string&)> sink) {
        std::deque<std::string> waiting;
        {
            // Setting the sink and taking the queue are one locked step, so no line is lost or
            // delivered twice: an Add before it left its line in the queue, and an Add after it
            // finds the sink.
            std::lock_guard<std::mutex> guard(lock_);
            sink_ = sink;
            waiting.swap(waiting_);
        }
        for (const std::string& line : waiting) {
            sink(line);
        }
    }

private:
    std::mutex lock_;
    std::function<void(const std::string&)> sink_;
    std::deque<std::string> waiting_;
};

class BackEnd final : public RemoteBackEnd {
public:
    // The callbacks capture `this`, so the object must stay at one address. A process runner
    // passed in the options is borrowed, not owned, and must outlive the back end.
    explicit BackEnd(const RemoteBackEndOptions& options)
        : wlan_(
              RemoteHostedNetwork::Events{[this](const std::string& text) { messages_.Add(text); },
                                          [this](bool present) { OnPresence(present); }}),
          processRunner_(options.processRunner != nullptr ? options.processRunner : &processes_),
          policyFile_(options.policyFile),
          adPrompt_(options.adPrompt) {}

    bool Connect(const RemoteBackEndOptions& options, std::string* error) {
        link_ = client::ServiceLink::Connect({bus::kServiceName, bus::kObjectPath}, error);
        if (!link_) {
            return false;
        }
        wlan_.Attach(link_.get(), &connections_);
        sharing_ = std::make_unique<lnx::SharingObjects>(
            std::make_shared<RemoteConnections>(link_.get(), &connections_));
        names_ = std::make_unique<PeersFirstResolver>(link_.get(), &libc_);
        links_ = std::make_unique<RemoteClientLinks>(link_.get());
        system_ = std::make_unique<RemoteSystem>(link_.get(), policyFile_, adPrompt_);
        hotspotOptions_ = std::make_unique<RemoteHotspotOptions>(link_.get());
        access_ = std::make_unique<RemoteAccessControl>(link_.get());
        // The callbacks below keep this raw pointer, so the runner must not be given a command
        // once link_ has been reset.
        client::ServiceLink* link = link_.get();
        lnx::LinuxCommandRunner::Services lines;
        lines.setModeAllowed = [this](bool allowed) { return SetModeAllowed(allowed); };
        lines.hotspotInterface = [this] { return wlan_.InterfaceName(); };
        lines.processRunner = processRunner_;
        lines.flushNeighbours = [link] {
            return client::ServiceClient(link).FlushNeighbours().Ok();
        };
        lines.arpOfHotspotOnly = true;
        // A failed read of the peers yields an empty list, which looks the same as a hotspot
        // without clients.
        lines.knownAddresses = [link] {
            std::vector<ServicePeer> peers;
            return ReadServicePeers(link, &peers) ? KnownAddressesOf(peers)
                                                  : std::vector<lnx::KnownAddress>();
        };
        commands_ = std::make_unique<lnx::LinuxCommandRunner>(std::move(lines));
        // Comes after Attach and the building of the other objects, because from here on the
        // link's thread may call into wlan_.
        link_->Listen(&wlan_);
        // Connect returns true however this wait ends, so a service that has not answered yet does
        // not stop the window from starting.
        wlan_.WaitForFirstFetch(options.firstAnswer);
        return true;
    }

    ~BackEnd() override {
        // The link's thread calls into the hosted network: it ends first.
        link_.reset();
    }

    WlanApi& Wlan() override { return wlan_; }
    RefusalReasons* Refusals() override { return &wlan_; }
    AccessControl& Access() override { return *access_; }
    CodePage& AnsiCodePage() override { return codePage_; }
    SharingApi& Sharing() override { return *sharing_; }
    CommandRunner& Commands() override { return *commands_; }
    Resolver& Names() override { return *names_; }
    ClientLinkSource* ClientLinks() override { return links_.get(); }
    SystemApi& System() override { return *system_; }
    HotspotOptionsApi& HotspotOptionsService() override { return *hotspotOptions_; }
    // The returned function refers to this object and must not be called after the back end is
    // destroyed.
    std::function<void(std::chrono::milliseconds)> AddressPollingPause() override {
        return [this](std::chrono::milliseconds limit) { wlan_.WaitForPeerNews(limit); };
    }
    bool ServicePresent() const override { return wlan_.ServicePresent(); }
    void SetMessageSink(std::function<void(const std::string&)> sink) override {
        messages_.SetSink(std::move(sink));
    }

private:
    // "netsh wlan set hostednetwork mode=allow|disallow" through the WLAN API's own property,
    // on a handle of its own. A mode that is already so is left alone, so that the window's
    // start asks for no password.
    bool SetModeAllowed(bool allowed) {
        std::uint32_t version = 0;
        wlan::HANDLE handle = nullptr;
        if (wlan_.OpenHandle(wlan::kClientVersion, &version, &handle) != ERROR_SUCCESS) {
            return false;
        }
        const std::int32_t wanted = allowed ? 1 : 0;
        std::uint32_t size = 0;
        void* current = nullptr;
        wlan::WLAN_OPCODE_VALUE_TYPE type{};
        bool done = false;
        // The current mode is trusted only if the service is present, the query succeeds and the
        // value is large enough to copy. Otherwise `done` stays false and the set below is tried,
        // its result becoming the answer.
        if (wlan_.ServicePresent() &&
            wlan_.HostedNetworkQueryProperty(handle, wlan::wlan_hosted_network_opcode_enable, &size,
                                             &current, &type) == ERROR_SUCCESS &&
            size >= sizeof wanted) {
            std::int32_t now = 0;
            std::memcpy(&now, current, sizeof now);
            // With allowed = true and a stored value of 1, this gives true and the set is skipped;
            // with 0 it gives false and the set goes ahead.
            done = (now != 0) == allowed;
        }
        wlan_.FreeMemory(current);
        if (!done) {
            done = wlan_.HostedNetworkSetProperty(handle, wlan::wlan_hosted_network_opcode_enable,
                                                  sizeof wanted, &wanted) == ERROR_SUCCESS;
        }
        wlan_.CloseHandle(handle);
        return done;
    }

    // The first report of a present service adds no line, because wasAbsent_ starts false; the
    // "running again" line needs an earlier report of absence.
    void OnPresence(bool present) {
        if (!present) {
            messages_.Add(kServiceMissingText);
        } else if (wasAbsent_) {
            messages_.Add("The Quillmoor service is running again.");
        }
        wasAbsent_ = !present;
    }

    // Declared before wlan_, whose event callbacks write to it, so that it is built earlier and
    // destroyed later.
    MessageRelay messages_;
    bool wasAbsent_ = false;  // the link's thread only
    // wlan_ and the connections behind sharing_ hold pointers to this cache, so it is declared
    // before both and outlives them.
    ConnectionsCache connections_;
    RemoteHostedNetwork wlan_;
    lnx::Utf8CodePage codePage_;
    LinuxResolver libc_;
    ProcessCommandRunner processes_;
    // Points either to the caller's runner or to processes_ above.
    CommandRunner* processRunner_;
    std::string policyFile_;
    lnx::LinuxSystem::AdPrompt adPrompt_;
    std::unique_ptr<lnx::SharingObjects> sharing_;
    std::unique_ptr<PeersFirstResolver> names_;
    std::unique_ptr<RemoteClientLinks> links_;
    std::unique_ptr<RemoteSystem> system_;
    std::unique_ptr<RemoteHotspotOptions> hotspotOptions_;
    std::unique_ptr<RemoteAccessControl> access_;
    std::unique_ptr<lnx::LinuxCommandRunner> commands_;
    std::unique_ptr<client::ServiceLink> link_;  // last in: destroyed first (see the destructor)
};

}  // namespace

std::unique_ptr<RemoteBackEnd> ConnectRemoteBackEnd(RemoteBackEndOptions options,
                                                    std::string* error) {
    // Opening the link can fail, which a constructor could not report without throwing; hence the
    // separate Connect. On failure the half-built object is destroyed here and `error` is left for
    // the caller.
    auto backEnd = std::make_unique<BackEnd>(options);
    if (!backEnd->Connect(options, error)) {
        return nullptr;
    }
    return backEnd;
}

}  // namespace qm::remote
