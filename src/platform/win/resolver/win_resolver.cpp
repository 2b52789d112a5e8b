#include <winsock2.h>

#include "platform/win/resolver/win_resolver.h"

std::optional<std::string> WinResolver::GetHostByAddr(const Ipv4Address& address) {
    // The copy is made at once: the entry is overwritten by this thread's next lookup.
    const hostent* entry = gethostbyaddr(reinterpret_cast<const char*>(address.data()),
                                         static_cast<int>(address.size()), AF_INET);
    if (entry == nullptr || entry->h_name == nullptr) {
        return std::nullopt;
    }
    return std::string(entry->h_name);
}
