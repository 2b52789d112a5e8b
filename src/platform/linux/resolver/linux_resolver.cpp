#include "platform/linux/resolver/linux_resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

std::optional<std::string> LinuxResolver::GetHostByAddr(const Ipv4Address& address) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    std::memcpy(&socketAddress.sin_addr, address.data(), address.size());
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD: an address without a name is a failed lookup, not its own dotted text.
    const int result =
        getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                    sizeof host, nullptr, 0, NI_NAMEREQD);
    if (result != 0) {
        return std::nullopt;
    }
    return std::string(host);
}
