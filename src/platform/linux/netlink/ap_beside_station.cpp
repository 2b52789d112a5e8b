/*
 * Asks the kernel through nl80211 what a radio can do, decides whether an access point fits beside
 * its station, and adds or removes the interface for it. ReadStationRadio fills a StationRadio
 * from two requests, the second depending on the radio number found by the first;
 * ChooseApPlacement then decides from that struct alone, without asking the kernel. Each exchange
 * goes through Nl80211::Request, which blocks until the kernel has finished and turns netlink's
 * negative codes into positive errno values.
 */
#include "platform/linux/netlink/ap_beside_station.h"

#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/attr.h>
#include <netlink/errno.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/linux/hostapd/radio_choice.h"

namespace qm::lnx {
namespace {

// Same layout as InterfaceLimit::types: one bit per interface type, at the position of the type's
// number.
constexpr std::uint32_t kStationBit = 1u << NL80211_IFTYPE_STATION;
constexpr std::uint32_t kApBit = 1u << NL80211_IFTYPE_AP;

struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct MsgDeleter {
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};
// Callback sets are reference counted; this drops the reference that nl_cb_alloc gave.
struct CallbackDeleter {
    void operator()(nl_cb* c) const { nl_cb_put(c); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using MsgPtr = std::unique_ptr<nl_msg, MsgDeleter>;

using Handler = std::function<void(nlattr** attrs)>;

// One nl80211 request on its own socket: `fill` adds the attributes, `handler` sees the
// attributes of every reply. Waits for the kernel's last word (done, acknowledgement or
// error). Returns 0 or errno (ENODEV without a wireless stack).
class Nl80211 {
public:
    // Failures are not reported here: they leave `sock_` null or `family_` negative, and Request
    // turns these into ENOMEM and ENODEV.
    Nl80211() : sock_(nl_socket_alloc()) {
        if (sock_ && genl_connect(sock_.get()) == 0) {
            family_ = genl_ctrl_resolve(sock_.get(), "nl80211");
        }
    }

    int Request(std::uint8_t command, int flags, const std::function<bool(nl_msg*)>& fill,
                const Handler& handler) {
        if (!sock_) {
            return ENOMEM;
        }
        if (family_ < 0) {
            return ENODEV;
        }
        MsgPtr msg(nlmsg_alloc());
        std::unique_ptr<nl_cb, CallbackDeleter> cb(nl_cb_alloc(NL_CB_DEFAULT));
        // A false from `fill` means an attribute did not fit in the message, hence the same ENOMEM
        // as a failed allocation.
        if (!msg || !cb ||
            genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, flags, command, 0) ==
                nullptr ||
            !fill(msg.get())) {
            return ENOMEM;
        }
        // Lives on the stack while the callbacks hold its address. That works because they run
        // only inside nl_recvmsgs below, before this method returns.
        State state{&handler, 1};
        nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, OnValid, &state);
        // A dump ends with a finish message, a single request with an acknowledgement; both lead
        // to OnDone, so callers need not say which kind they sent.
        nl_cb_set(cb.get(), NL_CB_FINISH, NL_CB_CUSTOM, OnDone, &state);
        nl_cb_set(cb.get(), NL_CB_ACK, NL_CB_CUSTOM, OnDone, &state);
        nl_cb_err(cb.get(), NL_CB_CUSTOM, OnError, &state);
        // nl_send_auto also fills in port and sequence number and asks for an acknowledgement,
        // without which a request that has no reply data would leave the loop below waiting.
        if (nl_send_auto(sock_.get(), msg.get()) < 0) {
            return EIO;
        }
        // One receive may bring only part of the answer: a reply and its acknowledgement can come
        // separately, and a dump takes many messages. OnValid leaves `result` at 1, so the loop
        // goes on until OnDone or OnError changes it.
        while (state.result > 0) {
            // A receive failure becomes EIO only while no callback has recorded an outcome, so the
            // kernel's own error is not overwritten.
            if (nl_recvmsgs(sock_.get(), cb.get()) < 0 && state.result > 0) {
                return EIO;
            }
        }
        return -state.result;
    }

private:
    struct State {
        const Handler* handler;
        int result;  // 1 while waiting, 0 done, -errno failed
    };
    // Runs once per data message. The parsed attributes point into that message, so a handler must
    // copy what it wants to keep. Attributes that do not parse are passed over, as is an empty
    // handler, which the add and delete requests use.
    static int OnValid(nl_msg* msg, void* arg) {
        auto* state = static_cast<State*>(arg);
        auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
        nlattr* attrs[NL80211_ATTR_MAX + 1] = {};
        if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0),
                      genlmsg_attrlen(header, 0), nullptr) >= 0 &&
            *state->handler) {
            (*state->handler)(attrs);
        }
        return NL_SKIP;
    }
    static int OnDone(nl_msg* /*msg*/, void* arg) {
        static_cast<State*>(arg)->result = 0;
        return NL_STOP;
    }
    static int OnError(sockaddr_nl* /*who*/, nlmsgerr* error, void* arg) {
        // The result must not stay positive, or Request would wait on; a code that is not negative
        // is therefore turned into -EIO.
        static_cast<State*>(arg)->result = error->error < 0 ? error->error : -EIO;
        return NL_STOP;
    }

    SocketPtr sock_;
    int family_ = -1;
};

}  // namespace

std::vector<InterfaceCombination> ParseInterfaceCombinations(const nlattr* combinations) {
    std::vector<InterfaceCombination> out;
    if (combinations == nullptr) {
        return out;
    }
    nlattr* entry = nullptr;
    int rem = 0;
    nla_for_each_nested(entry, combinations, rem) {
        // Starts out all null, so an attribute the kernel left out can be told by its null
        // pointer.
        nlattr* fields[NUM_NL80211_IFACE_COMB] = {};
        if (nla_parse_nested(fields, MAX_NL80211_IFACE_COMB, entry, nullptr) < 0 ||
            fields[NL80211_IFACE_COMB_LIMITS] == nullptr ||
            fields[NL80211_IFACE_COMB_MAXNUM] == nullptr) {
            continue;
        }
        InterfaceCombination combination;
        combination.maxInterfaces = nla_get_u32(fields[NL80211_IFACE_COMB_MAXNUM]);
        // Without a channel count, one channel is assumed, which is enough for an access point
        // that shares the station's channel.
        combination.channels = fields[NL80211_IFACE_COMB_NUM_CHANNELS] != nullptr
                                   ? nla_get_u32(fields[NL80211_IFACE_COMB_NUM_CHANNELS])
                                   : 1;
        nlattr* limit = nullptr;
        int limitRem = 0;
        nla_for_each_nested(limit, fields[NL80211_IFACE_COMB_LIMITS], limitRem) {
            nlattr* parts[NUM_NL80211_IFACE_LIMIT] = {};
            if (nla_parse_nested(parts, MAX_NL80211_IFACE_LIMIT, limit, nullptr) < 0 ||
                parts[NL80211_IFACE_LIMIT_MAX] == nullptr ||
                parts[NL80211_IFACE_LIMIT_TYPES] == nullptr) {
                // Only this limit is dropped, the combination stays. AllowsApBesideStation needs
                // limits that grant something, so a lost one can only make its answer stricter.
                continue;
            }
            InterfaceLimit parsed;
            parsed.max = nla_get_u32(parts[NL80211_IFACE_LIMIT_MAX]);
            nlattr* type = nullptr;
            int typeRem = 0;
            nla_for_each_nested(type, parts[NL80211_IFACE_LIMIT_TYPES], typeRem) {
                // The interface type is the nested attribute's own type number, not its payload. A
                // shift by 32 or more would be undefined for a 32-bit mask, so such types are left
                // out.
                if (nla_type(type) < 32) {
                    parsed.types |= 1u << nla_type(type);
                }
            }
            combination.limits.push_back(parsed);
        }
        out.push_back(std::move(combination));
    }
    return out;
}

// Looks for a limit granting a station and one granting an access point within the same
// combination. With a total of 2, limits {station, max 1} and {AP, max 1} pass; one limit {station
// or AP, max 1} fails, since its single place cannot serve both, but passes with max 2.
bool AllowsApBesideStation(const std::vector<InterfaceCombination>& combinations) {
    for (const InterfaceCombination& c : combinations) {
        if (c.maxInterfaces < 2 || c.channels < 1) {
            continue;
        }
        for (std::size_t s = 0; s < c.limits.size(); ++s) {
            if ((c.limits[s].types & kStationBit) == 0 || c.limits[s].max < 1) {
                continue;
            }
            for (std::size_t a = 0; a < c.limits.size(); ++a) {
                // The same limit holds both only with room for two.
                if ((c.limits[a].types & kApBit) != 0 && c.limits[a].max >= (a == s ? 2u : 1u)) {
                    return true;
                }
            }
        }
    }
    return false;
}

ApPlacement ChooseApPlacement(const StationRadio& radio) {
    ApPlacement placement;
    // The 3000 MHz bound keeps only the 2.4 GHz band: a station at 5180 MHz gets channel 0, and
    // the placement stays at its default, the interface itself.
    const int channel =
        radio.frequencyMhz < 3000 ? ChannelOfFrequency(static_cast<int>(radio.frequencyMhz)) : 0;
    if (radio.station && channel != 0 && AllowsApBesideStation(radio.combinations)) {
        placement.beside = true;
        placement.channel = channel;
    }
    return placement;
}

// An unknown name leaves `*radio` untouched; after a later failure it may be reset or partly
// filled, so use it only when 0 is returned.
int ReadStationRadio(const std::string& interfaceName, StationRadio* radio) {
    const unsigned index = ::if_nametoindex(interfaceName.c_str());
    if (index == 0) {
        return ENODEV;
    }
    *radio = StationRadio{};
    bool found = false;
    Nl80211 nl;
    int rc = nl.Request(
        NL80211_CMD_GET_INTERFACE, 0,
        [index](nl_msg* m) { return nla_put_u32(m, NL80211_ATTR_IFINDEX, index) >= 0; },
        [radio, &found](nlattr** a) {
            if (a[NL80211_ATTR_WIPHY] == nullptr) {
                return;
            }
            found = true;
            radio->wiphy = nla_get_u32(a[NL80211_ATTR_WIPHY]);
            radio->station = a[NL80211_ATTR_IFTYPE] != nullptr &&
                             nla_get_u32(a[NL80211_ATTR_IFTYPE]) == NL80211_IFTYPE_STATION;
            radio->frequencyMhz =
                a[NL80211_ATTR_WIPHY_FREQ] != nullptr ? nla_get_u32(a[NL80211_ATTR_WIPHY_FREQ]) : 0;
            // The length is checked before copying six bytes; otherwise the address stays all
            // zeros.
            if (a[NL80211_ATTR_MAC] != nullptr && nla_len(a[NL80211_ATTR_MAC]) == 6) {
                std::memcpy(radio->mac.data(), nla_data(a[NL80211_ATTR_MAC]), 6);
            }
        });
    if (rc != 0) {
        return rc;
    }
    // A separate flag is needed because 0 is a valid radio number and cannot mark a missing reply.
    if (!found) {
        return ENODEV;
    }
    const std::uint32_t wiphy = radio->wiphy;
    return nl.Request(
        NL80211_CMD_GET_WIPHY, NLM_F_DUMP,
        [wiphy](nl_msg* m) {
            // With the split flag the kernel may spread one radio's description over several
            // messages, so the handler below can run many times for the same radio.
            return nla_put_flag(m, NL80211_ATTR_SPLIT_WIPHY_DUMP) >= 0 &&
                   nla_put_u32(m, NL80211_ATTR_WIPHY, wiphy) >= 0;
        },
        [radio, wiphy](nlattr** a) {
            // Checks the radio number again, so that combinations of another radio in the dump are
            // not mixed in, and skips the parts that carry no combinations.
            if (a[NL80211_ATTR_WIPHY] == nullptr || nla_get_u32(a[NL80211_ATTR_WIPHY]) != wiphy ||
                a[NL80211_ATTR_INTERFACE_COMBINATIONS] == nullptr) {
                return;
            }
            std::vector<InterfaceCombination> more =
                ParseInterfaceCombinations(a[NL80211_ATTR_INTERFACE_COMBINATIONS]);
            // Appends instead of assigning, so a later part does not wipe out what an earlier one
            // brought.
            radio->combinations.insert(radio->combinations.end(), more.begin(), more.end());
        });
}

std::string BesideInterfaceName(std::uint32_t wiphy) {
    // Radio 0 gives "qmap0". Even a ten-digit number makes 14 characters, within the 15 Linux
    // allows for an interface name.
    return "qmap" + std::to_string(wiphy);
}

int AddApInterface(std::uint32_t wiphy, const std::string& name, const MacBytes& mac) {
    Nl80211 nl;
    return nl.Request(NL80211_CMD_NEW_INTERFACE, 0,
                      [&](nl_msg* m) {
                          return nla_put_u32(m, NL80211_ATTR_WIPHY, wiphy) >= 0 &&
                                 nla_put_string(m, NL80211_ATTR_IFNAME, name.c_str()) >= 0 &&
                                 nla_put_u32(m, NL80211_ATTR_IFTYPE, NL80211_IFTYPE_AP) >= 0 &&
                                 nla_put(m, NL80211_ATTR_MAC, 6, mac.data()) >= 0;
                      },
                      {});
}

int DeleteWirelessInterface(const std::string& name) {
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0) {
        return 0;
    }
    Nl80211 nl;
    const int rc = nl.Request(
        NL80211_CMD_DEL_INTERFACE, 0,
        [index](nl_msg* m) { return nla_put_u32(m, NL80211_ATTR_IFINDEX, index) >= 0; }, {});
    // The interface may vanish between the lookup and the request. ENODEV counts as success only
    // if the name is now gone; if it still exists, ENODEV is a real failure, such as no nl80211
    // family, and is returned.
    return rc == ENODEV && ::if_nametoindex(name.c_str()) == 0 ? 0 : rc;
}

}  // namespace qm::lnx
