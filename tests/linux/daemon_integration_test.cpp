// The hotspot through quillmoord: the daemon on a private system bus runs the Linux back end on
// the wired lab (hostapd's wired driver, wpa_supplicant clients in namespaces, our dnsmasq and
// masquerading to an upstream namespace); a root client drives it over the bus. Then the ways it
// can end: SIGTERM and SIGHUP together clean up everything; SIGKILL takes hostapd and dnsmasq
// with it, and the next start removes the table, address and forwarding switches it left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hotspot_lab.h"
#include "platform/linux/common/daemon_record.h"
#include "platform/linux/hostapd/hostapd_control.h"
#include "service/api/bus_names.h"
#include "silent_name_server.h"
#include "tests/ctl/run_program.h"
#include "tests/service/service_lab.h"

namespace qm::lnx::testing {
namespace {

using namespace std::chrono_literals;
using service::testing::Append;
using service::testing::Call;
using service::testing::CallOn;
using service::testing::Outcome;
using service::testing::ServiceLab;

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new PrivateNetnsEnvironment);

// After the namespace is made, before any thread: the machine's DNS server drops every query.
class SilentNameServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        problem = InPrivateNetns() ? server.Start() : "no private network namespace";
    }
    SilentNameServer server;
    std::string problem;
};
SilentNameServerEnvironment* const kNameServer = static_cast<SilentNameServerEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new SilentNameServerEnvironment));

constexpr const char* kHotspot = bus::kHotspotInterface;
constexpr const char* kSharing = bus::kSharingInterface;
constexpr const char* kKey = "daemon-lab-passphrase";

using Peer = std::map<std::string, std::string>;

// The service's recent messages, as GetMessages gives them.
std::vector<std::string> KeptMessages(sd_bus* bus);

std::vector<Peer> Peers(sd_bus* bus) {
    std::vector<Peer> peers;
    const service::testing::Reply r = Call(bus, kHotspot, "GetClients");
    if (!r.Ok()) {
        return peers;
    }
    sd_bus_message* m = r.values.get();
    sd_bus_message_enter_container(m, 'a', "a{sv}");
    while (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        Peer peer;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            const char* text = nullptr;
            sd_bus_message_read(m, "s", &key);
            if (sd_bus_message_read(m, "v", "s", &text) >= 0) {
                peer[key] = text;
            } else {
                sd_bus_message_skip(m, "v");
                peer[key] = "?";
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        peers.push_back(peer);
    }
    return peers;
}

// The BlockedDevices property.
std::vector<std::string> BlockedDevices(sd_bus* bus) {
    std::vector<std::string> out;
    char** list = nullptr;
    sdbus::BusError error;
    if (sd_bus_get_property_strv(bus, bus::kServiceName, bus::kObjectPath, kHotspot,
                                 "BlockedDevices", error.Get(), &list) < 0) {
        return {"<error>"};
    }
    for (char** item = list; item != nullptr && *item != nullptr; ++item) {
        out.emplace_back(*item);
        free(*item);
    }
    free(list);
    return out;
}

// The connection id of an interface, from the service's Connections property ("" when it is
// not listed).
std::string ConnectionId(sd_bus* bus, const std::string& name) {
    const service::testing::Reply r =
        CallOn(bus, bus::kServiceName, bus::kObjectPath, "org.freedesktop.DBus.Properties", "Get",
               [](sd_bus_message* m) {
                   return sd_bus_message_append(m, "ss", bus::kSharingInterface, "Connections");
               });
    if (!r.Ok()) {
        return "";
    }
    sd_bus_message* m = r.values.get();
    sd_bus_message_enter_container(m, 'v', "aa{sv}");
    sd_bus_message_enter_container(m, 'a', "a{sv}");
    while (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        std::map<std::string, std::string> entry;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            const char* text = nullptr;
            sd_bus_message_read(m, "s", &key);
            if (sd_bus_message_read(m, "v", "s", &text) >= 0) {
                entry[key] = text;
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        if (entry["name"] == name) {
            return entry["id"];
        }
    }
    return "";
}

// Start's argument for a start that stays until Stop.
Append StayingStart() {
    return [](sd_bus_message* m) { return sd_bus_message_append(m, "b", 1); };
}

Append Strings(std::vector<std::string> values) {
    return [values](sd_bus_message* m) {
        for (const std::string& v : values) {
            if (const int r = sd_bus_message_append(m, "s", v.c_str()); r < 0) {
                return r;
            }
        }
        return 0;
    };
}

class DaemonIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        lab_ = std::make_unique<HotspotLab>();
        lab_->Build();
        ASSERT_FALSE(HasFatalFailure());
        const LinuxBackEndOptions o = lab_->Options();
        runDir_ = o.runDir;
        config_ = lab_->Tmp().Sub("quillmoord.conf");
        ASSERT_EQ(WriteFileAtomically(lab_->Tmp().Path(), "quillmoord.conf",
                                      "interface = " + o.hotspotInterface +
                                          "\ndriver = wired\neap_user_file = " + o.eapUserFile +
                                          "\nrun_dir = " + o.runDir + "\nstate_dir = " +
                                          o.stateDir + "\nnft_table = quillmoor\n",
                                      0644),
                  0);
        service_ = std::make_unique<ServiceLab>();
        ASSERT_TRUE(service_->Ready());
        ASSERT_TRUE(service_->StartDaemon({"--config", config_})) << service_->DaemonLog();
    }
    void TearDown() override {
        service_.reset();
        lab_.reset();
    }

    sd_bus* Root() { return service_->Root(); }

    // As a client would: settings, key, the hosted network started for the service, then the
    // hotspot's side and the upstream shared.
    void StartHotspot() {
        const auto ok = [](const service::testing::Reply& r) { return Outcome(r); };
        ASSERT_EQ(ok(Call(Root(), kHotspot, "Configure",
                          [](sd_bus_message* m) {
                              const std::string name = "QM-DAEMON-LAB";
                              int r = sd_bus_message_open_container(m, 'a', "{sv}");
                              if (r >= 0) {
                                  r = sd_bus_message_append(m, "{sv}{sv}", "allowed", "b", 1,
                                                            "max_clients", "u", 8);
                              }
                              if (r >= 0) {
                                  r = sd_bus_message_open_container(m, 'e', "sv");
                              }
                              if (r >= 0) {
                                  r = sd_bus_message_append(m, "s", "name");
                              }
                              if (r >= 0) {
                                  r = sd_bus_message_open_container(m, 'v', "ay");
                              }
                              if (r >= 0) {
                                  r = sd_bus_message_append_array(m, 'y', name.data(), name.size());
                              }
                              for (int i = 0; r >= 0 && i < 3; ++i) {
                                  r = sd_bus_message_close_container(m);
                              }
                              return r;
                          })),
                  "ok");
        ASSERT_EQ(
            ok(Call(Root(), kHotspot, "SetKey",
                    [](sd_bus_message* m) { return sd_bus_message_append(m, "sb", kKey, 1); })),
            "ok");
        ASSERT_EQ(ok(Call(Root(), kHotspot, "Start",
                          [](sd_bus_message* m) { return sd_bus_message_append(m, "b", 1); })),
                  "ok")
            << service_->DaemonLog();
        const std::string hotspot = ConnectionId(Root(), lab_->Wired().Bridge());
        const std::string upstream = ConnectionId(Root(), "qmup0");
        ASSERT_FALSE(hotspot.empty());
        ASSERT_FALSE(upstream.empty());
        ASSERT_EQ(ok(Call(Root(), kSharing, "Enable", Strings({hotspot, "private"}))), "ok");
        ASSERT_EQ(ok(Call(Root(), kSharing, "Enable", Strings({upstream, "public"}))), "ok");
    }

    // Waits until `look` is what `want` says, or a limit only a stuck machine reaches.
    template <typename Want>
    Leftovers WaitFor(Want want) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        Leftovers l = Leftovers::Look(runDir_);
        while (!want(l) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            l = Leftovers::Look(runDir_);
        }
        return l;
    }

    std::unique_ptr<HotspotLab> lab_;
    std::unique_ptr<ServiceLab> service_;
    std::string runDir_;
    std::string config_;
};

TEST_F(DaemonIntegrationTest, ClientsAreServedAndListedThroughTheBusAndEndSignalsCleanUp) {
    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    const Leftovers running = Leftovers::Look(runDir_);
    EXPECT_TRUE(running.table && running.privateAddress && running.hostapd && running.dnsmasq);
    EXPECT_EQ(running.forwarding, "0 1 1");

    WiredLab::Client& anna = lab_->Wired().AddClient();
    lab_->Wired().Join(anna);
    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna"));
    const std::string annaIp = lab_->ClientAddress(anna);
    EXPECT_TRUE(lab_->Ping(anna, kUpstreamAddress)) << "masqueraded to upstream";

    // The service lists her with her address and the name she gave our DHCP server.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<Peer> peers;
    auto listed = [&] {
        peers = Peers(Root());
        return peers.size() == 1 && peers[0]["mac"] == anna.mac && peers[0]["ip"] == annaIp &&
               peers[0]["name"] == "phone-anna";
    };
    while (!listed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0]["mac"], anna.mac);
    EXPECT_EQ(peers[0]["ip"], annaIp);
    EXPECT_EQ(peers[0]["name"], "phone-anna");
    EXPECT_EQ(peers[0]["joined"], "?") << "a number, not text";
    // The service's own counts of what it forwarded for her, beside the radio's.
    const auto countDeadline = std::chrono::steady_clock::now() + 10s;
    auto counted = [&] {
        peers = Peers(Root());
        return peers.size() == 1 && peers[0]["sent_bytes"] == "?" &&
               peers[0]["received_bytes"] == "?";
    };
    while (!counted() && std::chrono::steady_clock::now() < countDeadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(counted()) << "sent_bytes and received_bytes, numbers";

    // A client that stays quiet after its lease, with the neighbour table flushed (as the
    // window's look-up does): its address comes from the lease.
    WiredLab::Client& ben = lab_->Wired().AddClient();
    lab_->Wired().Join(ben);
    ASSERT_TRUE(lab_->Dhcp(ben, "laptop-ben"));
    const std::string benIp = lab_->ClientAddress(ben);
    auto benListed = [&] {
        EXPECT_EQ(Outcome(Call(Root(), kHotspot, "FlushNeighbours")), "ok");
        for (auto& peer : Peers(Root())) {
            if (peer["mac"] == ben.mac) {
                return peer["ip"] == benIp && peer["name"] == "laptop-ben";
            }
        }
        return false;
    };
    const auto benDeadline = std::chrono::steady_clock::now() + 60s;
    bool benSeen = false;
    while (!(benSeen = benListed()) && std::chrono::steady_clock::now() < benDeadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(benSeen) << "the quiet client's address from its lease";

    // The key is on no command line of ours.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline;
        if (ReadWholeFile(entry.path().string() + "/cmdline", &cmdline) == 0) {
            EXPECT_EQ(cmdline.find(kKey), std::string::npos) << entry.path();
        }
    }

    // A logout's pair of signals: the daemon ends in order and nothing of ours is left.
    const int status = service_->EndDaemon({SIGTERM, SIGHUP});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << service_->DaemonLog();
    const Leftovers after = WaitFor([](const Leftovers& l) { return !l.hostapd && !l.dnsmasq; });
    EXPECT_FALSE(after.table);
    EXPECT_FALSE(after.privateAddress);
    EXPECT_FALSE(after.hostapd);
    EXPECT_FALSE(after.dnsmasq);
    EXPECT_EQ(after.forwarding, "0 0 0");
    EXPECT_EQ(service_->DaemonLog().find(kKey), std::string::npos);
}

// The line of `quillmoorctl clients` that lists `mac` ("" when none does).
std::string CtlLineOf(const std::string& mac) {
    const qm::testing::ProgramResult r = qm::testing::RunProgram({QM_CTL_PATH, "clients"});
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(mac) != std::string::npos) {
            return line;
        }
    }
    return "";
}

// With the machine's DNS server unreachable: a client's address and name come from our own
// DHCP server, one that set its own address from the neighbour table, and no name server is
// asked about them (nor told their private addresses).
TEST_F(DaemonIntegrationTest, ClientsAreNamedFromOurLeasesWithoutAskingTheNameServer) {
    ASSERT_EQ(kNameServer->problem, "");
    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    kNameServer->server.TakeQuestions();

    WiredLab::Client& anna = lab_->Wired().AddClient();
    lab_->Wired().Join(anna);
    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna"));
    const std::string annaIp = lab_->ClientAddress(anna);
    WiredLab::Client& cleo = lab_->Wired().AddClient();
    lab_->Wired().Join(cleo);
    ASSERT_EQ(lab_->Wired()
                  .In(cleo, {"ip", "addr", "add", "192.168.137.200/24", "dev", cleo.ifname})
                  .exitCode,
              0);
    // Our input chain drops the echo; the ARP exchange before it puts her in the neighbour table.
    lab_->Ping(cleo, "192.168.137.1");

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string annaLine;
    std::string cleoLine;
    auto listed = [&] {
        annaLine = CtlLineOf(anna.mac);
        cleoLine = CtlLineOf(cleo.mac);
        return annaLine.find(annaIp) != std::string::npos &&
               annaLine.find("phone-anna") != std::string::npos &&
               cleoLine.find("192.168.137.200") != std::string::npos;
    };
    while (!listed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(annaLine.find(annaIp), std::string::npos) << annaLine;
    EXPECT_NE(annaLine.find("phone-anna"), std::string::npos) << annaLine;
    EXPECT_NE(cleoLine.find("192.168.137.200"), std::string::npos) << cleoLine;

    // The resolver, had it been asked, was asked before the addresses were listed: Cleo has
    // no lease, Anna had none at first.
    for (const std::string& question : kNameServer->server.TakeQuestions()) {
        EXPECT_EQ(question.find("137.168.192.in-addr.arpa"), std::string::npos) << question;
    }
}

TEST_F(DaemonIntegrationTest, SigkillTakesTheDaemonsAlongAndTheNextStartCleansTheRest) {
    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    const int status = service_->EndDaemon({SIGKILL});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const Leftovers left = WaitFor([](const Leftovers& l) { return !l.hostapd && !l.dnsmasq; });
    EXPECT_FALSE(left.hostapd) << "hostapd outlived the killed daemon";
    EXPECT_FALSE(left.dnsmasq) << "dnsmasq outlived the killed daemon";
    EXPECT_TRUE(left.table && left.privateAddress) << "what a killed run leaves";
    EXPECT_EQ(left.forwarding, "0 1 1");

    ASSERT_TRUE(service_->RootBus().WaitForName(bus::kServiceName, false));
    ASSERT_TRUE(service_->StartDaemon({"--config", config_})) << service_->DaemonLog();
    const Leftovers cleaned = Leftovers::Look(runDir_);
    EXPECT_FALSE(cleaned.table);
    EXPECT_FALSE(cleaned.privateAddress);
    EXPECT_FALSE(cleaned.hostapd);
    EXPECT_FALSE(cleaned.dnsmasq);
    EXPECT_EQ(cleaned.forwarding, "0 0 0");
    EXPECT_EQ(Outcome(Call(Root(), kHotspot, "Start", StayingStart())), "ok")
        << "and it works again";
}

// Killed by its name, as people end a program started without systemd (pkill, killall,
// kill $(pidof quillmoord)), the daemon still takes hostapd and dnsmasq with it: their guardians
// go by names of their own and outlive it long enough to end them.
TEST_F(DaemonIntegrationTest, AKillByNameTakesTheDaemonsAlong) {
    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t daemon = service_->Daemon().Pid();
    const auto names = [](pid_t pid) {
        std::string comm;
        std::string cmdline;
        ReadWholeFile("/proc/" + std::to_string(pid) + "/comm", &comm);
        ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", &cmdline);
        const std::string first = cmdline.substr(0, cmdline.find('\0'));
        return std::make_pair(comm, first.substr(first.rfind('/') + 1));
    };
    const auto [comm, base] = names(daemon);
    std::vector<pid_t> named = {daemon};
    std::string children;
    ReadWholeFile(
        "/proc/" + std::to_string(daemon) + "/task/" + std::to_string(daemon) + "/children",
        &children);
    std::istringstream in(children);
    for (pid_t child; in >> child;) {
        const auto [c, b] = names(child);
        if (c == comm || b == base) {
            named.push_back(child);
        }
    }
    EXPECT_EQ(named.size(), 1u) << "children that go by the daemon's name";
    for (const pid_t pid : named) {
        ::kill(pid, SIGKILL);
    }
    const int status = service_->EndDaemon({});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const Leftovers left = WaitFor([](const Leftovers& l) { return !l.hostapd && !l.dnsmasq; });
    EXPECT_FALSE(left.hostapd) << "hostapd outlived the daemon killed by name";
    EXPECT_FALSE(left.dnsmasq) << "dnsmasq outlived the daemon killed by name";
}

// A start that shares nothing gives a working hotspot: the clients get addresses and this
// computer's name from the service and nothing goes upstream; once a connection was shared, a
// start that names none shares it again, also after the service restarted.
TEST_F(DaemonIntegrationTest, AStartThatNamesNoConnectionServesClientsAndSharesTheLastOne) {
    const auto ctl = [](std::vector<std::string> args) {
        args.insert(args.begin(), QM_CTL_PATH);
        return qm::testing::RunProgram(args);
    };
    const qm::testing::ProgramResult local =
        ctl({"start", "--name", "QM-LOCAL", "--share-from", "none"});
    ASSERT_EQ(local.exitCode, 0) << local.err;
    EXPECT_NE(local.out.find(", not sharing an Internet connection."), std::string::npos)
        << local.out;
    const qm::testing::ProgramResult status = ctl({"status"});
    EXPECT_NE(status.out.find("not sharing an Internet connection"), std::string::npos)
        << status.out;
    const std::vector<std::string> kept = KeptMessages(Root());
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const std::string& m) {
        return m.find("is not sharing an Internet connection") != std::string::npos;
    }));

    WiredLab::Client& anna = lab_->Wired().AddClient();
    lab_->Wired().Join(anna);
    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna")) << "a lease with nothing shared";
    EXPECT_EQ(lab_->ClientAddress(anna).rfind("192.168.137.", 0), 0u);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // The address only: a question for IPv6 goes on to this machine's own DNS server, which the
    // test does not depend on.
    const ToolResult lookup =
        lab_->Wired().In(anna, {"busybox", "nslookup", "-type=a", host, "192.168.137.1"});
    const auto answer = lookup.output.find("Name:");
    EXPECT_EQ(lookup.exitCode, 0) << lookup.output;
    EXPECT_TRUE(answer != std::string::npos &&
                lookup.output.find("192.168.137.1", answer) != std::string::npos)
        << "this computer's name: " << lookup.output;
    EXPECT_FALSE(lab_->Ping(anna, kUpstreamAddress)) << "nothing is forwarded upstream";

    // Shared once, stopped, the service restarted: a start that names nothing shares it again.
    const qm::testing::ProgramResult shared = ctl({"start", "--share-from", "qmup0"});
    ASSERT_EQ(shared.exitCode, 0) << shared.err;
    EXPECT_NE(shared.out.find(", sharing qmup0."), std::string::npos) << shared.out;
    ASSERT_EQ(ctl({"stop"}).exitCode, 0);
    EXPECT_FALSE(Leftovers::Look(runDir_).dnsmasq);
    ASSERT_EQ(service_->EndDaemon({SIGTERM}), 0);
    ASSERT_TRUE(service_->StartDaemon({"--config", config_})) << service_->DaemonLog();
    const qm::testing::ProgramResult again = ctl({"start"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find(", sharing qmup0."), std::string::npos) << again.out;
    lab_->Wired().Leave(anna);
    lab_->Wired().Join(anna);
    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna"));
    EXPECT_TRUE(lab_->Ping(anna, kUpstreamAddress)) << "masqueraded to upstream";

    // The hosted network stopped alone (as busctl can) takes the local-only side down too.
    ASSERT_EQ(Outcome(Call(Root(), kSharing, "Disable", Strings({ConnectionId(Root(), "qmup0")}))),
              "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Stop")), "ok");
    const Leftovers after = Leftovers::Look(runDir_);
    EXPECT_FALSE(after.dnsmasq);
    EXPECT_FALSE(after.privateAddress);
}

// The first start, with nothing shared before, shares the connection the system uses and says
// which one carries the traffic; a connection that does not exist is bad usage answered with the
// names --share-from takes, and a VPN-only hotspot without a VPN is refused in words.
TEST_F(DaemonIntegrationTest, AFirstStartSharesTheConnectionTheSystemUses) {
    const auto ctl = [](std::vector<std::string> args) {
        args.insert(args.begin(), QM_CTL_PATH);
        return qm::testing::RunProgram(args);
    };
    const qm::testing::ProgramResult unknown = ctl({"start", "--share-from", "nowhere"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("there is no connection \"nowhere\"; --share-from takes auto, vpn, "
                               "none, "),
              std::string::npos)
        << unknown.err;
    EXPECT_NE(unknown.err.find("qmup0"), std::string::npos) << unknown.err;
    const qm::testing::ProgramResult vpn = ctl({"start", "--share-from", "vpn"});
    EXPECT_EQ(vpn.exitCode, 1);
    EXPECT_NE(vpn.err.find("no VPN carries this computer's traffic now"), std::string::npos)
        << vpn.err;
    EXPECT_FALSE(Leftovers::Look(runDir_).hostapd) << "nothing started for a refused start";

    const qm::testing::ProgramResult first = ctl({"start", "--name", "QM-AUTO"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find(", sharing Automatic (the connection the system uses)."),
              std::string::npos)
        << first.out;
    WiredLab::Client& anna = lab_->Wired().AddClient();
    lab_->Wired().Join(anna);
    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna"));
    EXPECT_TRUE(lab_->Ping(anna, kUpstreamAddress)) << "out through the default route";
    const std::vector<std::string> kept = KeptMessages(Root());
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const std::string& m) {
        return m.find("Sharing through qmup0 now.") != std::string::npos;
    }));
    ASSERT_EQ(ctl({"stop"}).exitCode, 0);
    const Leftovers after = Leftovers::Look(runDir_);
    EXPECT_FALSE(after.table);
    EXPECT_EQ(after.forwarding, "0 0 0");
}

// The back end's warnings reach clients: as the Message signal when they happen, and kept for
// GetMessages.
TEST_F(DaemonIntegrationTest, AFirewallThatDropsForwardingIsReportedThroughTheBus) {
    ASSERT_EQ(RunTool({FindSystemTool("nft"), "-f", "-"},
                      "table inet strict {\n chain gate {\n type filter hook forward priority 0; "
                      "policy drop;\n }\n}\n")
                  .exitCode,
              0);
    struct DropTable {
        ~DropTable() { RunTool({FindSystemTool("nft"), "delete", "table", "inet", "strict"}); }
    } dropTable;
    qm::testing::TestBus listener;
    std::vector<std::string> signalled;
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_match_signal(
                  listener.Get(), &slot, bus::kServiceName, bus::kObjectPath,
                  bus::kServiceInterface, "Message",
                  [](sd_bus_message* m, void* seen, sd_bus_error*) {
                      const char* text = nullptr;
                      if (sd_bus_message_read(m, "s", &text) >= 0) {
                          static_cast<std::vector<std::string>*>(seen)->push_back(text);
                      }
                      return 0;
                  },
                  &signalled),
              0);
    sdbus::SlotPtr match(slot);

    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    // The finding, once (beside the start's own line on what the hotspot shares).
    const std::string expected = "table inet strict, chain gate stops forwarding";
    const auto findings = [&] {
        return std::count_if(signalled.begin(), signalled.end(), [&](const std::string& text) {
            return text.find(expected) != std::string::npos;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (findings() == 0 && std::chrono::steady_clock::now() < deadline) {
        while (sd_bus_process(listener.Get(), nullptr) > 0) {
        }
        sd_bus_wait(listener.Get(), 100'000);
    }
    while (sd_bus_process(listener.Get(), nullptr) > 0) {
    }
    EXPECT_EQ(findings(), 1) << "reported once";
    for (const std::string& text : signalled) {
        EXPECT_TRUE(text.find(expected) != std::string::npos ||
                    text.find("not sharing an Internet connection") != std::string::npos)
            << text;
    }

    const service::testing::Reply kept = Call(Root(), bus::kServiceInterface, "GetMessages");
    ASSERT_TRUE(kept.Ok());
    char** texts = nullptr;
    ASSERT_GE(sd_bus_message_read_strv(kept.values.get(), &texts), 0);
    std::vector<std::string> messages;
    for (char** t = texts; t != nullptr && *t != nullptr; ++t) {
        messages.emplace_back(*t);
        free(*t);
    }
    free(texts);
    for (const std::string& text : signalled) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end()) << text;
    }

    // The same finding on request, field by field, with the commands that allow the traffic.
    const service::testing::Reply blockers =
        Call(Root(), bus::kSharingInterface, "GetFirewallBlockers");
    ASSERT_TRUE(blockers.Ok()) << blockers.error;
    std::vector<std::map<std::string, std::string>> found;
    std::vector<std::size_t> commandCounts;
    sd_bus_message* m = blockers.values.get();
    ASSERT_GE(sd_bus_message_enter_container(m, 'a', "a{sv}"), 0);
    while (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        std::map<std::string, std::string> fields;
        std::size_t commands = 0;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            ASSERT_GE(sd_bus_message_read(m, "s", &key), 0);
            if (std::string(key) == "commands") {
                char** list = nullptr;
                ASSERT_GE(sd_bus_message_enter_container(m, 'v', "as"), 0);
                ASSERT_GE(sd_bus_message_read_strv(m, &list), 0);
                for (char** c = list; c != nullptr && *c != nullptr; ++c) {
                    ++commands;
                    free(*c);
                }
                free(list);
                ASSERT_GE(sd_bus_message_exit_container(m), 0);
            } else {
                const char* value = nullptr;
                ASSERT_GE(sd_bus_message_read(m, "v", "s", &value), 0);
                fields[key] = value;
            }
            ASSERT_GE(sd_bus_message_exit_container(m), 0);
        }
        ASSERT_GE(sd_bus_message_exit_container(m), 0);
        found.push_back(fields);
        commandCounts.push_back(commands);
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["owner"], "nftables");
    EXPECT_EQ(found[0]["family"], "inet");
    EXPECT_EQ(found[0]["table"], "strict");
    EXPECT_EQ(found[0]["chain"], "gate");
    const auto finding = std::find_if(
        signalled.begin(), signalled.end(),
        [&](const std::string& text) { return text.find(expected) != std::string::npos; });
    ASSERT_NE(finding, signalled.end());
    EXPECT_EQ(found[0]["message"], finding->substr(finding->find("nftables")));
    EXPECT_GE(commandCounts[0], 1u);
}

// Blocking on the wired lab. hostapd's wired driver has no radio link to cut: a deauthentication
// only ends the station's entry in hostapd, and a wired client's next EAPOL start makes a new
// one (that driver does not look at the deny list). So "disconnected" and "kept out" are shown
// at hostapd's control interface (its station list and DENY_ACL SHOW) and at the service's (the
// peer list): a blocked client that authenticates again is turned away by the service at once.
TEST_F(DaemonIntegrationTest, ABlockedClientIsDisconnectedAndKeptOutAcrossRestartsUntilUnblocked) {
    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    WiredLab::Client& anna = lab_->Wired().AddClient();
    WiredLab::Client& ben = lab_->Wired().AddClient();
    lab_->Wired().Join(anna);
    lab_->Wired().Join(ben);
    const auto macsOf = [this] {
        std::vector<std::string> macs;
        for (Peer& p : Peers(Root())) {
            macs.push_back(p["mac"]);
        }
        std::sort(macs.begin(), macs.end());
        return macs;
    };
    const auto waitForPeers = [&](std::vector<std::string> want) {
        std::sort(want.begin(), want.end());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (macsOf() != want && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        return macsOf() == want;
    };
    ASSERT_TRUE(waitForPeers({anna.mac, ben.mac}));

    // hostapd's own view, through its control interface.
    const std::string interfaceName = lab_->Wired().Bridge();
    const auto hostapd = [&](const std::string& command) {
        HostapdControl control;
        std::string reply;
        if (control.Open(runDir_ + "/hostapd/" + interfaceName, lab_->Tmp().Path()) != 0 ||
            control.Request(command, &reply, 5s) != 0) {
            return std::string("<no answer>");
        }
        return reply;
    };
    EXPECT_EQ(hostapd("STA " + anna.mac).rfind(anna.mac, 0), 0u) << "a station of hostapd's";

    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Block", Strings({anna.mac}))), "ok");
    EXPECT_EQ(macsOf(), std::vector<std::string>({ben.mac})) << "gone when the reply comes";
    EXPECT_NE(hostapd("DENY_ACL SHOW").find(anna.mac), std::string::npos);
    // (hostapd's wired driver keeps a deauthenticated station's entry until it times out, so
    // her entry there is no sign either way.)
    EXPECT_EQ(hostapd("STA " + ben.mac).rfind(ben.mac, 0), 0u) << "the other one stays";

    // She authenticates again: turned away, never listed.
    lab_->Wired().Leave(anna);
    lab_->Wired().Join(anna);
    std::this_thread::sleep_for(3s);  // time for hostapd's EAP exchange to run its course
    EXPECT_EQ(macsOf(), std::vector<std::string>({ben.mac}));

    // The list outlives the service and goes to hostapd with the next start.
    service_->EndDaemon({SIGTERM});
    ASSERT_TRUE(service_->StartDaemon({"--config", config_})) << service_->DaemonLog();
    EXPECT_EQ(BlockedDevices(Root()), std::vector<std::string>({anna.mac}));
    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    std::string denyFile;
    ASSERT_EQ(ReadWholeFile(runDir_ + "/hostapd.deny", &denyFile), 0);
    EXPECT_EQ(denyFile, anna.mac + "\n");
    EXPECT_NE(hostapd("DENY_ACL SHOW").find(anna.mac), std::string::npos);
    lab_->Wired().Leave(ben);
    lab_->Wired().Join(ben);
    ASSERT_TRUE(waitForPeers({ben.mac}));
    lab_->Wired().Leave(anna);
    lab_->Wired().Join(anna);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(macsOf(), std::vector<std::string>({ben.mac}));

    // Unblocked, she joins again.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Unblock", Strings({anna.mac}))), "ok");
    EXPECT_EQ(hostapd("DENY_ACL SHOW").find(anna.mac), std::string::npos);
    lab_->Wired().Leave(anna);
    lab_->Wired().Join(anna);
    EXPECT_TRUE(waitForPeers({anna.mac, ben.mac}));
}

// The service's recent messages, as GetMessages gives them.
std::vector<std::string> KeptMessages(sd_bus* bus) {
    std::vector<std::string> messages;
    const service::testing::Reply kept = Call(bus, bus::kServiceInterface, "GetMessages");
    char** texts = nullptr;
    if (!kept.Ok() || sd_bus_message_read_strv(kept.values.get(), &texts) < 0) {
        return messages;
    }
    for (char** t = texts; t != nullptr && *t != nullptr; ++t) {
        messages.emplace_back(*t);
        free(*t);
    }
    free(texts);
    return messages;
}

// What runs is watched: a dnsmasq that dies is started again and the clients are told; the
// hotspot's interface taken down moves the network out of active, with the reason in words.
TEST_F(DaemonIntegrationTest, WatchedDaemonsAndInterfaceReportThroughTheBus) {
    StartHotspot();
    ASSERT_FALSE(HasFatalFailure());
    const auto told = [this](const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& m : KeptMessages(Root())) {
                if (m.find(part) != std::string::npos) {
                    return m;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::string();
    };
    const std::string pidFile = runDir_ + "/dnsmasq.pid";
    const pid_t dnsmasq = FindRecordedDaemon(pidFile, "dnsmasq", pidFile);
    ASSERT_GT(dnsmasq, 0);
    ASSERT_EQ(::kill(dnsmasq, SIGKILL), 0);
    EXPECT_NE(told("started it again"), "");
    const pid_t again = FindRecordedDaemon(pidFile, "dnsmasq", pidFile);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, dnsmasq);

    ASSERT_EQ(service::testing::StringProperty(Root(), kHotspot, "State"), "active");
    WiredLab::Ip({"link", "set", lab_->Wired().Bridge(), "down"});
    const std::string why = told("was taken down");
    EXPECT_NE(why.find(lab_->Wired().Bridge()), std::string::npos) << why;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (service::testing::StringProperty(Root(), kHotspot, "State") != "idle" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(service::testing::StringProperty(Root(), kHotspot, "State"), "idle");
    const Leftovers after = WaitFor([](const Leftovers& l) { return !l.hostapd; });
    EXPECT_FALSE(after.hostapd);
}

// A start the service refuses reaches the person at quillmoorctl in the service's own words
// (here: another hostapd holds the interface), and the bus error is Busy with those words.
TEST_F(DaemonIntegrationTest, ARefusedStartTellsQuillmoorctlWhy) {
    const std::string bridge = lab_->Wired().Bridge();
    const std::string conf = lab_->Tmp().Sub("other.conf");
    ASSERT_EQ(
        WriteFileAtomically(
            lab_->Tmp().Path(), "other.conf",
            "interface=" + bridge + "\ndriver=wired\nctrl_interface=" + lab_->Tmp().Sub("other") +
                "\nieee8021x=1\neap_server=1\neap_user_file=" + lab_->Options().eapUserFile + "\n",
            0600),
        0);
    ChildProcess other;
    ASSERT_EQ(other.Start({FindSystemTool("hostapd"), conf}, lab_->Tmp().Sub("other.log")), 0);
    const std::string socket = lab_->Tmp().Sub("other/" + bridge);
    for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i) {
        other.WaitFor(20ms);
    }
    ASSERT_EQ(::access(socket.c_str(), F_OK), 0) << "the other hostapd runs";
    const std::string words =
        "Another hostapd (process " + std::to_string(other.Pid()) + ") already runs on " + bridge;

    const qm::testing::ProgramResult start =
        qm::testing::RunProgram({QM_CTL_PATH, "start", "--name", "QM-REFUSED"});
    EXPECT_EQ(start.exitCode, 1) << start.out;
    EXPECT_NE(start.err.find("quillmoorctl: cannot start the hotspot: " + words), std::string::npos)
        << start.err;
    const service::testing::Reply refused = Call(Root(), kHotspot, "Start", StayingStart());
    EXPECT_EQ(refused.error, bus::kErrorBusy);
    EXPECT_EQ(refused.message.rfind(words, 0), 0u) << refused.message;
    // The window reads the same words among the service's messages.
    const std::vector<std::string> kept = KeptMessages(Root());
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const std::string& m) {
        return m.find(words) != std::string::npos;
    }));
    EXPECT_EQ(service::testing::StringProperty(Root(), kHotspot, "State"), "idle");
    // So does the journal (the daemon's standard error).
    EXPECT_NE(service_->DaemonLog().find(words), std::string::npos) << service_->DaemonLog();

    other.Stop();
    const qm::testing::ProgramResult again = qm::testing::RunProgram({QM_CTL_PATH, "start"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(service::testing::StringProperty(Root(), kHotspot, "State"), "active");
    // The journal tells where the start's time went.
    EXPECT_NE(service_->DaemonLog().find("start on " + bridge + ": checks "), std::string::npos)
        << service_->DaemonLog();
}

// A second daemon on the same run directory is refused while the first one runs.
TEST_F(DaemonIntegrationTest, ASecondDaemonIsRefusedByTheRunDirectoryLock) {
    ChildProcess second;
    const std::string log = lab_->Tmp().Sub("second.log");
    ASSERT_EQ(
        second.Start({QM_DAEMON_PATH, "--config", config_}, log, ChildEnvironment::kInherited), 0);
    int status = 0;
    ASSERT_TRUE(second.WaitFor(60s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string text;
    ReadWholeFile(log, &text);
    EXPECT_NE(text.find("Another instance of the program is running."), std::string::npos) << text;
}

}  // namespace
}  // namespace qm::lnx::testing
