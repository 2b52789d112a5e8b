/*
 * Asks the kernel which interface leads to an IPv4 destination, and watches for changes that could
 * make that answer stale. RouteOut is a self-contained request and reply on its own socket.
 * RouteMonitor keeps a subscribed socket and reports only that something happened, after which the
 * caller is expected to ask again. Its Open must succeed before Drain.
 */
#include "platform/linux/netlink/routes.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/netlink/kernel_exchange.h"

namespace qm::lnx {

// `index` and `interfaceName` are written together and only on success.
int RouteOut(const Ipv4Bytes& destination, int* index, std::string* interfaceName) {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket.Valid()) {
        return errno;
    }
    // Laid out as the message on the wire: 16 + 12 + 4 + 4 = 36 bytes without padding. The
    // attribute's length covers its header and the address, 8 bytes.
    struct {
        nlmsghdr header;
        rtmsg body;
        rtattr dst;
        std::uint8_t address[4];
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    // Without NLM_F_DUMP the kernel looks up this one destination instead of listing its tables.
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.body.rtm_family = AF_INET;
    request.body.rtm_dst_len = 32;
    request.dst.rta_len = RTA_LENGTH(sizeof request.address);
    request.dst.rta_type = RTA_DST;
    std::memcpy(request.address, destination.data(), sizeof request.address);
    alignas(nlmsghdr) char buffer[4096];
    std::size_t received = 0;
    if (const int error =
            AskKernel(socket.Get(), &request, sizeof request, buffer, sizeof buffer, &received);
        error != 0) {
        return error;
    }
    auto left = static_cast<unsigned>(received);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_ERROR) {
            const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            // The kernel answers with a negated errno: a blackhole route shows up as EINVAL, a
            // prohibit route as EACCES and an unreachable one as EHOSTUNREACH.
            const int error = e->error != 0 ? -e->error : EPROTO;
            // No route, or a route that refuses: nothing leads out.
            return error == ENETUNREACH || error == EHOSTUNREACH || error == EACCES ||
                           error == EINVAL
                       ? ENETUNREACH
                       : error;
        }
        if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
            continue;
        }
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(h));
        if (route->rtm_type != RTN_UNICAST) {
            return ENETUNREACH;
        }
        unsigned attrLen = h->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg));
        for (auto* a = RTM_RTA(const_cast<rtmsg*>(route)); RTA_OK(a, attrLen);
             a = RTA_NEXT(a, attrLen)) {
            if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
                int oif = 0;
                std::memcpy(&oif, RTA_DATA(a), sizeof oif);
                char name[IF_NAMESIZE] = {};
                if (oif <= 0 || ::if_indextoname(static_cast<unsigned>(oif), name) == nullptr) {
                    return ENETUNREACH;  // gone since the answer
                }
                *index = oif;
                *interfaceName = name;
                return 0;
            }
        }
        // A unicast answer that names no output interface gives the caller nothing to use.
        return ENETUNREACH;
    }
    return EPROTO;
}

int RouteMonitor::Open() {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.Valid()) {
        return errno;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    // One socket joins all three groups, so a single descriptor is enough to wait on.
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_RULE;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return errno;
    }
    socket_ = std::move(fd);
    return 0;
}

// The messages are not parsed, so a datagram cut to the buffer size does no harm: its arrival is
// the news. `changed` keeps its value when an error ends the loop.
int RouteMonitor::Drain(bool* changed) {
    *changed = false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The overflow is reported once and then cleared, so reading goes on with what is
            // still queued.
            if (errno == ENOBUFS) {
                *changed = true;  // some were lost
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
        }
        if (n > 0) {
            *changed = true;
        }
    }
}

}  // namespace qm::lnx
