/*
 * Fetches the nf_tables generation id with a single raw netlink request and walks the reply by
 * hand. The socket lives for one call, AskKernel does the exchange, and `generation` is written
 * only when the id was found.
 */
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/netlink/kernel_exchange.h"

#include "platform/linux/netlink/netlink.h"

namespace qm::lnx {

int NftRulesetGeneration(std::uint32_t* generation) {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
    if (!socket.Valid()) {
        return errno;
    }
    // The two parts are 16 and 4 bytes with no padding between them, so the struct is the 20-byte
    // message as sent.
    struct {
        nlmsghdr header;
        nfgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    // nfnetlink puts the subsystem in the high byte and the message in the low one: 10 and 16 make
    // 0x0A10.
    request.header.nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETGEN;
    // No acknowledgement is asked for, because AskKernel reads one datagram and that has to be the
    // answer.
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.body.nfgen_family = AF_UNSPEC;
    request.body.version = NFNETLINK_V0;
    alignas(nlmsghdr) char buffer[512];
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
            // The kernel sends errno values negated. A zero is a bare acknowledgement without an
            // id, hence EPROTO.
            return e->error != 0 ? -e->error : EPROTO;
        }
        if (h->nlmsg_type != ((NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_NEWGEN)) {
            continue;
        }
        // The attributes follow the nfgenmsg; NFTA_GEN_ID is a 32-bit number in network order.
        const auto* data = static_cast<const char*>(NLMSG_DATA(h)) + NLMSG_ALIGN(sizeof(nfgenmsg));
        // Signed, so a message too short for its nfgenmsg gives a negative count and the loop does
        // not start. A 28-byte message leaves 28 - 16 - 4 = 8, one attribute with a 32-bit value.
        int attributesLeft = static_cast<int>(h->nlmsg_len) - NLMSG_HDRLEN -
                             static_cast<int>(NLMSG_ALIGN(sizeof(nfgenmsg)));
        // nla_len includes the attribute's own header; requiring at least that much keeps a zero
        // length from stalling the loop.
        for (auto* a = reinterpret_cast<const nlattr*>(data);
             attributesLeft >= static_cast<int>(sizeof(nlattr)) && a->nla_len >= sizeof(nlattr) &&
             a->nla_len <= attributesLeft;
             attributesLeft -= NLA_ALIGN(a->nla_len),
                   a = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(a) +
                                                       NLA_ALIGN(a->nla_len))) {
            // The mask removes the nested and byte-order flags from the type.
            if ((a->nla_type & NLA_TYPE_MASK) == NFTA_GEN_ID &&
                a->nla_len >= sizeof(nlattr) + sizeof(std::uint32_t)) {
                std::uint32_t id = 0;
                std::memcpy(&id, reinterpret_cast<const char*>(a) + NLA_HDRLEN, sizeof id);
                *generation = ntohl(id);
                return 0;
            }
        }
    }
    return EPROTO;
}

}  // namespace qm::lnx
