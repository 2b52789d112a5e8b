// The machine's DNS server made unreachable the way users meet it: the resolver's
// /etc/resolv.conf (in a mount namespace of the test's own) names a server that takes every
// query and never answers, so a look-up waits out the resolver's time-outs. The server keeps
// the names it was asked, so a test can tell whether the clients' addresses were sent out.
// Needs root inside the private network namespace; call Start() before any thread is made.
#pragma once

#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <string>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/unique_fd.h"

namespace qm::lnx::testing {

class SilentNameServer {
public:
    static constexpr const char* kAddress = "10.53.53.53";

    // Empty on success, else what failed.
    std::string Start() {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return "no mount namespace of our own";
        }
        const ToolResult ip = RunTool(
            {FindSystemTool("ip"), "address", "add", std::string(kAddress) + "/32", "dev", "lo"});
        if (ip.exitCode != 0) {
            return "cannot add the server's address: " + ip.output;
        }
        socket_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        ::inet_pton(AF_INET, kAddress, &at.sin_addr);
        if (!socket_.Valid() ||
            ::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            return "cannot bind the server's socket";
        }
        char path[] = "/tmp/qm-resolv-XXXXXX";
        const UniqueFd file(::mkstemp(path));
        if (!file.Valid()) {
            return "no file for resolv.conf";
        }
        const std::string text = std::string("nameserver ") + kAddress + "\n";
        const bool written =
            ::write(file.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const bool mounted =
            written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
        ::unlink(path);  // the mount keeps it
        return mounted ? "" : "cannot put our resolv.conf in place";
    }

    // The names asked since the last call, each as dotted text ("23.137.168.192.in-addr.arpa").
    std::vector<std::string> TakeQuestions() {
        std::vector<std::string> names;
        unsigned char packet[1500];
        ssize_t n = 0;
        while (socket_.Valid() && (n = ::recv(socket_.Get(), packet, sizeof packet, 0)) >= 0) {
            std::string name;
            for (std::size_t at = 12; at < static_cast<std::size_t>(n) && packet[at] != 0;) {
                const std::size_t length = packet[at] & 0x3F;
                if (at + 1 + length > static_cast<std::size_t>(n)) {
                    break;
                }
                name += (name.empty() ? "" : ".") +
                        std::string(reinterpret_cast<const char*>(packet) + at + 1, length);
                at += 1 + length;
            }
            names.push_back(name);
        }
        return names;
    }

private:
    UniqueFd socket_;
};

}  // namespace qm::lnx::testing
