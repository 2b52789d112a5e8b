#include "service/daemon/daemon.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/sharing/sharing_engine.h"
#include "service/api/bus_names.h"
#include "service/daemon/hosted_network_object.h"
#include "service/daemon/hotspot_options_object.h"
#include "service/daemon/hotspot_options_store.h"
#include "service/daemon/service_object.h"
#include "service/daemon/sharing_object.h"
#include "util/debug_output.h"
#include "util/text.h"

namespace qm::service {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void Say(const std::string& text) {
    std::fprintf(stderr, "quillmoord: %s\n", text.c_str());
}

std::string Why(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// Every thread made from here on inherits the mask, so only the loop's signal sources see these
// signals, and a second one during the end cannot cut it short.
void BlockEndSignals() {
    sigset_t mask;
    sigemptyset(&mask);
    for (const int s : kEndSignals) {
        sigaddset(&mask, s);
    }
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

int OnEndSignal(sd_event_source* source, const signalfd_siginfo* info, void* /*userdata*/) {
    sd_event* event = sd_event_source_get_event(source);
    if (sd_event_get_state(event) != SD_EVENT_EXITING) {
        Say(std::string("ending on ") + sigabbrev_np(static_cast<int>(info->ssi_signo)));
    }
    sd_event_exit(event, 0);
    return 0;
}

// What is told when a bus client leaves.
struct GoneWatch {
    Authorizer* authorizer = nullptr;
    HostedNetworkObject* hosted = nullptr;
    CallerIds* callers = nullptr;
};

int OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) {
        return 0;
    }
    if (name[0] == ':' && newOwner[0] == '\0') {
        auto* watch = static_cast<GoneWatch*>(userdata);
        // Its questions to polkit first: what they guard is then never done.
        watch->authorizer->OnCallerGone(name);
        watch->hosted->OnClientGone(name);
        watch->callers->Forget(name);
    }
    return 0;
}

std::string NameRefusal(int r) {
    if (r == -EEXIST || r == -EALREADY) {
        return std::string("another quillmoord is running: the bus name ") + bus::kServiceName +
               " is taken.";
    }
    if (r == -EACCES || r == -EPERM) {
        return std::string("the bus does not let this user own ") + bus::kServiceName +
               " (its policy lets only root own it).";
    }
    return std::string("the bus name ") + bus::kServiceName + " cannot be taken: " + Why(r) + ".";
}

}  // namespace

int RunDaemon(const DaemonOptions& options) {
    BlockEndSignals();
    // The back end's messages and its account of each start go to standard error: the
    // journal under systemd, with their times.
    qm::SetDebugSink(
        [](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); });

    sd_event* rawEvent = nullptr;
    if (const int r = sd_event_new(&rawEvent); r < 0) {
        Say("no event loop: " + Why(r));
        return 1;
    }
    sdbus::EventPtr event(rawEvent);
    LoopChannel channel;
    if (const int r = channel.Attach(event.get()); r < 0) {
        Say("no event loop: " + Why(r));
        return 1;
    }
    sdbus::SourcePtr signalSources[std::size(kEndSignals)];
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        sd_event_source* source = nullptr;
        if (const int r =
                sd_event_add_signal(event.get(), &source, kEndSignals[i], &OnEndSignal, nullptr);
            r < 0) {
            Say("the end signals cannot be watched: " + Why(r));
            return 1;
        }
        signalSources[i].reset(source);
    }

    sd_bus* rawBus = nullptr;
    if (const int r = sd_bus_open_system(&rawBus); r < 0) {
        Say("the system bus cannot be reached: " + Why(r) + ".");
        return 1;
    }
    sdbus::BusPtr bus(rawBus);
    sd_bus_set_exit_on_disconnect(bus.get(), 1);
    if (const int r = sd_bus_attach_event(bus.get(), event.get(), SD_EVENT_PRIORITY_NORMAL);
        r < 0) {
        Say("the bus cannot join the loop: " + Why(r));
        return 1;
    }

    HeldCalls calls;
    CallerIds callers;
    Authorizer authorizer(bus.get(), callers);
    BackEndHost host(channel);
    ServiceContext context{bus.get(), event.get(), &host, &authorizer, &callers, &calls};
    ServiceObject service(context);
    std::unique_ptr<HostedNetworkObject> hosted;

    // Both run on the back end's threads; their work goes to the loop.
    auto events = [&channel, &hosted](HostedEvent e) {
        channel.Post([&hosted, e = std::move(e)]() mutable {
            if (hosted != nullptr) {
                hosted->OnEvent(std::move(e));
            }
        });
    };
    lnx::BackEndLogSink log = [&channel, &service](std::u16string_view text) {
        channel.Post([&service, text = qm::Utf16ToUtf8(text)] { service.AddMessage(text); });
    };
    // The hotspot's options: the configuration's security and band until a user changes them.
    HotspotOptions defaults;
    defaults.security = options.config.security;
    defaults.band = options.config.band;
    HotspotOptions stored = defaults;
    if (std::string why; !LoadHotspotOptions(options.config.stateDir, defaults, &stored, &why)) {
        Say(why);
    }
    auto air = std::make_shared<lnx::AirChoice>();
    air->Set({stored.security, stored.band});
    BackEndHost::MakeBackEnd make;
    if (options.simulate) {
        make = [](std::string*) { return MakeSimulatedBackEnd(); };
    } else {
        make = [&options, log, air](std::string* error) {
            return MakeLinuxBackEnd(options.config, log, air, error);
        };
    }
    FirstLook look;
    std::string error;
    if (!host.Create(make, events, &look, &error)) {
        host.Shutdown();
        lnx::SetBackEndLogSink(nullptr);
        Say("cannot start: " + error);
        return 1;
    }

    HotspotOptionsObject hotspotOptions(
        context, options.simulate ? std::string() : options.config.stateDir, stored, air,
        [&hosted, &service] {
            hosted->StopForEveryone(
                [&service](const std::string& why) { service.AddMessage(why); });
        },
        [&service](const std::string& line) { service.AddMessage(line); });
    hosted = std::make_unique<HostedNetworkObject>(context, look.hosted, hotspotOptions);
    SharingObject sharing(context, look.sharingInstalled, look.connections,
                          options.simulate ? std::string() : options.config.stateDir);
    sharing.SetHotspotActive(look.hosted.state == HotspotState::kActive);
    hosted->onStateChanged = [&sharing, &hosted] {
        sharing.SetHotspotActive(hosted->Snapshot().state == HotspotState::kActive);
        sharing.Refresh();
    };
    hosted->onSnapshot = [&hotspotOptions](const HostedSnapshot& s) {
        hotspotOptions.OnSnapshot(s);
    };

    sdbus::SlotPtr nameWatch;
    GoneWatch gone{&authorizer, hosted.get(), &callers};
    int r = service.Register();
    if (r >= 0) {
        r = hosted->Register();
    }
    if (r >= 0) {
        r = sharing.Register();
    }
    if (r >= 0 && !options.simulate) {
        // A new lease is the moment a peer's address and name become known.
        r = hosted->WatchLeases(lnx::SharingEngine::LeaseFileIn(options.config.runDir));
    }
    if (r >= 0) {
        r = hotspotOptions.Register();
        hotspotOptions.OnSnapshot(look.hosted);
    }
    if (r >= 0) {
        sd_bus_slot* slot = nullptr;
        r = sd_bus_match_signal(bus.get(), &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameOwnerChanged", &OnNameOwnerChanged,
                                &gone);
        nameWatch.reset(slot);
    }
    // The name last: a client that finds it finds every object.
    if (r >= 0) {
        r = sd_bus_request_name(bus.get(), bus::kServiceName, 0);
        if (r < 0) {
            error = NameRefusal(r);
        }
    } else {
        error = "the service's objects cannot be put on the bus: " + Why(r) + ".";
    }

    int status = 1;
    if (r >= 0) {
        Say(std::string("serving ") + bus::kServiceName +
            (options.simulate ? " on the simulated PC" : ""));
        // 0 after an end signal; a failure (for example the bus gone) lets systemd restart it.
        const int loop = sd_event_loop(event.get());
        status = loop < 0 ? 1 : loop;
        if (loop > 0) {
            Say("the bus connection was lost");
        } else if (loop < 0) {
            Say("the event loop failed: " + Why(loop));
        }
    } else {
        Say("cannot start: " + error);
    }

    // The end, in order: no more peer look-ups, the back end down on its own thread (hotspot
    // stopped, sharing removed), then the bus.
    hosted->Stop();
    host.Shutdown();
    lnx::SetBackEndLogSink(nullptr);
    channel.Close();
    calls.Clear();
    return status;
}

}  // namespace qm::service
