/*
 * Reads and changes the kernel's interface, address and neighbour state. The listing calls open a
 * route socket, fill a libnl cache from it, copy what they need from each object into plain
 * structs and hand the result over only when the whole read succeeded. Address changes and the
 * neighbour flush connect in the same way, so these calls share no state. LinkMonitor stands
 * apart: it keeps one raw socket joined to the link group and parses the messages by hand, and
 * Open has to succeed before Read.
 */
#include "platform/linux/netlink/netlink.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <netlink/socket.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qm::lnx {
namespace {

// libnl reports failures as negated NLE_* codes, which have their own numbering and must not be
// passed on as errno values. Either sign is accepted, so -NLE_EXIST and NLE_EXIST both give
// EEXIST; a code without a case here becomes EIO.
int ErrnoOf(int nlError) {
    switch (nlError < 0 ? -nlError : nlError) {
        case NLE_EXIST:
            return EEXIST;
        case NLE_OBJ_NOTFOUND:
        case NLE_NOADDR:
            return ENOENT;
        case NLE_PERM:
            return EPERM;
        case NLE_NOMEM:
            return ENOMEM;
        case NLE_INVAL:
            return EINVAL;
        case NLE_NODEV:
            return ENODEV;
        case NLE_BUSY:
            return EBUSY;
        case NLE_AF_NOSUPPORT:
            return EAFNOSUPPORT;
        default:
            return EIO;
    }
}

struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct CacheDeleter {
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};
struct AddrDeleter {
    void operator()(nl_addr* a) const { nl_addr_put(a); }
};
struct RtAddrDeleter {
    void operator()(rtnl_addr* a) const { rtnl_addr_put(a); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;
using Cache = std::unique_ptr<nl_cache, CacheDeleter>;

// Hands over the socket only once it is connected. On failure the local owner frees it and `out`
// keeps what it had.
int Connect(Socket* out) {
    Socket sock(nl_socket_alloc());
    if (!sock) {
        return ENOMEM;
    }
    const int rc = nl_connect(sock.get(), NETLINK_ROUTE);
    if (rc < 0) {
        return ErrnoOf(rc);
    }
    *out = std::move(sock);
    return 0;
}

// A null `addr` stands for an attribute the object does not carry. Family and length are checked
// first because the copy reads exactly 4 bytes; on false `out` is untouched.
bool CopyIpv4(nl_addr* addr, Ipv4Bytes* out) {
    if (addr == nullptr || nl_addr_get_family(addr) != AF_INET || nl_addr_get_len(addr) != 4) {
        return false;
    }
    std::memcpy(out->data(), nl_addr_get_binary_addr(addr), 4);
    return true;
}

// Only 6-byte link-layer addresses fit MacBytes, so a longer one, such as InfiniBand's 20 bytes,
// is refused rather than cut.
bool CopyMac(nl_addr* addr, MacBytes* out) {
    if (addr == nullptr || nl_addr_get_len(addr) != 6) {
        return false;
    }
    std::memcpy(out->data(), nl_addr_get_binary_addr(addr), 6);
    return true;
}

// An rtnl_addr for `address`/`prefixLength` on `index`, with its broadcast address.
std::unique_ptr<rtnl_addr, RtAddrDeleter> MakeAddress(int index, const Ipv4Bytes& address,
                                                      int prefixLength) {
    std::unique_ptr<rtnl_addr, RtAddrDeleter> addr(rtnl_addr_alloc());
    if (!addr) {
        return nullptr;
    }
    // rtnl_addr takes its own reference to the addresses it is given, so this one can be dropped
    // when the function returns.
    std::unique_ptr<nl_addr, AddrDeleter> local(nl_addr_build(AF_INET, address.data(), 4));
    if (!local) {
        return nullptr;
    }
    rtnl_addr_set_ifindex(addr.get(), index);
    rtnl_addr_set_family(addr.get(), AF_INET);
    if (rtnl_addr_set_local(addr.get(), local.get()) < 0) {
        return nullptr;
    }
    // Has to follow the local address: libnl's setter for that also takes over the prefix length
    // of the nl_addr, which is 32 for a bare 4-byte address.
    rtnl_addr_set_prefixlen(addr.get(), prefixLength);
    if (prefixLength > 0 && prefixLength < 31) {
        const std::uint32_t host = (static_cast<std::uint32_t>(address[0]) << 24) |
                                   (static_cast<std::uint32_t>(address[1]) << 16) |
                                   (static_cast<std::uint32_t>(address[2]) << 8) | address[3];
        const std::uint32_t bcast = host | (0xFFFFFFFFu >> prefixLength);
        const std::uint8_t b[4] = {
            static_cast<std::uint8_t>(bcast >> 24), static_cast<std::uint8_t>(bcast >> 16),
            static_cast<std::uint8_t>(bcast >> 8), static_cast<std::uint8_t>(bcast)};
        std::unique_ptr<nl_addr, AddrDeleter> broadcast(nl_addr_build(AF_INET, b, 4));
        // Failing to build the broadcast address is not fatal; the address then goes out without
        // one.
        if (broadcast) {
            rtnl_addr_set_broadcast(addr.get(), broadcast.get());
        }
    }
    return addr;
}

// Connects, fills a libnl cache with `alloc(socket, &cache)` and calls `visit` for each of its
// objects. 0, or the errno value of the failure.
template <typename Alloc, typename Visit>
int VisitCache(Alloc alloc, Visit visit) {
    // The objects belong to the cache, which is freed on return, so `visit` must copy whatever it
    // wants to keep.
    Socket sock;
    int rc = Connect(&sock);
    if (rc != 0) {
        return rc;
    }
    nl_cache* raw = nullptr;
    rc = alloc(sock.get(), &raw);
    if (rc < 0) {
        return ErrnoOf(rc);
    }
    Cache cache(raw);
    for (nl_object* obj = nl_cache_get_first(cache.get()); obj != nullptr;
         obj = nl_cache_get_next(obj)) {
        visit(obj);
    }
    return 0;
}

// Gives rtnl_link_alloc_cache the two-argument form that VisitCache calls; the address and
// neighbour allocators already have it.
int AllocLinkCache(nl_sock* sock, nl_cache** cache) {
    return rtnl_link_alloc_cache(sock, AF_UNSPEC, cache);
}

}  // namespace

int ListLinks(std::vector<LinkInfo>* links) {
    std::vector<LinkInfo> out;
    const int rc = VisitCache(AllocLinkCache, [&](nl_object* obj) {
        auto* link = reinterpret_cast<rtnl_link*>(obj);
        LinkInfo info;
        info.index = rtnl_link_get_ifindex(link);
        // libnl returns null for a name or kind the link does not have, and a std::string must not
        // be built from null.
        const char* name = rtnl_link_get_name(link);
        info.name = name != nullptr ? name : "";
        info.arpType = rtnl_link_get_arptype(link);
        const char* kind = rtnl_link_get_type(link);
        info.kind = kind != nullptr ? kind : "";
        // The type is tested first, so the loopback device, whose all-zero address is also 6 bytes
        // long, is listed without a MAC.
        info.hasMac = info.arpType == ARPHRD_ETHER && CopyMac(rtnl_link_get_addr(link), &info.mac);
        info.flags = rtnl_link_get_flags(link);
        info.operState = rtnl_link_get_operstate(link);
        out.push_back(std::move(info));
    });
    if (rc != 0) {
        return rc;
    }
    *links = std::move(out);
    return 0;
}

// Takes a fresh listing for each call. Kernel indices start at 1, which leaves 0 free as the
// answer for no match; a listing that fails gives 0 as well.
int LinkIndexOf(const std::string& name) {
    std::vector<LinkInfo> links;
    if (ListLinks(&links) != 0) {
        return 0;
    }
    for (const LinkInfo& link : links) {
        if (link.name == name) {
            return link.index;
        }
    }
    return 0;
}

int ListIpv4Addresses(std::vector<AddressInfo>* addresses) {
    std::vector<AddressInfo> out;
    const int rc = VisitCache(rtnl_addr_alloc_cache, [&](nl_object* obj) {
        auto* addr = reinterpret_cast<rtnl_addr*>(obj);
        AddressInfo info;
        // The cache holds every address family, so IPv6 entries are dropped here, as are objects
        // without a local address.
        if (rtnl_addr_get_family(addr) != AF_INET ||
            !CopyIpv4(rtnl_addr_get_local(addr), &info.address)) {
            return;
        }
        info.index = rtnl_addr_get_ifindex(addr);
        info.prefixLength = rtnl_addr_get_prefixlen(addr);
        out.push_back(info);
    });
    if (rc != 0) {
        return rc;
    }
    *addresses = std::move(out);
    return 0;
}

int ListIpv4Neighbours(std::vector<NeighbourInfo>* neighbours) {
    std::vector<NeighbourInfo> out;
    const int rc = VisitCache(rtnl_neigh_alloc_cache, [&](nl_object* obj) {
        auto* neigh = reinterpret_cast<rtnl_neigh*>(obj);
        NeighbourInfo info;
        if (rtnl_neigh_get_family(neigh) != AF_INET ||
            !CopyIpv4(rtnl_neigh_get_dst(neigh), &info.address)) {
            return;
        }
        info.index = rtnl_neigh_get_ifindex(neigh);
        // An entry without a usable link-layer address, for example one still being resolved, is
        // kept with hasMac false; `state` tells how far it got.
        info.hasMac = CopyMac(rtnl_neigh_get_lladdr(neigh), &info.mac);
        info.state = static_cast<std::uint16_t>(rtnl_neigh_get_state(neigh));
        out.push_back(info);
    });
    if (rc != 0) {
        return rc;
    }
    *neighbours = std::move(out);
    return 0;
}

int AddIpv4Address(int index, const Ipv4Bytes& address, int prefixLength) {
    if (index <= 0 || prefixLength < 0 || prefixLength > 32) {
        return EINVAL;
    }
    Socket sock;
    int rc = Connect(&sock);
    if (rc != 0) {
        return rc;
    }
    auto addr = MakeAddress(index, address, prefixLength);
    // MakeAddress returns null for any step that failed, and all of them are reported as ENOMEM.
    if (!addr) {
        return ENOMEM;
    }
    rc = rtnl_addr_add(sock.get(), addr.get(), 0);
    // An address that is already present is the wanted end state, so a caller can repeat the call.
    if (rc < 0 && rc != -NLE_EXIST) {
        return ErrnoOf(rc);
    }
    return 0;
}

int DeleteIpv4Address(int index, const Ipv4Bytes& address, int prefixLength) {
    if (index <= 0 || prefixLength < 0 || prefixLength > 32) {
        return EINVAL;
    }
    Socket sock;
    int rc = Connect(&sock);
    if (rc != 0) {
        return rc;
    }
    auto addr = MakeAddress(index, address, prefixLength);
    if (!addr) {
        return ENOMEM;
    }
    rc = rtnl_addr_delete(sock.get(), addr.get(), 0);
    // These three codes mean that the address, or the whole interface, is already gone, which is
    // what the caller asked for.
    if (rc < 0 && rc != -NLE_NOADDR && rc != -NLE_OBJ_NOTFOUND && rc != -NLE_NODEV) {
        return ErrnoOf(rc);
    }
    return 0;
}

// Works from a snapshot of the table and goes on after a failed deletion, so one stubborn entry
// does not keep the others alive. The first such error is what the caller gets.
int FlushIpv4Neighbours(int index) {
    Socket sock;
    int rc = Connect(&sock);
    if (rc != 0) {
        return rc;
    }
    nl_cache* raw = nullptr;
    rc = rtnl_neigh_alloc_cache(sock.get(), &raw);
    if (rc < 0) {
        return ErrnoOf(rc);
    }
    Cache cache(raw);
    int result = 0;
    for (nl_object* obj = nl_cache_get_first(cache.get()); obj != nullptr;
         obj = nl_cache_get_next(obj)) {
        auto* neigh = reinterpret_cast<rtnl_neigh*>(obj);
        // NUD_NOARP entries stay along with the permanent ones, since neither came from address
        // resolution. Neighbours of other interfaces and of IPv6 share the cache and are passed
        // over.
        if (rtnl_neigh_get_family(neigh) != AF_INET || rtnl_neigh_get_ifindex(neigh) != index ||
            (rtnl_neigh_get_state(neigh) & (NUD_PERMANENT | NUD_NOARP)) != 0) {
            continue;
        }
        rc = rtnl_neigh_delete(sock.get(), neigh, 0);
        // An entry can expire between the snapshot and its deletion; that counts as deleted.
        if (rc < 0 && rc != -NLE_OBJ_NOTFOUND && result == 0) {
            result = ErrnoOf(rc);
        }
    }
    return result;
}

// socket_ is replaced only after the bind worked, so a failed Open leaves the previous state in
// place. The port id stays 0, which lets the kernel pick one.
int LinkMonitor::Open() {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.Valid()) {
        return errno;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return errno;
    }
    socket_ = std::move(fd);
    return 0;
}

// Reads datagrams until the queue is empty and appends to `events` without clearing it. Events
// gathered before an error stay in the vector, even when the return value is not 0.
int LinkMonitor::Read(std::vector<LinkEvent>* events) {
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An empty queue is the normal way out. Other errors, ENOBUFS among them, go to the
            // caller.
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
        }
        auto left = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            // The length check guarantees a complete ifinfomsg before it is read. `continue` still
            // runs NLMSG_NEXT, which also lowers `left`.
            if ((h->nlmsg_type != RTM_NEWLINK && h->nlmsg_type != RTM_DELLINK) ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
                continue;
            }
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
            LinkEvent event;
            // The kernel sends RTM_NEWLINK for changes to an existing interface too, so false
            // means added or changed.
            event.removed = h->nlmsg_type == RTM_DELLINK;
            event.index = info->ifi_index;
            event.flags = info->ifi_flags;
            unsigned attrLen = h->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg));
            for (auto* a = reinterpret_cast<rtattr*>(
                     const_cast<char*>(reinterpret_cast<const char*>(info)) +
                     NLMSG_ALIGN(sizeof(ifinfomsg)));
                 RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
                if (a->rta_type == IFLA_IFNAME) {
                    const char* text = static_cast<const char*>(RTA_DATA(a));
                    // The payload length bounds the scan in case the terminator is absent. For
                    // "eth0" the payload is 5 bytes and the name becomes the 4 before the NUL.
                    event.name.assign(text, strnlen(text, RTA_PAYLOAD(a)));
                }
            }
            events->push_back(std::move(event));
        }
    }
}

}  // namespace qm::lnx
