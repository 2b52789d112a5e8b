// One request to the kernel over a netlink socket and the one datagram it answers with.
#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace qm::lnx {

// Sends `request` to the kernel and reads its answer into `buffer` (at most `capacity` bytes,
// retried on EINTR). 0 with the answer's size in `received`, or the errno.
inline int AskKernel(int socket, const void* request, std::size_t size, char* buffer,
                     std::size_t capacity, std::size_t* received) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket, request, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0) {
        return errno;
    }
    ssize_t n = 0;
    do {
        n = ::recv(socket, buffer, capacity, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return errno;
    }
    *received = static_cast<std::size_t>(n);
    return 0;
}

}  // namespace qm::lnx
