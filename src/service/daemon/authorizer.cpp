/*
 * Answers whether a bus caller may use a polkit action, without blocking the loop. Check settles
 * root, unknown senders and full queues at once; otherwise it files an entry in pending_, counts
 * it under the caller's uid and sends the question with the entry's address as userdata. Finish
 * takes the entry out again, called on a reply, on the caller's leaving or on a failed send, and
 * then runs the callback. The maps have no lock, so all calls belong on the loop's thread.
 */
#include "service/daemon/authorizer.h"

#include <cerrno>
#include <vector>

namespace qm::service {
namespace {

constexpr const char* kPolkitName = "org.freedesktop.PolicyKit1";
constexpr const char* kPolkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kPolkitInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr std::uint32_t kAllowUserInteraction = 1;

// CheckAuthorization(subject, action, details, flags, cancellation id) for a bus name.
int NewQuestion(sd_bus* bus, const char* sender, const char* action, bool interactive,
                const std::string& cancellation, sdbus::MessagePtr* out) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, kPolkitName, kPolkitPath, kPolkitInterface,
                                           "CheckAuthorization");
    if (r < 0) {
        return r;
    }
    sdbus::MessagePtr question(m);
    // The 1 here and the 0 below are element counts: one dictionary entry holding the sender's
    // name, then an empty details dictionary.
    r = sd_bus_message_append(m, "(sa{sv})s", "system-bus-name", 1, "name", "s", sender, action);
    if (r >= 0) {
        r = sd_bus_message_append(m, "a{ss}us", 0, interactive ? kAllowUserInteraction : 0u,
                                  cancellation.c_str());
    }
    if (r < 0) {
        return r;
    }
    *out = std::move(question);
    return 0;
}

}  // namespace

// Check and Withdraw both build the text from the number, so polkit can match a withdrawal to its
// question.
std::string CancellationId(std::uint64_t id) {
    return "quillmoord-" + std::to_string(id);
}

Authorizer::Authorizer(sd_bus* bus, CallerIds& callers) : bus_(bus), callers_(callers) {}

// The bus is not owned and has to outlive this object, since the withdrawals are still sent on it.
Authorizer::~Authorizer() {
    for (auto& [id, pending] : pending_) {
        Withdraw(id);
        pending.slot.reset();  // releasing a slot cancels its call; no callback runs afterwards
    }
    pending_.clear();
}

void Authorizer::Check(sd_bus_message* call, const char* action, bool interactive,
                       std::function<void(Verdict)> done) {
    const std::optional<uid_t> uid = callers_.Uid(call);
    // Root is settled before polkit comes into it, so it is allowed even when polkit is down.
    if (uid && *uid == 0) {
        done(Verdict::kAllowed);
        return;
    }
    const char* sender = sd_bus_message_get_sender(call);
    if (!uid || sender == nullptr) {
        done(Verdict::kRefused);
        return;
    }
    // A uid with no entry has nothing waiting. With 8 questions waiting, a caller's ninth gets
    // kBusy, even if it comes from another connection of the same uid.
    const auto mine = perCaller_.find(*uid);
    if (pending_.size() >= kMaxPending ||
        (mine != perCaller_.end() && mine->second >= kMaxPerCaller)) {
        done(Verdict::kBusy);
        return;
    }
    const std::uint64_t id = nextId_++;
    sdbus::MessagePtr question;
    if (NewQuestion(bus_, sender, action, interactive, CancellationId(id), &question) < 0) {
        done(Verdict::kRefused);
        return;
    }
    // A map entry keeps its address while others come and go, so it can serve as the call's
    // userdata until Finish erases it.
    Pending& pending = pending_[id];
    pending.owner = this;
    pending.id = id;
    pending.sender = sender;
    pending.uid = *uid;
    pending.done = std::move(done);
    ++perCaller_[*uid];
    sd_bus_slot* slot = nullptr;
    // A time-out of 0 means sd-bus's default; an interactive question gets 100 seconds.
    const int r = sd_bus_call_async(bus_, &slot, question.get(), &OnReply, &pending,
                                    interactive ? kInteractiveTimeoutUsec : 0);
    // The callback has already moved into the entry, so the refusal goes through Finish, which
    // also takes back the count.
    if (r < 0) {
        Finish(id, Verdict::kRefused);
        return;
    }
    pending.slot.reset(slot);
}

void Authorizer::OnCallerGone(const std::string& uniqueName) {
    // The ids are collected first because Finish erases from pending_ and its callback may add
    // entries, which would upset a loop over the map.
    std::vector<std::uint64_t> gone;
    for (const auto& [id, pending] : pending_) {
        if (pending.sender == uniqueName) {
            gone.push_back(id);
        }
    }
    for (const std::uint64_t id : gone) {
        Withdraw(id);
        Finish(id, Verdict::kGone);
    }
}

void Authorizer::Withdraw(std::uint64_t id) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus_, &m, kPolkitName, kPolkitPath, kPolkitInterface,
                                       "CancelCheckAuthorization") < 0) {
        return;
    }
    sdbus::MessagePtr cancel(m);
    if (sd_bus_message_append(m, "s", CancellationId(id).c_str()) >= 0 &&
        sd_bus_message_set_expect_reply(m, 0) >= 0) {
        sd_bus_send(bus_, m, nullptr);
    }
}

void Authorizer::Finish(std::uint64_t id, Verdict verdict) {
    auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    // Taken out first: `done` may start other checks, and the entry goes away here.
    std::function<void(Verdict)> done = std::move(it->second.done);
    // A count that reaches zero is removed, so perCaller_ holds only uids with a question waiting.
    if (auto count = perCaller_.find(it->second.uid); count != perCaller_.end()) {
        if (--count->second == 0) {
            perCaller_.erase(count);
        }
    }
    pending_.erase(it);  // releases the slot: a late answer is never seen
    done(verdict);
}

int Authorizer::OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto* pending = static_cast<Pending*>(userdata);
    Authorizer* self = pending->owner;
    // Copied out because Finish destroys the entry that `pending` points to.
    const std::uint64_t id = pending->id;
    // Any other error, or a reply that cannot be read, leaves this refusal standing.
    Verdict verdict = Verdict::kRefused;
    if (const sd_bus_error* e = sd_bus_message_get_error(reply); e != nullptr) {
        // sd-bus's own time-out: polkit may still show the dialog, so the question goes.
        if (sd_bus_error_has_name(e, SD_BUS_ERROR_NO_REPLY) ||
            sd_bus_error_has_name(e, SD_BUS_ERROR_TIMEOUT)) {
            self->Withdraw(id);
            verdict = Verdict::kTimedOut;
        }
    } else {
        int authorized = 0;
        int challenge = 0;
        // Only the two leading booleans are read. Authorized wins over challenge: 0 and 1 give
        // kChallenge, 0 and 0 kRefused.
        if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") >= 0 &&
            sd_bus_message_read(reply, "bb", &authorized, &challenge) >= 0) {
            verdict = authorized  ? Verdict::kAllowed
                      : challenge ? Verdict::kChallenge
                                  : Verdict::kRefused;
        }
    }
    self->Finish(id, verdict);
    return 0;
}

}  // namespace qm::service
