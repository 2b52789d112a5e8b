// A stand-in for a radio and its clients: a bridge in the current network namespace that
// forwards 802.1X frames to the host (hostapd runs on it with the wired driver), and client
// network namespaces joined to it by isolated veth ports, each with wpa_supplicant (wired driver,
// EAP-MD5). Everything it makes is removed when it goes away.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/files.h"

namespace qm::lnx::testing {

class WiredLab {
public:
    struct Client {
        std::string ns;        // its network namespace
        std::string hostSide;  // the veth end on the bridge
        std::string ifname;    // the veth end inside the namespace
        std::string mac;       // of `ifname`, "aa:bb:.."
        ChildProcess supplicant;
    };

    // `dir`: a private directory for the lab's files.
    WiredLab(std::string bridge, std::string dir)
        : bridge_(std::move(bridge)), dir_(std::move(dir)) {
        static std::atomic<int> counter{0};
        prefix_ = "qm" + std::to_string(::getpid() % 100000) + "x" + std::to_string(counter++);
    }
    ~WiredLab() {
        for (auto& c : clients_) {
            c->supplicant.Stop();
            Run({"ip", "netns", "del", c->ns});
            Run({"ip", "link", "del", c->hostSide});
        }
        Run({"ip", "link", "del", bridge_});
    }
    WiredLab(const WiredLab&) = delete;
    WiredLab& operator=(const WiredLab&) = delete;

    const std::string& Bridge() const { return bridge_; }
    std::string EapUsers() const { return dir_ + "/eap_users"; }

    // The bridge, up, passing 802.1X frames (group address 01:80:c2:00:00:03) to the host.
    void Create() {
        Ip({"link", "add", bridge_, "type", "bridge", "group_fwd_mask", "8", "stp_state", "0",
            "forward_delay", "0"});
        Ip({"link", "set", bridge_, "up"});
        ASSERT_EQ(WriteFileAtomically(dir_, "eap_users", "\"qmclient\"\tMD5\t\"qmsecret\"\n", 0600),
                  0);
    }

    // A client namespace on the bridge (its supplicant not started yet).
    Client& AddClient() {
        auto c = std::make_unique<Client>();
        const std::string n = std::to_string(clients_.size());
        c->ns = prefix_ + "c" + n;
        c->hostSide = prefix_ + "p" + n;
        c->ifname = "qmc" + n;
        Ip({"netns", "add", c->ns});
        Ip({"link", "add", c->hostSide, "type", "veth", "peer", "name", c->ifname, "netns", c->ns});
        Ip({"link", "set", c->hostSide, "master", bridge_, "up"});
        // Isolated ports: a client's 802.1X frames to the group address reach the host only,
        // not the other clients' supplicants (which would take them for an authenticator).
        Ip({"link", "set", "dev", c->hostSide, "type", "bridge_slave", "isolated", "on"});
        In(*c, {"ip", "link", "set", "lo", "up"});
        In(*c, {"ip", "link", "set", c->ifname, "up"});
        const ToolResult r =
            RunTool({FindSystemTool("ip"), "netns", "exec", c->ns, FindSystemTool("cat"),
                     "/sys/class/net/" + c->ifname + "/address"});
        c->mac = r.output.substr(0, 17);
        clients_.push_back(std::move(c));
        return *clients_.back();
    }

    // Starts the client's supplicant: it authenticates at once.
    void Join(Client& c) {
        const std::string conf = dir_ + "/" + c.ns + ".conf";
        ASSERT_EQ(
            WriteFileAtomically(dir_, c.ns + ".conf",
                                "ctrl_interface=" + dir_ + "/" + c.ns +
                                    "-ctrl\nap_scan=0\nnetwork={\n"
                                    "  key_mgmt=IEEE8021X\n  eap=MD5\n  identity=\"qmclient\"\n"
                                    "  password=\"qmsecret\"\n  eapol_flags=0\n}\n",
                                0600),
            0);
        ASSERT_EQ(c.supplicant.Start(
                      {FindSystemTool("ip"), "netns", "exec", c.ns,
                       FindSystemTool("wpa_supplicant"), "-D", "wired", "-i", c.ifname, "-c", conf},
                      dir_ + "/" + c.ns + ".log"),
                  0);
    }

    // The client logs off (hostapd reports it gone) and its supplicant ends.
    void Leave(Client& c) {
        RunTool({FindSystemTool("ip"), "netns", "exec", c.ns, FindSystemTool("wpa_cli"), "-p",
                 dir_ + "/" + c.ns + "-ctrl", "-i", c.ifname, "logoff"});
        c.supplicant.Stop();
    }

    // Runs a tool inside the client's namespace.
    ToolResult In(Client& c, std::vector<std::string> argv) {
        std::vector<std::string> full = {FindSystemTool("ip"), "netns", "exec", c.ns,
                                         FindSystemTool(argv[0])};
        full.insert(full.end(), argv.begin() + 1, argv.end());
        return RunTool(full);
    }

    static void Ip(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {FindSystemTool("ip")};
        argv.insert(argv.end(), args.begin(), args.end());
        const ToolResult r = RunTool(argv);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    static void Run(const std::vector<std::string>& argv) {
        std::vector<std::string> full = argv;
        full[0] = FindSystemTool(argv[0]);
        RunTool(full);
    }

private:
    std::string bridge_;
    std::string dir_;
    std::string prefix_;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace qm::lnx::testing
