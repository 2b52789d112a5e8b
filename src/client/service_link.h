// One connection to the system bus for the Quillmoor service's clients, served by a thread of
// its own. sd-bus objects may only be used from one thread, so every bus operation runs on
// that thread: other threads hand it a call and wait for the answer (several at once, each
// with its own timeout), while the service's signals and its comings and goings reach a
// listener there, in the order the bus delivered them.
//
// The link subscribes first (the service's signals, the owner changes of its name) and only
// then tells the listener it may fetch the state, so nothing that happens in between is lost.
// Signals count only when their sender is the service's current owner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/call_timeouts.h"
#include "platform/linux/common/sd_handles.h"

namespace qm::client {

// The answer to one method call: success, or the D-Bus error name and message (a local
// failure such as a timeout or a lost connection gets the standard name of its errno).
struct CallOutcome {
    std::string errorName;
    std::string errorMessage;

    bool Ok() const { return errorName.empty(); }
    static CallOutcome Success() { return {}; }
    static CallOutcome FromErrno(int negativeErrno);
};

// A method call on the service's object.
struct MethodCall {
    const char* interface = nullptr;
    const char* member = nullptr;
    // Appends the arguments; returns a negative errno on failure. May be empty.
    std::function<int(sd_bus_message*)> append;
    std::chrono::microseconds timeout = kReadTimeout;
    // Lets the service ask polkit's agent for a password (control calls).
    bool interactive = false;
};

// Reads a successful reply on the link's thread; returns a negative errno when the reply does
// not have the expected shape.
using ReplyReader = std::function<int(sd_bus_message* reply)>;

// What the link reports, always on its own thread.
class LinkListener {
public:
    virtual ~LinkListener() = default;
    // The subscriptions are in place: fetch the state now.
    virtual void OnSubscribed() = 0;
    // The service's name has a new owner ("" when nobody owns it any more).
    virtual void OnOwnerChanged(const std::string& newOwner) = 0;
    // A signal of the service's object from its current owner.
    virtual void OnServiceSignal(sd_bus_message* signal) = 0;
    // The bus connection is gone (the bus itself went away).
    virtual void OnDisconnected() = 0;
};

struct LinkTarget {
    std::string service;  // the bus name
    std::string path;     // the object
};

class ServiceLink {
public:
    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) and starts the thread.
    // Null, with the reason in `error`, when there is no bus to connect to.
    static std::unique_ptr<ServiceLink> Connect(LinkTarget target, std::string* error);

    // Subscribes to the service's signals and owner changes and reports them to `listener`
    // from now on (once; the listener must outlive the link).
    void Listen(LinkListener* listener);
    ~ServiceLink();
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    // Calls a method of the service and waits for the answer; `read` (optional) runs on the
    // link's thread with a successful reply. Must not be called on the link's thread.
    CallOutcome Call(const MethodCall& call, const ReplyReader& read = {});

    // On the link's thread only: starts a call and returns at once; `done` runs there, exactly
    // once, with the reply (null when there is none) and the outcome; when the link ends first
    // it runs with a "disconnected" outcome before the link is gone.
    using AsyncDone = std::function<void(sd_bus_message* reply, const CallOutcome& outcome)>;
    void CallAsync(const MethodCall& call, AsyncDone done);

    // Runs `task` on the link's thread, soon; false (and it never runs) once the link ends.
    bool Post(std::function<void()> task);

    // The service's current owner as last seen ("" when none is known).
    std::string Owner() const;
    bool OnLinkThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Pending;

    explicit ServiceLink(LinkTarget target);
    int Subscribe();
    bool Start(std::string* error);
    void Run(std::promise<std::string>* ready);
    int Setup();
    void Shutdown();
    void DrainTasks();
    void Finish(Pending* pending, sd_bus_message* reply, const CallOutcome& outcome);
    void SetOwner(const std::string& owner);
    void Wake();

    static int OnWake(sd_event_source* source, int fd, std::uint32_t events, void* userdata);
    static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int OnSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int OnOwnerSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int OnMatchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int OnBusClosed(sd_bus_message* message, void* userdata, sd_bus_error* error);

    const LinkTarget target_;

    // Tasks from other threads, and the end request.
    mutable std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    std::string owner_;

    // Used on the link's thread only.
    LinkListener* listener_ = nullptr;
    sdbus::EventPtr event_;
    sdbus::BusPtr bus_;
    sdbus::SourcePtr wakeSource_;
    int wakeFd_ = -1;
    sdbus::SlotPtr signalMatch_;
    sdbus::SlotPtr ownerMatch_;
    sdbus::SlotPtr closedMatch_;
    int matchesPending_ = 0;
    std::vector<std::unique_ptr<Pending>> pending_;

    std::thread thread_;
};

}  // namespace qm::client
