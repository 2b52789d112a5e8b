/*
 * Sends commands to hostapd over a UNIX datagram socket and picks the replies out of what comes
 * back. Open binds a path of our own, without which hostapd would have no address to answer;
 * Request sends, then polls and reads through Receive until a reply or the deadline. Attach is
 * itself a Request, and afterwards the connection is kept even after a timeout, since replacing it
 * would end the event subscription. The object has no lock.
 */
#include "platform/linux/hostapd/hostapd_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace qm::lnx {
namespace {

// Together with the process id this gives each Open in any process its own socket path.
std::atomic<unsigned> g_counter{0};

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // A path as long as the field is refused too, so that the zeroed buffer keeps a closing NUL.
    if (path.empty() || path.size() >= sizeof addr->sun_path) {
        return false;
    }
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

}  // namespace

HostapdControl::~HostapdControl() {
    Close();
}

int HostapdControl::Open(const std::string& socketPath, const std::string& localDir) {
    Close();
    sockaddr_un remote{};
    if (!FillAddress(socketPath, &remote)) {
        return ENAMETOOLONG;
    }
    const std::string local = localDir + "/client-" + std::to_string(::getpid()) + "-" +
                              std::to_string(g_counter.fetch_add(1));
    sockaddr_un self{};
    if (!FillAddress(local, &self)) {
        return ENAMETOOLONG;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return errno;
    }
    ::unlink(local.c_str());
    // The unlink before this clears a socket file left by an earlier process with the same id,
    // over which bind would fail.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        return errno;
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int err = errno;
        ::unlink(local.c_str());
        return err;
    }
    // The members change only once all steps have succeeded; after a failure the object is simply
    // closed.
    socket_ = std::move(fd);
    localPath_ = local;
    remotePath_ = socketPath;
    localDir_ = localDir;
    outOfStep_ = false;
    return 0;
}

void HostapdControl::Close() {
    // Sent without blocking and without waiting for the answer, so closing cannot hang on a stuck
    // hostapd.
    if (socket_.Valid() && attached_) {
        ::send(socket_.Get(), "DETACH", 6, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    attached_ = false;
    socket_.Reset();
    if (!localPath_.empty()) {
        ::unlink(localPath_.c_str());
        localPath_.clear();
    }
}

int HostapdControl::Request(std::string_view command, std::string* reply,
                            std::chrono::milliseconds timeout) {
    if (!socket_.Valid()) {
        return EBADF;
    }
    if (outOfStep_ && !attached_) {
        // The late reply would go to this socket: take a new one (a new address).
        const std::string remote = remotePath_;
        // Copies, because Open closes this connection and overwrites the members.
        const std::string dir = localDir_;
        if (int rc = Open(remote, dir); rc != 0) {
            return rc;
        }
    }
    // On an attached connection the waiting datagrams may be events the caller has yet to read, so
    // they are not drained.
    if (!attached_) {
        // Whatever waits here now answers an earlier request, not this one.
        std::string stale;
        // An over-long datagram has been consumed as well, so draining goes on after EMSGSIZE and
        // ends at EAGAIN.
        for (int rc = Receive(&stale); rc == 0 || rc == EMSGSIZE; rc = Receive(&stale)) {
        }
    }
    if (::send(socket_.Get(), command.data(), command.size(), MSG_NOSIGNAL) < 0) {
        return errno;
    }
    // Fixed once, so a stream of events or signals cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outOfStep_ = true;
            return ETIMEDOUT;
        }
        pollfd p{socket_.Get(), POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) {
            return errno;
        }
        if (n <= 0) {
            continue;
        }
        std::string message;
        const int rc = Receive(&message);
        if (rc == EAGAIN) {
            continue;
        }
        if (rc != 0) {
            return rc;
        }
        if (!message.empty() && message[0] == '<') {
            continue;  // an event, not our reply
        }
        if (reply != nullptr) {
            *reply = std::move(message);
        }
        return 0;
    }
}

int HostapdControl::Attach(std::chrono::milliseconds timeout) {
    std::string reply;
    const int rc = Request("ATTACH", &reply, timeout);
    if (rc != 0) {
        return rc;
    }
    // Only the start is compared, as the reply may carry a newline after "OK".
    if (reply.rfind("OK", 0) != 0) {
        return EPROTO;
    }
    attached_ = true;
    return 0;
}

int HostapdControl::Receive(std::string* message) {
    if (!socket_.Valid()) {
        return EBADF;
    }
    char buffer[kMaxMessage];
    // MSG_TRUNC: the datagram's whole length, so a longer one is seen, not cut short.
    const ssize_t n = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
        return errno == EWOULDBLOCK ? EAGAIN : errno;
    }
    // `n` is the full length, even beyond what was copied: a 5000-byte datagram gives 5000 and is
    // refused.
    if (static_cast<std::size_t>(n) > sizeof buffer) {
        return EMSGSIZE;
    }
    message->assign(buffer, static_cast<std::size_t>(n));
    return 0;
}

}  // namespace qm::lnx
