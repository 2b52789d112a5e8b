/*
 * Runs one thread with an event loop that owns the bus connection, and lets other threads use it.
 * Work goes in through Post, which queues a task under lock_ and wakes the loop by an event
 * descriptor; the loop then runs the task. Call waits for an answer by posting a CallAsync, and
 * OnReply brings the reply back through the matching entry in pending_. Signals and owner changes
 * reach the listener on the link thread. At the end Shutdown answers whatever still waits before
 * it releases the bus.
 */
#include "client/service_link.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qm::client {

namespace {

constexpr const char* kBusDriver = "org.freedesktop.DBus";

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

CallOutcome CallOutcome::FromErrno(int negativeErrno) {
    sdbus::BusError error;
    // Accepts the errno with either sign. For example, -EBADMSG becomes
    // org.freedesktop.DBus.Error.InconsistentMessage, and -ECONNRESET becomes
    // org.freedesktop.DBus.Error.Disconnected.
    sd_bus_error_set_errno(error.Get(), negativeErrno < 0 ? -negativeErrno : negativeErrno);
    return CallOutcome{error.Name(), error.Message()};
}

// One call awaiting its reply. Its address is the userdata given to sd-bus, so it is held by
// unique_ptr and stays put while pending_ changes. Releasing the slot cancels the callback.
struct ServiceLink::Pending {
    ServiceLink* link = nullptr;
    AsyncDone done;
    sdbus::SlotPtr slot;
};

ServiceLink::ServiceLink(LinkTarget target) : target_(std::move(target)) {}

std::unique_ptr<ServiceLink> ServiceLink::Connect(LinkTarget target, std::string* error) {
    std::unique_ptr<ServiceLink> link(new ServiceLink(std::move(target)));
    // On failure the half-made link is destroyed here, and its destructor closes the event
    // descriptor.
    if (!link->Start(error)) {
        return nullptr;
    }
    return link;
}

bool ServiceLink::Start(std::string* error) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        if (error != nullptr) {
            *error = std::string("cannot make an event descriptor: ") + std::strerror(errno);
        }
        return false;
    }
    std::promise<std::string> ready;
    std::future<std::string> result = ready.get_future();
    thread_ = std::thread([this, &ready] { Run(&ready); });
    // Waits until Run has reported on the setup: an empty string means the link is up, anything
    // else is the text of the failure.
    const std::string failure = result.get();
    if (!failure.empty()) {
        // Run returns right after reporting a failure. The thread must be joined even so, as
        // destroying a joinable std::thread ends the program.
        thread_.join();
        if (error != nullptr) {
            *error = failure;
        }
        return false;
    }
    return true;
}

ServiceLink::~ServiceLink() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock before the wake, so the loop thread finds it in DrainTasks once the
        // queue is empty and leaves the loop. The descriptor is closed only after the join,
        // because that thread reads it.
        ending_ = true;
    }
    Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void ServiceLink::Run(std::promise<std::string>* ready) {
    const int rc = Setup();
    if (rc < 0) {
        // Whatever Setup had opened is released on this thread before the failure is reported.
        Shutdown();
        ready->set_value(std::string("cannot connect to the system bus: ") + std::strerror(-rc));
        return;
    }
    ready->set_value({});
    // Returns after DrainTasks asks for the exit; the cleanup then happens on the thread that used
    // the bus.
    sd_event_loop(event_.get());
    Shutdown();
}

int ServiceLink::Setup() {
    sd_event* event = nullptr;
    int rc = sd_event_new(&event);
    if (rc < 0) {
        return rc;
    }
    // Each handle goes into its member as soon as it exists, so an early return leaves nothing
    // behind that Shutdown would not release.
    event_.reset(event);
    sd_bus* bus = nullptr;
    rc = sd_bus_open_system(&bus);
    if (rc < 0) {
        return rc;
    }
    bus_.reset(bus);
    if ((rc = sd_bus_attach_event(bus_.get(), event_.get(), SD_EVENT_PRIORITY_NORMAL)) < 0) {
        return rc;
    }
    sd_event_source* source = nullptr;
    if ((rc = sd_event_add_io(event_.get(), &source, wakeFd_, EPOLLIN, &ServiceLink::OnWake,
                              this)) < 0) {
        return rc;
    }
    wakeSource_.reset(source);

    sd_bus_slot* slot = nullptr;
    // A filter sees every incoming message. It is installed here and not in Listen, so a lost
    // connection clears the known owner even when nobody listens.
    if ((rc = sd_bus_add_filter(bus_.get(), &slot, &ServiceLink::OnBusClosed, this)) < 0) {
        return rc;
    }
    closedMatch_.reset(slot);

    return 0;
}

void ServiceLink::Listen(LinkListener* listener) {
    // Posted so that listener_ is set on the link thread, where the callbacks use it without a
    // lock. The pointer is kept, so the listener must stay valid as long as the link can call it.
    Post([this, listener] {
        // The first listener stays; later calls change nothing.
        if (listener_ != nullptr || !bus_) {
            return;
        }
        listener_ = listener;
        if (Subscribe() < 0) {
            // Without the subscriptions nothing would ever be reported: the bus counts as lost.
            listener_->OnDisconnected();
        }
    });
}

int ServiceLink::Subscribe() {
    const std::string signals =
        "type='signal',sender='" + target_.service + "',path='" + target_.path + "'";
    // The arg0 condition makes the bus send only the owner changes of this one service name.
    const std::string owners = std::string("type='signal',sender='") + kBusDriver +
                               "',path='/org/freedesktop/DBus',interface='" + kBusDriver +
                               "',member='NameOwnerChanged',arg0='" + target_.service + "'";
    // One for each match added below. OnMatchInstalled counts it down from the event loop, so no
    // answer can arrive before this function has returned.
    matchesPending_ = 2;
    sd_bus_slot* slot = nullptr;
    int rc = sd_bus_add_match_async(bus_.get(), &slot, signals.c_str(), &ServiceLink::OnSignal,
                                    &ServiceLink::OnMatchInstalled, this);
    if (rc < 0) {
        return rc;
    }
    signalMatch_.reset(slot);
    if ((rc = sd_bus_add_match_async(bus_.get(), &slot, owners.c_str(), &ServiceLink::OnOwnerSignal,
                                     &ServiceLink::OnMatchInstalled, this)) < 0) {
        return rc;
    }
    ownerMatch_.reset(slot);
    return 0;
}

// Runs on the link thread, after a failed Setup or after the loop has ended. The order matters:
// calls in flight first, then queued tasks, then the calls those tasks made, and the handles last.
void ServiceLink::Shutdown() {
    // Calls still waiting get their answer before anything they refer to goes.
    while (!pending_.empty()) {
        std::unique_ptr<Pending> pending = std::move(pending_.back());
        // Taken out of pending_ before its callback runs, because the callback may itself start a
        // call and change pending_.
        pending_.pop_back();
        pending->slot.reset();
        pending->done(nullptr, CallOutcome::FromErrno(-ECONNRESET));
    }
    {
        // Tasks that never ran: each one may hold a waiting caller, so run them now; the calls
        // they start fail at once, as the bus is about to close.
        std::unique_lock<std::mutex> lock(lock_);
        // From here on Post refuses new tasks, so the loop below comes to an end.
        ending_ = true;
        while (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            // Released while the task runs, because a task may call Post or Owner, which take the
            // same lock.
            lock.unlock();
            task();
            lock.lock();
        }
    }
    // bus_ is still set while the tasks run, so they may have added calls to pending_. Nothing
    // will dispatch a reply any more, so these are answered here too.
    while (!pending_.empty()) {
        std::unique_ptr<Pending> pending = std::move(pending_.back());
        pending_.pop_back();
        pending->slot.reset();
        pending->done(nullptr, CallOutcome::FromErrno(-ECONNRESET));
    }
    // The slots go before the bus they belong to, and the bus and the wake source before the event
    // loop they are attached to.
    signalMatch_.reset();
    ownerMatch_.reset();
    closedMatch_.reset();
    bus_.reset();
    wakeSource_.reset();
    event_.reset();
}

void ServiceLink::Wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
        // An event descriptor adds up its writes: three wakes before the loop looks give one read
        // of 3. That is enough, since DrainTasks empties the whole queue each time.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

bool ServiceLink::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (ending_) {
            // False means the task will not run, so a caller that waits on it must give up by
            // itself. After true the task does run, in DrainTasks or at the latest in Shutdown.
            return false;
        }
        tasks_.push_back(std::move(task));
    }
    Wake();
    return true;
}

void ServiceLink::DrainTasks() {
    std::uint64_t count = 0;
    // Resets the counter before the queue is looked at. A task posted after this read raises the
    // descriptor again, so it is not left lying until some later wake.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    std::unique_lock<std::mutex> lock(lock_);
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Tasks run without the lock, so they can post further tasks; the loop picks those up in
        // the same pass.
        lock.unlock();
        task();
        lock.lock();
    }
    // Looked at only once the queue is empty, so tasks accepted before the end still run with the
    // bus open.
    if (ending_ && event_) {
        sd_event_exit(event_.get(), 0);
    }
}

int ServiceLink::OnWake(sd_event_source* /*source*/, int /*fd*/, std::uint32_t /*events*/,
                        void* userdata) {
    static_cast<ServiceLink*>(userdata)->DrainTasks();
    return 0;
}

CallOutcome ServiceLink::Call(const MethodCall& call, const ReplyReader& read) {
    // The reply is dispatched by the link thread, so waiting for it on that thread would never
    // end.
    if (OnLinkThread()) {
        return CallOutcome::FromErrno(-EDEADLK);
    }
    // Lives on the caller's stack. The lambdas may refer to it, to call and to read because this
    // function waits for done before it returns.
    struct Waiter {
        std::mutex lock;
        std::condition_variable answered;
        bool done = false;
        CallOutcome outcome;
    } waiter;
    const bool posted = Post([this, &call, &read, &waiter] {
        CallAsync(call, [&read, &waiter](sd_bus_message* reply, const CallOutcome& outcome) {
            CallOutcome result = outcome;
            if (result.Ok() && read) {
                // Runs on the link thread while the reply is still valid. A negative result turns
                // an answered call into a failed one; zero and positive results both count as
                // success.
                const int rc = read(reply);
                if (rc < 0) {
                    result = CallOutcome::FromErrno(rc);
                }
            }
            std::lock_guard<std::mutex> guard(waiter.lock);
            waiter.outcome = std::move(result);
            waiter.done = true;
            // Notified with the lock held: the caller cannot wake, return and destroy the waiter
            // until this block has let go of it.
            waiter.answered.notify_all();
        });
    });
    if (!posted) {
        return CallOutcome::FromErrno(-ECONNRESET);
    }
    std::unique_lock<std::mutex> lock(waiter.lock);
    // The condition covers an answer that came before the wait began, as well as wakes without
    // cause. The wait has no limit of its own; it relies on the call's timeout and on Shutdown
    // answering every pending call.
    waiter.answered.wait(lock, [&waiter] { return waiter.done; });
    return std::move(waiter.outcome);
}

// Must run on the link thread. done is called exactly once: here when the call cannot be sent,
// otherwise from Finish or Shutdown.
void ServiceLink::CallAsync(const MethodCall& call, AsyncDone done) {
    if (!bus_) {
        done(nullptr, CallOutcome::FromErrno(-ENOTCONN));
        return;
    }
    sd_bus_message* raw = nullptr;
    int rc = sd_bus_message_new_method_call(bus_.get(), &raw, target_.service.c_str(),
                                            target_.path.c_str(), call.interface, call.member);
    sdbus::MessagePtr message(raw);
    // Each step runs only if the ones before it succeeded, so rc keeps the first error and a
    // half-built message is not sent.
    if (rc >= 0 && call.append) {
        rc = call.append(message.get());
    }
    if (rc >= 0 && call.interactive) {
        rc = sd_bus_message_set_allow_interactive_authorization(message.get(), 1);
    }
    auto pending = std::make_unique<Pending>();
    pending->link = this;
    pending->done = std::move(done);
    sd_bus_slot* slot = nullptr;
    if (rc >= 0) {
        // sd-bus reads the timeout in microseconds, and count() is passed on unconverted, so the
        // duration type has to be in that unit. The reply is dispatched by the loop later, after
        // pending has been stored below.
        rc = sd_bus_call_async(bus_.get(), &slot, message.get(), &ServiceLink::OnReply,
                               pending.get(), static_cast<std::uint64_t>(call.timeout.count()));
    }
    if (rc < 0) {
        pending->done(nullptr, CallOutcome::FromErrno(rc));
        return;
    }
    pending->slot.reset(slot);
    pending_.push_back(std::move(pending));
}

int ServiceLink::OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto* pending = static_cast<Pending*>(userdata);
    ServiceLink* link = pending->link;
    CallOutcome outcome;
    // Errors sent by the service or the bus, and the timeout that sd-bus reports itself, arrive
    // here as error replies.
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        outcome.errorName =
            error != nullptr ? Text(error->name) : "org.freedesktop.DBus.Error.Failed";
        outcome.errorMessage = error != nullptr ? Text(error->message) : "";
    }
    // A reply from the service itself names its current owner (the bus driver answers for a
    // name nobody owns).
    const std::string sender = Text(sd_bus_message_get_sender(reply));
    // Unique names start with a colon, as in ":1.42", while the bus driver signs as
    // org.freedesktop.DBus. The name is taken only while no owner is known; later changes come
    // through OnOwnerSignal.
    if (!sender.empty() && sender[0] == ':' && link->Owner().empty()) {
        link->SetOwner(sender);
    }
    link->Finish(pending, reply, outcome);
    return 1;
}

void ServiceLink::Finish(Pending* pending, sd_bus_message* reply, const CallOutcome& outcome) {
    auto it =
        std::find_if(pending_.begin(), pending_.end(),
                     [pending](const std::unique_ptr<Pending>& p) { return p.get() == pending; });
    if (it == pending_.end()) {
        return;
    }
    // Moved out and erased before the callback, which may start another call and so invalidate the
    // iterator. The object itself lives until this function returns.
    std::unique_ptr<Pending> owned = std::move(*it);
    pending_.erase(it);
    owned->done(reply, outcome);
}

void ServiceLink::SetOwner(const std::string& owner) {
    std::lock_guard<std::mutex> guard(lock_);
    owner_ = owner;
}

std::string ServiceLink::Owner() const {
    // The owner is set on the link thread but may be asked for from others, so it is guarded and
    // returned as a copy.
    std::lock_guard<std::mutex> guard(lock_);
    return owner_;
}

int ServiceLink::OnMatchInstalled(sd_bus_message* /*reply*/, void* userdata,
                                  sd_bus_error* /*error*/) {
    auto* link = static_cast<ServiceLink*>(userdata);
    // Counts from 2 to 1 on the first answer and to 0 on the second, so the listener hears
    // OnSubscribed once, after both matches have been answered.
    if (--link->matchesPending_ == 0 && link->listener_ != nullptr) {
        link->listener_->OnSubscribed();
    }
    return 0;
}

int ServiceLink::OnSignal(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    auto* link = static_cast<ServiceLink*>(userdata);
    const std::string sender = Text(sd_bus_message_get_sender(message));
    const std::string owner = link->Owner();
    // The bus delivers these only from the name's owner; a signal from an owner that has since
    // been replaced is stale.
    if (!owner.empty() && sender != owner) {
        return 0;
    }
    // The first signal can reveal the owner before any reply or owner change has done so.
    if (owner.empty() && !sender.empty() && sender[0] == ':') {
        link->SetOwner(sender);
    }
    if (link->listener_ != nullptr) {
        link->listener_->OnServiceSignal(message);
    }
    return 0;
}

int ServiceLink::OnOwnerSignal(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    auto* link = static_cast<ServiceLink*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 ||
        Text(name) != link->target_.service) {
        return 0;
    }
    // The new owner is "" when the service leaves the bus. The stored name is then empty, and the
    // next reply or signal from a unique name fills it again.
    link->SetOwner(Text(newOwner));
    if (link->listener_ != nullptr) {
        link->listener_->OnOwnerChanged(Text(newOwner));
    }
    return 0;
}

int ServiceLink::OnBusClosed(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    // sd-bus itself makes this local message when the connection is lost; it does not come from
    // the service.
    if (sd_bus_message_is_signal(message, "org.freedesktop.DBus.Local", "Disconnected") > 0) {
        auto* link = static_cast<ServiceLink*>(userdata);
        // Cleared before the listener is told, so Owner() already answers "" inside
        // OnDisconnected.
        link->SetOwner({});
        if (link->listener_ != nullptr) {
            link->listener_->OnDisconnected();
        }
    }
    // Zero passes the message on to the other handlers. A filter that returned a positive value
    // would keep replies and signals from reaching them.
    return 0;
}

}  // namespace qm::client
