/*
 * Publishes connection sharing on the bus from a cached list of connections. Work on the
 * connections runs through the host on the worker side, and its result comes back to a callback
 * that updates the cache, announces what changed and answers the held calls. A timer refreshes the
 * cache as well. A change goes through a fresh listing, a look whether there is anything to do,
 * the polkit check, the change itself and a new listing, in that order. Requests that arrive
 * during a listing or a firewall look share its result.
 */
#include "service/daemon/sharing_object.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/linux/common/log.h"
#include "service/api/bus_errors.h"
#include "service/api/bus_names.h"
#include "service/bus/vtable.h"
#include "service/daemon/last_shared_store.h"
#include "service/daemon/peer_discovery.h"

namespace qm::service {
namespace {

using Self = SharingObject;
using sdbus::MethodThunk;
using sdbus::PropertyThunk;

constexpr std::uint64_t kOpen = SD_BUS_VTABLE_UNPRIVILEGED;  // polkit decides, not sd-bus

// EMITS_CHANGE only declares that changes are signalled; the code below has to send each signal
// itself. sd-bus reads the new value through the getter while it builds that signal, so a member
// must be set before its property is announced. "Installed" is declared constant, so clients may
// cache it for good.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Installed", "b", (PropertyThunk<Self, &Self::PropInstalled>), 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Connections", "aa{sv}", (PropertyThunk<Self, &Self::PropConnections>), 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("LastShared", "s", (PropertyThunk<Self, &Self::PropLastShared>), 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Sharing", "s", (PropertyThunk<Self, &Self::PropSharing>), 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD_WITH_NAMES("Enable", "ss", SD_BUS_PARAM(id) SD_BUS_PARAM(role), "", "",
                             (MethodThunk<Self, &Self::Enable>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("Disable", "s", SD_BUS_PARAM(id), "", "",
                             (MethodThunk<Self, &Self::Disable>), kOpen),
    SD_BUS_METHOD("DisableAll", "", "", (MethodThunk<Self, &Self::DisableAll>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("GetFirewallBlockers", "", "", "aa{sv}", SD_BUS_PARAM(blockers),
                             (MethodThunk<Self, &Self::GetFirewallBlockers>), kOpen),
    SD_BUS_VTABLE_END,
};

// How often the connections are looked at while nothing else asks: links come, go and change.
constexpr std::uint64_t kRefreshUsec = 3'000'000;

const ConnectionInfo* Find(const std::vector<ConnectionInfo>& connections, const std::string& id) {
    for (const ConnectionInfo& c : connections) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

int ReplyFailure(sd_bus_message* call, HRESULT hr, std::string_view what) {
    return ReplyError(call, bus::KindOfHResult(hr), std::string(what) + " failed.");
}

// Ids are interface names (or the simulated PC's connection names): anything longer names none,
// and is refused before the call is held or any work is queued for it.
constexpr std::size_t kMaxIdLength = 64;

int ReplyUnknown(sd_bus_message* call, std::string_view id) {
    // An id of 64 bytes is still quoted back; one of 65, or one that is not UTF-8, gets the
    // general sentence, since it cannot or should not be put into a reply.
    if (id.size() > kMaxIdLength || !IsValidUtf8(id)) {
        return ReplyError(call, bus::ErrorKind::kNotFound,
                          "There is no such connection: an id is an interface name, such as "
                          "eth0.");
    }
    return ReplyError(call, bus::ErrorKind::kNotFound,
                      "There is no connection " + std::string(id) + ".");
}

// Bus strings must be UTF-8: a byte that breaks it (a table named by another program) becomes
// "?".
std::string BusText(const std::string& text) {
    if (IsValidUtf8(text)) {
        return text;
    }
    std::string out = text;
    for (char& c : out) {
        // Once the text is known to be bad, each byte outside ASCII is replaced, also those of
        // intact characters: a two-byte letter next to one stray byte gives three question marks.
        // The result is plain ASCII and so valid UTF-8.
        if (static_cast<unsigned char>(c) >= 0x80) {
            c = '?';
        }
    }
    return out;
}

// Appends one blocker as a dictionary of names to variants. `r` carries the first failure past the
// remaining steps, so nothing more is appended after it; the message is then incomplete and the
// caller must drop it.
int AppendBlocker(sd_bus_message* m, const lnx::FirewallBlocker& b) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    const std::pair<const char*, const std::string*> texts[] = {
        {"owner", &b.owner}, {"family", &b.family},   {"table", &b.table},
        {"chain", &b.chain}, {"traffic", &b.traffic}, {"reason", &b.reason},
    };
    for (const auto& [key, value] : texts) {
        if (r >= 0) {
            r = sd_bus_message_append(m, "{sv}", key, "s", BusText(*value).c_str());
        }
    }
    if (r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "message", "s", BusText(b.Message()).c_str());
    }
    // The number of commands varies, so this entry is built by hand: dictionary entry, key,
    // variant, array of strings. The three closes below end the array, the variant and the entry,
    // innermost first; the last one, at the return, ends the dictionary. No commands gives an
    // empty array.
    if (r >= 0 && (r = sd_bus_message_open_container(m, 'e', "sv")) >= 0 &&
        (r = sd_bus_message_append(m, "s", "commands")) >= 0 &&
        (r = sd_bus_message_open_container(m, 'v', "as")) >= 0 &&
        (r = sd_bus_message_open_container(m, 'a', "s")) >= 0) {
        for (const std::string& command : b.commands) {
            if (r >= 0) {
                r = sd_bus_message_append(m, "s", BusText(command).c_str());
            }
        }
        if (r >= 0 && (r = sd_bus_message_close_container(m)) >= 0 &&
            (r = sd_bus_message_close_container(m)) >= 0) {
            r = sd_bus_message_close_container(m);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

void ReplyBlockers(sd_bus_message* held, const std::vector<lnx::FirewallBlocker>& blockers) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_return(held, &m) < 0) {
        return;
    }
    sdbus::MessagePtr reply(m);
    int r = sd_bus_message_open_container(m, 'a', "a{sv}");
    for (const lnx::FirewallBlocker& b : blockers) {
        if (r >= 0) {
            r = AppendBlocker(m, b);
        }
    }
    // The answer is sent only when complete. Otherwise the half-built message is dropped and the
    // caller gets an error in its place, so the call does not stay open.
    if (r >= 0 && sd_bus_message_close_container(m) >= 0) {
        sd_bus_send(nullptr, m, nullptr);
    } else {
        ReplyError(held, bus::ErrorKind::kFailed, "The firewall findings cannot be sent.");
    }
}

}  // namespace

// Runs on the worker side and touches only what it is given, no member of the object. The HRESULT
// travels with the list because a failed listing leaves the list empty, which must not pass for
// "no connections".
SharingObject::Listing SharingObject::ListAll(WorkerSide& w) {
    Listing l;
    l.hr = w.sharing->List(&l.connections);
    return l;
}

// `lastShared_` is loaded through the member `stateDir_`, as the parameter has been moved from by
// then; members are initialized in the order of their declaration, so `stateDir_` has to be
// declared first. RememberShared() then lets a connection that is public right now replace the
// stored one.
SharingObject::SharingObject(ServiceContext& context, bool installed,
                             std::vector<ConnectionInfo> first, std::string stateDir)
    : context_(context),
      installed_(installed),
      connections_(std::move(first)),
      stateDir_(std::move(stateDir)),
      lastShared_(LoadLastShared(stateDir_)) {
    RememberShared(connections_);
}

int SharingObject::Register() {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_object_vtable(context_.bus, &slot, bus::kObjectPath, bus::kSharingInterface,
                                     kVtable, this);
    if (r < 0) {
        return r;
    }
    slot_.reset(slot);
    std::uint64_t now = 0;
    sd_event_now(context_.event, CLOCK_MONOTONIC, &now);
    sd_event_source* source = nullptr;
    // The first look comes three seconds after registering, since the constructor already got a
    // list. The accuracy of 0 stands for sd-event's default of 250 ms.
    if ((r = sd_event_add_time(context_.event, &source, CLOCK_MONOTONIC, now + kRefreshUsec, 0,
                               &OnRefreshTimer, this)) < 0) {
        return r;
    }
    refreshTimer_.reset(source);
    // Timer sources start as one-shot; switched on, this one goes off again at each new time that
    // OnRefreshTimer sets.
    sd_event_source_set_enabled(source, SD_EVENT_ON);
    return 0;
}

// Makes a listing the current state and announces it. A failed listing changes nothing, so the
// last good list stays visible. The comparison covers each field and the order, so a mere
// reordering counts as a change.
void SharingObject::Take(const Listing& listing) {
    if (FAILED(listing.hr) || listing.connections == connections_) {
        return;
    }
    // Taken before the list is replaced, and as a string so that the comparison below is by text
    // and not by pointer. With the hotspot active and a first connection turning public, the word
    // goes from local only to shared, and both properties are announced.
    const std::string sharingBefore = SharingWord();
    connections_ = listing.connections;
    RememberShared(connections_);
    if (slot_ == nullptr) {
        return;  // not on the bus yet
    }
    if (SharingWord() != sharingBefore) {
        sd_bus_emit_properties_changed(context_.bus, bus::kObjectPath, bus::kSharingInterface,
                                       "Connections", "Sharing", nullptr);
    } else {
        sd_bus_emit_properties_changed(context_.bus, bus::kObjectPath, bus::kSharingInterface,
                                       "Connections", nullptr);
    }
}

// Keeps the id of the first public connection. When none is public the old id stays, which is what
// makes it the one shared last. The file is written only when the id changes, not at each refresh,
// and a failed write is logged while the new id still holds in memory.
void SharingObject::RememberShared(const std::vector<ConnectionInfo>& connections) {
    const auto shared =
        std::find_if(connections.begin(), connections.end(),
                     [](const ConnectionInfo& c) { return c.role == bus::kRolePublic; });
    if (shared == connections.end() || shared->id == lastShared_) {
        return;
    }
    lastShared_ = shared->id;
    if (!stateDir_.empty()) {
        if (const int rc = SaveLastShared(stateDir_, lastShared_); rc != 0) {
            lnx::BackEndLog("warning: the connection shared last cannot be kept in " + stateDir_ +
                            " (" + std::strerror(rc) + ")");
        }
    }
    if (slot_ != nullptr) {  // on the bus already
        sd_bus_emit_properties_changed(context_.bus, bus::kObjectPath, bus::kSharingInterface,
                                       "LastShared", nullptr);
    }
}

void SharingObject::Refresh() {
    if (refreshing_) {
        return;  // the look under way sees the change too
    }
    refreshing_ = true;
    context_.host->Run<Listing>(&ListAll, [this](Listing listing) {
        refreshing_ = false;
        Take(listing);
    });
}

// Queues the call, then starts a listing unless one is under way: three calls arriving during one
// listing cost no further work and all get its result. A refresh started by Refresh() does not
// count here, as its result goes to Take() alone.
void SharingObject::AfterListing(std::uint64_t held, ListingAnswer answer) {
    listingWaiters_.push_back({held, std::move(answer)});
    if (listing_) {
        return;  // the listing under way answers this call too
    }
    listing_ = true;
    context_.host->Run<Listing>(&ListAll, [this](Listing listing) {
        // The flag is cleared and the queue emptied into a local vector before any answer runs. An
        // answer that leads to AfterListing() again then starts a listing of its own and does not
        // alter the vector being walked.
        listing_ = false;
        Take(listing);
        std::vector<Waiter<ListingAnswer>> waiters;
        waiters.swap(listingWaiters_);
        for (Waiter<ListingAnswer>& w : waiters) {
            // A waiter whose call is no longer held is passed over, and its answer never runs.
            if (sdbus::MessagePtr m = context_.calls->Take(w.held)) {
                w.answer(listing, m.get());
            }
        }
    });
}

// Needs no polkit check, as it only reads. The call joins the queue before the flag is tested, so
// a second caller shares the look that the first one started; the result is then sent to each
// waiter as a message of its own.
int SharingObject::GetFirewallBlockers(sd_bus_message* call, sd_bus_error* /*error*/) {
    const std::uint64_t id = HoldOrRefuse(context_, call);
    if (id == 0) {
        return 1;
    }
    blockerWaiters_.push_back(id);
    if (findingBlockers_) {
        return 1;  // the look under way answers this call too
    }
    findingBlockers_ = true;
    context_.host->Run<std::vector<lnx::FirewallBlocker>>(
        [](WorkerSide& w) { return w.backEnd->FirewallBlockers(); },
        [this](std::vector<lnx::FirewallBlocker> blockers) {
            findingBlockers_ = false;
            std::vector<std::uint64_t> waiters;
            waiters.swap(blockerWaiters_);
            for (const std::uint64_t waiter : waiters) {
                if (sdbus::MessagePtr held = context_.calls->Take(waiter)) {
                    ReplyBlockers(held.get(), blockers);
                }
            }
        });
    return 1;
}

int SharingObject::PropInstalled(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "b", static_cast<int>(installed_));
}

int SharingObject::PropLastShared(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", lastShared_.c_str());
}

int SharingObject::PropConnections(sd_bus_message* reply, sd_bus_error* /*error*/) {
    int r = sd_bus_message_open_container(reply, 'a', "a{sv}");
    for (const ConnectionInfo& c : connections_) {
        if (r >= 0) {
            // The 6 is the number of entries that follow; a new key needs it raised, or the
            // arguments are read wrongly. The id goes out unchanged because Enable and Disable
            // compare it exactly.
            r = sd_bus_message_append(reply, "a{sv}", 6, "id", "s", c.id.c_str(), "name", "s",
                                      BusText(c.name).c_str(), "device", "s",
                                      BusText(c.device).c_str(), "type", "s", c.type.c_str(),
                                      "state", "s", c.state.c_str(), "role", "s", c.role.c_str());
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Derived on each call from the hotspot flag and the cached roles, so there is no stored word to
// keep in step. Without an active hotspot the answer is "none" in the bus's words, even if a
// connection is public.
const char* SharingObject::SharingWord() const {
    if (!hotspotActive_) {
        return bus::kSharingNone;
    }
    const bool shared =
        std::any_of(connections_.begin(), connections_.end(),
                    [](const ConnectionInfo& c) { return c.role == bus::kRolePublic; });
    return shared ? bus::kSharingShared : bus::kSharingLocalOnly;
}

int SharingObject::PropSharing(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", SharingWord());
}

void SharingObject::SetHotspotActive(bool active) {
    if (active == hotspotActive_) {
        return;
    }
    // Read before the flag changes, since SharingWord() depends on it.
    const std::string before = SharingWord();
    hotspotActive_ = active;
    if (slot_ != nullptr && before != SharingWord()) {
        sd_bus_emit_properties_changed(context_.bus, bus::kObjectPath, bus::kSharingInterface,
                                       "Sharing", nullptr);
    }
}

// The next time is counted from the time this one was due, not from now: due at 13 s but run at
// 13.2 s, it is set for 16 s, so delays do not add up. While a listing for a call is under way the
// refresh is left out, as that listing reaches Take() as well.
int SharingObject::OnRefreshTimer(sd_event_source* source, std::uint64_t usec, void* self) {
    auto* object = static_cast<SharingObject*>(self);
    if (!object->listing_) {
        object->Refresh();
    }
    sd_event_source_set_time(source, usec + kRefreshUsec);
    sd_event_source_set_enabled(source, SD_EVENT_ON);
    return 0;
}

// Common path of the three changing methods. `look` sees a fresh listing and returns true once it
// has answered the call itself; only then is nothing more done. `change` runs on the worker side
// after polkit granted it. Looking first means that an unknown id or a state already reached is
// answered without a password prompt.
void SharingObject::LookThenChange(sd_bus_message* call, std::string what, Look look,
                                   Change change) {
    const std::uint64_t held = HoldOrRefuse(context_, call);
    if (held == 0) {
        return;
    }
    AfterListing(held, [this, what = std::move(what), look = std::move(look),
                        change = std::move(change)](const Listing& listing, sd_bus_message* m) {
        if (FAILED(listing.hr)) {
            ReplyFailure(m, listing.hr, what);
            return;
        }
        if (look(listing.connections, m)) {
            return;  // answered
        }
        // The call was taken from the held ones for this answer, so Guard() holds it anew and
        // passes on the number it gets; `held` must not be used for the reply.
        Guard(context_, m, what, [this, what, change](std::uint64_t id) {
            context_.host->Run<Listing>(
                [change](WorkerSide& w) {
                    Listing l;
                    // The change and the listing after it run in one piece of work, so the list is
                    // taken right after the change.
                    l.hr = change(*w.sharing);
                    if (SUCCEEDED(l.hr)) {
                        w.sharing->List(&l.connections);
                    }
                    return l;
                },
                [this, id, what](Listing result) {
                    if (SUCCEEDED(result.hr)) {
                        // Before the reply, so a caller that reads the properties once it has its
                        // answer finds the new list.
                        Take(result);
                    }
                    Reply(context_, id,
                          SUCCEEDED(result.hr) ? Outcome::Done()
                                               : Outcome::Fail(result.hr == lnx::kConnectionGone
                                                                   ? bus::ErrorKind::kNotFound
                                                                   : bus::KindOfHResult(result.hr),
                                                               what + " failed."));
                });
        });
    });
}

int SharingObject::Enable(sd_bus_message* call, sd_bus_error* /*error*/) {
    const char* idText = nullptr;
    const char* roleText = nullptr;
    if (const int r = sd_bus_message_read(call, "ss", &idText, &roleText); r < 0) {
        return r;
    }
    const std::string role = roleText;
    // "none" is refused as well: taking a role away is the task of Disable.
    if (role != bus::kRolePublic && role != bus::kRolePrivate) {
        return ReplyError(call, bus::ErrorKind::kInvalidArgument,
                          "The role must be \"public\" or \"private\".");
    }
    if (std::strlen(idText) > kMaxIdLength) {
        return ReplyUnknown(call, idText);
    }
    // Copied because the text read belongs to the message, while the functions below run later.
    const std::string id = idText;
    LookThenChange(
        call, "Sharing a connection",
        [id, role](const std::vector<ConnectionInfo>& connections, sd_bus_message* m) {
            const ConnectionInfo* c = Find(connections, id);
            if (c == nullptr) {
                ReplyUnknown(m, id);
                return true;
            }
            // Already in the wanted role: success at once, with no check and no change. A
            // connection that is private and asked to be public goes on.
            if (c->role == role) {
                sd_bus_reply_method_return(m, "");
                return true;
            }
            return false;
        },
        [id, isPublic = role == bus::kRolePublic](SharingDriver& d) {
            return d.Enable(id, isPublic);
        });
    return 1;
}

int SharingObject::Disable(sd_bus_message* call, sd_bus_error* /*error*/) {
    const char* idText = nullptr;
    if (const int r = sd_bus_message_read(call, "s", &idText); r < 0) {
        return r;
    }
    if (std::strlen(idText) > kMaxIdLength) {
        return ReplyUnknown(call, idText);
    }
    const std::string id = idText;
    LookThenChange(
        call, "Ending the sharing of a connection",
        [id](const std::vector<ConnectionInfo>& connections, sd_bus_message* m) {
            const ConnectionInfo* c = Find(connections, id);
            if (c == nullptr) {
                ReplyUnknown(m, id);
                return true;
            }
            // A connection without a role has nothing to end, so repeating Disable succeeds.
            if (c->role == bus::kRoleNone) {
                sd_bus_reply_method_return(m, "");
                return true;
            }
            return false;
        },
        [id](SharingDriver& d) { return d.Disable(id); });
    return 1;
}

int SharingObject::DisableAll(sd_bus_message* call, sd_bus_error* /*error*/) {
    LookThenChange(
        call, "Ending all sharing",
        [](const std::vector<ConnectionInfo>& connections, sd_bus_message* m) {
            // A private role counts too, not only a public one; with no role anywhere the call
            // succeeds without asking polkit.
            const bool any =
                std::any_of(connections.begin(), connections.end(),
                            [](const ConnectionInfo& c) { return c.role != bus::kRoleNone; });
            if (!any) {
                sd_bus_reply_method_return(m, "");
                return true;
            }
            return false;
        },
        [](SharingDriver& d) { return d.DisableAll(); });
    return 1;
}

}  // namespace qm::service
