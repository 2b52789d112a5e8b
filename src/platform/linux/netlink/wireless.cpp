#include "platform/linux/netlink/wireless.h"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/errno.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

namespace qm::lnx {
namespace {

struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct MsgDeleter {
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};

struct DumpState {
    std::set<std::uint32_t> apRadios;                 // wiphy indices with AP mode
    std::map<std::string, std::uint32_t> interfaces;  // interface name -> wiphy index
};

int OnWiphy(nl_msg* msg, void* arg) {
    auto* state = static_cast<DumpState*>(arg);
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attrs[NL80211_ATTR_MAX + 1] = {};
    if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                  nullptr) < 0 ||
        attrs[NL80211_ATTR_WIPHY] == nullptr || attrs[NL80211_ATTR_SUPPORTED_IFTYPES] == nullptr) {
        return NL_SKIP;
    }
    nlattr* mode = nullptr;
    int rem = 0;
    nla_for_each_nested(mode, attrs[NL80211_ATTR_SUPPORTED_IFTYPES], rem) {
        if (nla_type(mode) == NL80211_IFTYPE_AP) {
            state->apRadios.insert(nla_get_u32(attrs[NL80211_ATTR_WIPHY]));
        }
    }
    return NL_SKIP;
}

int OnInterface(nl_msg* msg, void* arg) {
    auto* state = static_cast<DumpState*>(arg);
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attrs[NL80211_ATTR_MAX + 1] = {};
    if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                  nullptr) < 0 ||
        attrs[NL80211_ATTR_IFNAME] == nullptr || attrs[NL80211_ATTR_WIPHY] == nullptr) {
        return NL_SKIP;
    }
    state->interfaces[nla_get_string(attrs[NL80211_ATTR_IFNAME])] =
        nla_get_u32(attrs[NL80211_ATTR_WIPHY]);
    return NL_SKIP;
}

// Sends one dump request and runs `handler` on every reply message.
int Dump(nl_sock* sock, int family, std::uint8_t command, bool split, nl_recvmsg_msg_cb_t handler,
         DumpState* state) {
    std::unique_ptr<nl_msg, MsgDeleter> msg(nlmsg_alloc());
    if (!msg) {
        return ENOMEM;
    }
    if (genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, command, 0) ==
        nullptr) {
        return ENOMEM;
    }
    if (split && nla_put_flag(msg.get(), NL80211_ATTR_SPLIT_WIPHY_DUMP) < 0) {
        return ENOMEM;
    }
    if (nl_socket_modify_cb(sock, NL_CB_VALID, NL_CB_CUSTOM, handler, state) < 0) {
        return ENOMEM;
    }
    if (nl_send_auto(sock, msg.get()) < 0) {
        return EIO;
    }
    return nl_recvmsgs_default(sock) < 0 ? EIO : 0;
}

}  // namespace

int ListApCapableInterfaces(std::vector<std::string>* names) {
    names->clear();
    std::unique_ptr<nl_sock, SocketDeleter> sock(nl_socket_alloc());
    if (!sock) {
        return ENOMEM;
    }
    if (genl_connect(sock.get()) < 0) {
        return EIO;
    }
    const int family = genl_ctrl_resolve(sock.get(), "nl80211");
    if (family < 0) {
        return 0;  // no wireless stack: no radio can be an access point
    }
    DumpState state;
    int rc = Dump(sock.get(), family, NL80211_CMD_GET_WIPHY, true, OnWiphy, &state);
    if (rc == 0) {
        rc = Dump(sock.get(), family, NL80211_CMD_GET_INTERFACE, false, OnInterface, &state);
    }
    if (rc != 0) {
        return rc;
    }
    for (const auto& [name, wiphy] : state.interfaces) {
        if (state.apRadios.count(wiphy) != 0) {
            names->push_back(name);
        }
    }
    std::sort(names->begin(), names->end());
    return 0;
}

}  // namespace qm::lnx
