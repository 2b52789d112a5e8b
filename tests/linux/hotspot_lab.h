// The whole hotspot on one machine: this process's private network namespace is the hotspot
// host; an "upstream" namespace stands for the Internet behind the public interface; client
// namespaces join the hotspot through the wired lab (hostapd's wired driver, wpa_supplicant
// clients). The back end and the main window run here on a recording host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/backend/linux_back_end.h"
#include "platform/linux/code_page/utf8_code_page.h"
#include "platform/linux/common/child_process.h"
#include "platform/linux/common/files.h"
#include "platform/linux/sharing/sharing_objects.h"
#include "platform/linux/system/linux_system.h"
#include "platform/random_source.h"
#include "private_netns.h"
#include "recording_host.h"
#include "temp_dir.h"
#include "ui/quillmoor_dlg.h"
#include "util/text.h"
#include "wired_lab.h"

namespace qm::lnx::testing {

// Build gives this address to the upstream end and names it as our default gateway, so it has to
// stay in the same /24 as qmup0's 10.99.0.2.
inline constexpr char kUpstreamAddress[] = "10.99.0.1";

// The steps build on each other: Build, CreateBackEnd, OpenWindow, then StartHotspot. Several of
// them are void and use ASSERT, which returns from the helper and not from the test, so a test
// checks HasFatalFailure() before it goes on.
class HotspotLab {
public:
    HotspotLab() : wired_("qmbr0", tmp_.Path()) {
        // `ip netns` keeps its names as files, which a private network namespace does not
        // separate, so the process id tells runs apart: pid 1234567 gives "qm34567up".
        upstream_ = "qm" + std::to_string(::getpid() % 100000) + "up";
    }
    // The window holds plain pointers into the back end, so it has to go first.
    ~HotspotLab() {
        window_.reset();
        backEnd_.reset();
        // Deleting one end of a veth pair takes the other with it, so qmup0 may already be gone at
        // the second command. Neither result is looked at.
        WiredLab::Run({"ip", "netns", "del", upstream_});
        WiredLab::Run({"ip", "link", "del", "qmup0"});
    }

    // The upstream namespace (10.99.0.1, no route to the clients' network) behind qmup0
    // (10.99.0.2, our default route), and the hotspot bridge.
    void Build() {
        WiredLab::Ip({"netns", "add", upstream_});
        // The peer is created straight inside the upstream namespace, which therefore has to exist
        // by now.
        WiredLab::Ip(
            {"link", "add", "qmup0", "type", "veth", "peer", "name", "upl", "netns", upstream_});
        WiredLab::Ip({"link", "set", "qmup0", "up"});
        // The /24 also brings the connected route to the gateway; without it the kernel would
        // refuse the default route that follows.
        WiredLab::Ip({"addr", "add", "10.99.0.2/24", "dev", "qmup0"});
        WiredLab::Ip({"route", "add", "default", "via", kUpstreamAddress});
        // In a new namespace even the loopback interface starts down.
        InUpstream({"ip", "link", "set", "lo", "up"});
        InUpstream({"ip", "link", "set", "upl", "up"});
        InUpstream({"ip", "addr", "add", std::string(kUpstreamAddress) + "/24", "dev", "upl"});
        wired_.Create();
        ASSERT_EQ(WriteFileAtomically(
                      tmp_.Path(), "dhcp.sh",
                      "#!/bin/sh\n"
                      "case \"$1\" in bound|renew)\n"
                      "  ip addr flush dev \"$interface\"\n"
                      "  ip addr add \"$ip/${mask:-24}\" dev \"$interface\"\n"
                      "  ip route replace default via \"${router%% *}\" dev \"$interface\";;\n"
                      "esac\n",
                      0700),
                  0);
    }

    LinuxBackEndOptions Options() const {
        LinuxBackEndOptions o;
        // Leftovers::Look knows our daemons by this path in their command lines, so it needs the
        // same directory.
        o.runDir = tmp_.Sub("run");
        o.stateDir = tmp_.Sub("state");
        o.hotspotInterface = wired_.Bridge();
        o.driver = HostapdDriver::kWired;
        o.eapUserFile = wired_.EapUsers();
        o.hostName = "LABHOST";
        return o;
    }

    void CreateBackEnd() {
        std::string error;
        // Over a live back end, the new one would be created before the old one is destroyed. To
        // restart, reset Window() and then BackEnd() first.
        backEnd_ = CreateLinuxBackEnd(Options(), &error);
        ASSERT_NE(backEnd_, nullptr) << error;
    }

    // Needs a back end, and the window stays tied to that one: after another CreateBackEnd the
    // window has to be opened anew.
    void OpenWindow() {
        WindowServices s;
        // The window's own seams beside the back end's, as a window in process would have
        // them: sharing objects over the back end's connections (not owned), the system.
        sharing_ = std::make_unique<SharingObjects>(
            std::shared_ptr<ConnectionSource>(std::shared_ptr<void>(), &backEnd_->Connections()));
        system_ = std::make_unique<LinuxSystem>(tmp_.Sub("policy.conf"), LinuxSystem::AdPrompt());
        s.wlan = &backEnd_->Wlan();
        s.codePage = &codePage_;
        s.sharing = sharing_.get();
        s.system = system_.get();
        s.runner = &backEnd_->Commands();
        s.resolver = &backEnd_->Names();
        s.random = &random_;
        window_ = std::make_unique<CQuillmoorDlg>(s);
        window_->SetHost(&host_);
        host_.SetHandler(window_.get());
        ASSERT_TRUE(host_.InitDialog());
        // Handles what was posted during initialisation before a test touches the controls.
        host_.PumpPosted();
    }

    // Types the key, picks the public connection and presses Start; waits for "ON".
    void StartHotspot(const std::u16string& key, const std::u16string& shareFrom) {
        host_.SetText(IDC_KEY_EDIT, key);
        const auto items = host_.ComboItems();
        bool found = false;
        // The position in the list is also the combo box's index. The loop does not stop at a
        // match, so of two equal names the last stays selected.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == shareFrom) {
                host_.ComboSetCurSel(IDC_SHARE_FROM_COMBO, static_cast<int>(i));
                found = true;
            }
        }
        ASSERT_TRUE(found) << "no " << qm::Utf16ToUtf8(shareFrom) << " in the Share From box";
        host_.Click(IDC_START_BUTTON);
        // The click alone does not show the outcome: the status is read between rounds of posted
        // messages and ticks.
        ASSERT_TRUE(PumpUntil([&] { return host_.At(IDC_ROUTER_STATUS).text == u"ON"; }))
            << "router status " << qm::Utf16ToUtf8(host_.At(IDC_ROUTER_STATUS).text)
            << "; messages: "
            << (host_.MessageBoxes().empty() ? ""
                                             : qm::Utf16ToUtf8(host_.MessageBoxes().back().text));
    }

    // Delivers posted notifications and timer ticks until `done` or the time limit.
    template <typename Done>
    bool PumpUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(40)) {
        // The limit is checked between rounds, so a slow `done` can overrun it, and a limit of
        // zero returns false without calling `done`.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            host_.PumpPosted();
            // A running timer ticks once a round, whatever its own period.
            if (host_.TimerRunning(kRefreshTimerId)) {
                host_.Tick();
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The client's DHCP exchange with our dnsmasq, giving it `hostName`. True when it got an
    // address.
    bool Dhcp(WiredLab::Client& c, const std::string& hostName) {
        // With -n and -q udhcpc exits either way, with the lease or without, so its exit code is
        // the answer. Five tries a second apart keep a failure short enough for PumpUntil to call
        // this repeatedly.
        const ToolResult r =
            wired_.In(c, {"udhcpc", "-i", c.ifname, "-n", "-q", "-f", "-t", "5", "-T", "1", "-s",
                          tmp_.Sub("dhcp.sh"), "-x", "hostname:" + hostName});
        return r.exitCode == 0;
    }
    std::string ClientAddress(WiredLab::Client& c) {
        const ToolResult r = wired_.In(c, {"ip", "-4", "-o", "addr", "show", "dev", c.ifname});
        const auto at = r.output.find("inet ");
        return at == std::string::npos ? ""
                                       : r.output.substr(at + 5, r.output.find('/', at) - at - 5);
    }
    bool Ping(WiredLab::Client& c, const std::string& address) {
        return wired_.In(c, {"busybox", "ping", "-c", "1", "-W", "2", address}).exitCode == 0;
    }
    // `argv` must not be empty: its first entry is looked up as a tool, the rest is passed on
    // unchanged. Failures are left to the caller to check.
    ToolResult InUpstream(std::vector<std::string> argv) {
        std::vector<std::string> full = {FindSystemTool("ip"), "netns", "exec", upstream_,
                                         FindSystemTool(argv[0])};
        full.insert(full.end(), argv.begin() + 1, argv.end());
        return RunTool(full);
    }

    TempDir& Tmp() { return tmp_; }
    WiredLab& Wired() { return wired_; }
    RecordingHost& Host() { return host_; }
    // These two return the owning pointers themselves, so that a test can destroy the window and
    // the back end midway.
    std::unique_ptr<CQuillmoorDlg>& Window() { return window_; }
    std::unique_ptr<LinuxBackEnd>& BackEnd() { return backEnd_; }
    const std::string& Upstream() const { return upstream_; }

private:
    // Declared first because wired_ is built from its path; it is also destroyed last.
    TempDir tmp_;
    WiredLab wired_;
    std::string upstream_;
    RecordingHost host_;
    SystemRandomSource random_;
    Utf8CodePage codePage_;
    std::unique_ptr<LinuxBackEnd> backEnd_;
    std::unique_ptr<SharingObjects> sharing_;
    std::unique_ptr<LinuxSystem> system_;
    std::unique_ptr<CQuillmoorDlg> window_;
};

// What of ours exists in the system right now.
struct Leftovers {
    bool table = false;
    bool privateAddress = false;
    bool hostapd = false;
    bool dnsmasq = false;
    // The global switch, then the public and hotspot interfaces' own: "0 1 1".
    std::string forwarding;

    // A single look without waiting; poll it where daemons may still be exiting.
    static Leftovers Look(const std::string& runDir) {
        Leftovers l;
        l.table =
            RunTool({FindSystemTool("nft"), "list", "table", "inet", "quillmoor"}).exitCode == 0;
        l.privateAddress =
            RunTool({FindSystemTool("ip"), "-4", "addr"}).output.find("192.168.137.1/24") !=
            std::string::npos;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string cmdline;
            std::string stat;
            // /proc shows processes of the whole machine, hence the test for our run directory.
            // Entries that are no process, or one that has just ended, fail to read and are
            // skipped; so is a zombie, whose state Z follows the name's closing bracket in stat.
            if (ReadWholeFile(entry.path().string() + "/cmdline", &cmdline) != 0 ||
                cmdline.find(runDir) == std::string::npos ||
                ReadWholeFile(entry.path().string() + "/stat", &stat) != 0 ||
                stat.find(") Z") != std::string::npos) {
                continue;
            }
            // Arguments are separated by NUL, so "/usr/sbin/hostapd\0-B" gives
            // "/usr/sbin/hostapd".
            const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
            l.hostapd = l.hostapd || argv0.ends_with("hostapd");
            l.dnsmasq = l.dnsmasq || argv0.ends_with("dnsmasq");
        }
        for (const std::string path :
             {"ip_forward", "conf/qmup0/forwarding", "conf/qmbr0/forwarding"}) {
            std::string value;
            ReadWholeFile("/proc/sys/net/ipv4/" + path, &value);
            // Keeps the digit and drops the newline: "1\n" adds "1".
            l.forwarding += (l.forwarding.empty() ? "" : " ") + value.substr(0, 1);
        }
        return l;
    }
};

}  // namespace qm::lnx::testing
