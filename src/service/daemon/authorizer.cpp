#include "service/daemon/authorizer.h"

#include <sys/types.h>

namespace qm::service {
namespace {

constexpr const char* kPolkitName = "org.freedesktop.PolicyKit1";
constexpr const char* kPolkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kPolkitInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr std::uint32_t kAllowUserInteraction = 1;

// The sender's effective uid as the bus knows it; false when the bus cannot say.
bool SenderIsRoot(sd_bus_message* call) {
    sd_bus_creds* creds = nullptr;
    if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID, &creds) < 0) {
        return false;
    }
    uid_t uid = 1;
    const int r = sd_bus_creds_get_euid(creds, &uid);
    sd_bus_creds_unref(creds);
    return r >= 0 && uid == 0;
}

// CheckAuthorization(subject, action, details, flags, cancellation id) for a bus name.
int NewQuestion(sd_bus* bus, const char* sender, const char* action, bool interactive,
                sdbus::MessagePtr* out) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, kPolkitName, kPolkitPath, kPolkitInterface,
                                           "CheckAuthorization");
    if (r < 0) {
        return r;
    }
    sdbus::MessagePtr question(m);
    r = sd_bus_message_append(m, "(sa{sv})s", "system-bus-name", 1, "name", "s", sender, action);
    if (r >= 0) {
        r = sd_bus_message_append(m, "a{ss}us", 0, interactive ? kAllowUserInteraction : 0u, "");
    }
    if (r < 0) {
        return r;
    }
    *out = std::move(question);
    return 0;
}

}  // namespace

Authorizer::Authorizer(sd_bus* bus) : bus_(bus) {}

Authorizer::~Authorizer() {
    pending_.clear();  // releasing a slot cancels its call; no callback runs afterwards
}

void Authorizer::Check(sd_bus_message* call, const char* action, bool interactive,
                       std::function<void(Verdict)> done) {
    if (SenderIsRoot(call)) {
        done(Verdict::kAllowed);
        return;
    }
    const char* sender = sd_bus_message_get_sender(call);
    sdbus::MessagePtr question;
    if (sender == nullptr || NewQuestion(bus_, sender, action, interactive, &question) < 0) {
        done(Verdict::kRefused);
        return;
    }
    const std::uint64_t id = nextId_++;
    Pending& pending = pending_[id];
    pending.owner = this;
    pending.id = id;
    pending.done = std::move(done);
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_call_async(bus_, &slot, question.get(), &OnReply, &pending,
                                    interactive ? kInteractiveTimeoutUsec : 0);
    if (r < 0) {
        std::function<void(Verdict)> refuse = std::move(pending.done);
        pending_.erase(id);
        refuse(Verdict::kRefused);
        return;
    }
    pending.slot.reset(slot);
}

int Authorizer::OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto* pending = static_cast<Pending*>(userdata);
    Authorizer* self = pending->owner;
    Verdict verdict = Verdict::kRefused;
    if (!sd_bus_message_is_method_error(reply, nullptr)) {
        int authorized = 0;
        int challenge = 0;
        if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") >= 0 &&
            sd_bus_message_read(reply, "bb", &authorized, &challenge) >= 0) {
            verdict = authorized  ? Verdict::kAllowed
                      : challenge ? Verdict::kChallenge
                                  : Verdict::kRefused;
        }
    }
    // Taken out first: `done` may start other checks, and the entry goes away here.
    std::function<void(Verdict)> done = std::move(pending->done);
    self->pending_.erase(pending->id);
    done(verdict);
    return 0;
}

}  // namespace qm::service
