// quillmoord --simulate on a private system bus, called by root and by nobody, with polkit
// stood in by python3-dbusmock: who may do what, what a refused caller sees, what the daemon
// answers while polkit hangs, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/api/bus_names.h"
#include "service/daemon/held_calls.h"
#include "service_lab.h"
#include "tests/platform/linux/temp_dir.h"

namespace qm::service::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHosted = bus::kHostedNetworkInterface;
constexpr const char* kSharing = bus::kSharingInterface;
constexpr const char* kService = bus::kServiceInterface;
constexpr const char* kOptions = bus::kHotspotOptionsInterface;
constexpr const char* kEthernet = "{6B1A52D0-1E4C-4F0B-9A31-5C028E441001}";
constexpr const char* kWifi = "{6B1A52D0-1E4C-4F0B-9A31-5C028E441002}";
constexpr const char* kKey = "first-secret-key";

Append Bool(bool value) {
    return [value](sd_bus_message* m) { return sd_bus_message_append(m, "b", value ? 1 : 0); };
}
Append Settings(const std::string& name, std::uint32_t maxPeers) {
    return [name, maxPeers](sd_bus_message* m) {
        const int r = sd_bus_message_append_array(m, 'y', name.data(), name.size());
        return r < 0 ? r : sd_bus_message_append(m, "u", maxPeers);
    };
}
Append Passphrase(const std::string& text) {
    return [text](sd_bus_message* m) {
        const int r = sd_bus_message_append_array(m, 'y', text.c_str(), text.size() + 1);
        return r < 0 ? r : sd_bus_message_append(m, "bb", 1, 1);
    };
}
Append Options(std::uint32_t minutes, const char* security, const char* band) {
    return
        [=](sd_bus_message* m) { return sd_bus_message_append(m, "uss", minutes, security, band); };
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

// Everything a caller can read, as one text, to show that nothing changed.
std::string Everything(sd_bus* bus) {
    std::string out;
    for (const char* p : {"State", "Interface"}) {
        out += std::string(p) + "=" + StringProperty(bus, kHosted, p) + ";";
    }
    const Reply status = Call(bus, kHosted, "GetStatus");
    const char* state = nullptr;
    if (status.Ok()) {
        sd_bus_message_read(status.values.get(), "s", &state);
        out += std::string("status=") + state + ";";
    }
    const Reply settings = CallOn(bus, bus::kServiceName, bus::kObjectPath,
                                  "org.freedesktop.DBus.Properties", "GetAll", Strings({kHosted}));
    out += "settings=" + std::to_string(settings.Ok()) + ";";
    if (settings.Ok()) {
        sd_bus_message* m = settings.values.get();
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            out += std::string(key) + ":";
            if (std::string(key) == "Name") {
                const void* data = nullptr;
                std::size_t size = 0;
                sd_bus_message_enter_container(m, 'v', "ay");
                sd_bus_message_read_array(m, 'y', &data, &size);
                out += std::string(static_cast<const char*>(data), size);
                sd_bus_message_exit_container(m);
            } else if (std::string(key) == "MaxPeers") {
                std::uint32_t u = 0;
                sd_bus_message_read(m, "v", "u", &u);
                out += std::to_string(u);
            } else if (std::string(key) == "ModeAllowed") {
                int b = 0;
                sd_bus_message_read(m, "v", "b", &b);
                out += std::to_string(b);
            } else {
                sd_bus_message_skip(m, "v");
            }
            out += ";";
            sd_bus_message_exit_container(m);
        }
    }
    const Reply connections = Call(bus, kSharing, "GetConnections");
    if (connections.Ok()) {
        sd_bus_message* m = connections.values.get();
        sd_bus_message_enter_container(m, 'a', "(sssiius)");
        const char *id, *name, *device, *role;
        std::int32_t status32, media;
        std::uint32_t flags;
        while (sd_bus_message_read(m, "(sssiius)", &id, &name, &device, &status32, &media, &flags,
                                   &role) > 0) {
            out += std::string(name) + "=" + role + ";";
        }
    }
    return out;
}

std::string KeyOf(const Reply& r) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (!r.Ok() || sd_bus_message_read_array(r.values.get(), 'y', &data, &size) < 0) {
        return "<" + r.error + ">";
    }
    std::string key(static_cast<const char*>(data), size);
    if (!key.empty() && key.back() == '\0') {
        key.pop_back();
    }
    return key;
}

// Waits until the State property is `state`.
bool WaitForState(sd_bus* bus, const std::string& state) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (StringProperty(bus, kHosted, "State") != state) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The program's own options, and a configuration it refuses, before any bus is touched.
TEST(QuillmoordCommandLine, OptionsAndBadConfigurationsGiveTheirExitCodes) {
    lnx::testing::TempDir dir;
    ASSERT_EQ(lnx::WriteFileAtomically(dir.Path(), "bad.conf", "channel = 14\n", 0644), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* output;
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "quillmoord 1."},
        {{"--help"}, 0, "Usage: quillmoord [--config FILE] [--simulate]"},
        {{"--bogus"}, 2, "quillmoord: unknown argument --bogus"},
        {{"--config"}, 2, "quillmoord: unknown argument --config"},
        {{"--config", dir.Sub("absent.conf")}, 2, "cannot be read: No such file or directory."},
        {{"--config", dir.Sub("bad.conf")},
         2,
         "bad.conf line 1: channel must be a channel: 1 to 13 on 2.4 GHz, 32 to 177 on 5 GHz."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {QM_DAEMON_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const lnx::ToolResult r = lnx::RunTool(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << ": " << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    }
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root: the tests call the service as root and as nobody";
        }
        lab_ = std::make_unique<ServiceLab>();
        ASSERT_TRUE(lab_->Ready());
        ASSERT_TRUE(lab_->StartPolkit());
        ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    }
    void TearDown() override {
        if (lab_ != nullptr && lab_->Daemon().Started()) {
            const int status = lab_->EndDaemon({SIGTERM});
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "status " << status << "; log:\n"
                << lab_->DaemonLog();
        }
        // The key never reaches the service's log, whoever asked for it.
        if (lab_ != nullptr) {
            EXPECT_EQ(lab_->DaemonLog().find(kKey), std::string::npos) << lab_->DaemonLog();
        }
    }

    // As root: the mode allowed, first settings and a key, so that a start can work.
    void Prepare() {
        ASSERT_TRUE(Call(Root(), kHosted, "SetModeAllowed", Bool(true)).Ok());
        ASSERT_TRUE(Call(Root(), kHosted, "InitSettings").Ok());
        ASSERT_EQ(Outcome(Call(Root(), kHosted, "SetKey", Passphrase(kKey))), "ok");
        ASSERT_TRUE(WaitForState(Root(), "idle"));
    }
    sd_bus* Root() { return lab_->Root(); }

    std::unique_ptr<ServiceLab> lab_;
};

TEST_F(ServiceTest, RootStartsAndStopsWithoutAskingPolkitAndEveryoneSeesIt) {
    Prepare();
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Start")), "ok");
    // Active when the reply comes, for any reader.
    EXPECT_EQ(AsNobody([](sd_bus* bus) {
                  const std::string property = StringProperty(bus, kHosted, "State");
                  return property + " " + ReadString(Call(bus, kHosted, "GetStatus"));
              }),
              "active active");
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Stop")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHosted, "State"), "idle");
    EXPECT_TRUE(lab_->PolkitQuestions().empty()) << "root is never a question for polkit";
}

TEST_F(ServiceTest, AnAllowedUserStartsAndStopsAndPolkitIsAskedAboutItsBusName) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitAllows(true));
    const std::string seen = AsNobody([](sd_bus* bus) {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus, &unique);
        std::string out = std::string(unique) + " ";
        out += Outcome(CallInteractive(bus, kHosted, "Start")) + " ";
        out += StringProperty(bus, kHosted, "State") + " ";
        out += Outcome(Call(bus, kHosted, "Stop")) + " ";
        return out + StringProperty(bus, kHosted, "State");
    });
    const std::string unique = seen.substr(0, seen.find(' '));
    EXPECT_EQ(seen.substr(seen.find(' ') + 1), "ok active ok idle");
    const std::vector<PolkitQuestion> questions = lab_->PolkitQuestions();
    ASSERT_EQ(questions.size(), 2u);
    for (const PolkitQuestion& q : questions) {
        EXPECT_EQ(q.subjectKind, "system-bus-name");
        EXPECT_EQ(q.subjectName, unique);
        EXPECT_EQ(q.action, bus::kControlAction);
    }
    // The caller's allow-interactive flag decides whether the desktop's agent may ask for a
    // password; each question has its own cancellation id.
    EXPECT_EQ(questions[0].flags, 1u);
    EXPECT_EQ(questions[1].flags, 0u);
    EXPECT_FALSE(questions[0].cancellationId.empty());
    EXPECT_NE(questions[0].cancellationId, questions[1].cancellationId);
}

// Where polkit would ask for a password, a caller that does not allow interaction is refused
// with the bus's own error for it, and nothing changes.
TEST_F(ServiceTest, ACallerThatAllowsNoInteractionIsNeverAskedForAPassword) {
    Prepare();
    // polkit answers every question with "only after a password".
    ASSERT_TRUE(lab_->PolkitMock("AddMethod", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "sssss", "org.freedesktop.PolicyKit1.Authority",
                                     "CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})",
                                     "ret = (False, True, {})");
    }));
    const std::string outcome = AsNobody(
        [](sd_bus* bus) { return Outcome(Call(bus, kHosted, "SetSettings", Settings("Ask", 2))); });
    EXPECT_EQ(outcome.substr(0, outcome.find('|')),
              "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
        << outcome;
    EXPECT_NE(outcome.find(bus::kControlAction), std::string::npos) << outcome;
    const std::vector<PolkitQuestion> questions = lab_->PolkitQuestions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].flags, 0u);
    EXPECT_EQ(Everything(Root()).find("Name:Ask;"), std::string::npos);
    // The window's question without interaction hears the same.
    EXPECT_EQ(AsNobody([](sd_bus* bus) { return ReadString(Call(bus, kService, "CanControl")); }),
              "challenge");
}

// polkit's questions are capped per user and in total: a user who floods the service with
// questions polkit sits on gets a busy refusal beyond its share, and other users are still
// answered. When a caller leaves, its questions are withdrawn and their places freed.
TEST_F(ServiceTest, QuestionsToPolkitAreCappedPerUserAndInTotalAndWithdrawnWhenTheCallerLeaves) {
    ASSERT_TRUE(lab_->PolkitTakesCancellations());
    ASSERT_TRUE(lab_->PolkitAllowsOnly({bus::kReadKeyAction}));
    ASSERT_TRUE(lab_->PolkitMock("SimulateHangActions", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "as", 1, bus::kControlAction);
    }));
    // Each flooding user: its unique name, then how its calls were answered at once.
    const auto flood = [](int calls, int answeredAtOnce) {
        return [calls, answeredAtOnce](sd_bus* bus) {
            const char* unique = nullptr;
            sd_bus_get_unique_name(bus, &unique);
            ReplyCounter replies(bus);
            const int sent = SendMany(bus, kService, "CanControl", calls);
            std::string out = std::string(unique) + " sent=" + std::to_string(sent);
            for (const auto& [name, count] : replies.WaitFor(answeredAtOnce)) {
                out += " " + name + "=" + std::to_string(count);
            }
            return out;
        };
    };
    constexpr int kPerUser = 8;
    constexpr int kUsers = 8;  // together the total of 64
    NobodyCall first(flood(20, 20 - kPerUser), kNobody, true);
    const std::string firstSeen = first.Text();
    const std::string firstName = firstSeen.substr(0, firstSeen.find(' '));
    EXPECT_EQ(firstSeen.substr(firstSeen.find(' ') + 1), "sent=20 busy=12");

    // Another user is answered while the first one's questions hang.
    const auto readKey = [](sd_bus* bus) {
        const std::string r = Outcome(Call(bus, kHosted, "GetKey"));
        return r.substr(0, r.find('|'));
    };
    const std::vector<uid_t> users = OtherUsers(kUsers);
    ASSERT_EQ(users.size(), static_cast<std::size_t>(kUsers));
    const uid_t reader = users.back();
    EXPECT_EQ(AsNobody(readKey, reader), "ok");

    // Seven more users fill the total; then everyone but root is busy.
    std::vector<std::unique_ptr<NobodyCall>> others;
    for (std::size_t i = 0; i + 1 < users.size(); ++i) {
        others.push_back(std::make_unique<NobodyCall>(flood(kPerUser, 0), users[i], true));
        EXPECT_NE(others.back()->Text().find(" sent=8"), std::string::npos);
    }
    const std::string full = AsNobody(readKey, reader);
    EXPECT_NE(full.find(bus::kErrorFailed), std::string::npos) << full;
    EXPECT_EQ(ReadString(Call(Root(), kService, "CanControl")), "yes");

    // The first user leaves: its questions are withdrawn by their ids, and others fit again.
    first.Leave();
    std::vector<std::string> firstIds;
    for (const PolkitQuestion& q : lab_->PolkitQuestions()) {
        if (q.subjectName == firstName) {
            firstIds.push_back(q.cancellationId);
        }
    }
    ASSERT_EQ(firstIds.size(), static_cast<std::size_t>(kPerUser));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (lab_->PolkitCancellations().size() < firstIds.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::vector<std::string> withdrawn = lab_->PolkitCancellations();
    std::sort(withdrawn.begin(), withdrawn.end());
    std::sort(firstIds.begin(), firstIds.end());
    EXPECT_EQ(withdrawn, firstIds);
    EXPECT_EQ(AsNobody(readKey, reader), "ok");
    for (auto& other : others) {
        other->Leave();
    }
}

// A change whose caller left while polkit was asked is never made, even when polkit's late
// answer is yes.
TEST_F(ServiceTest, NothingIsDoneForACallerThatLeftDuringTheCheck) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitTakesCancellations());
    ASSERT_TRUE(lab_->PolkitAllows(true));
    ASSERT_TRUE(lab_->PolkitMock("SimulateHangActions", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "as", 1, bus::kControlAction);
    }));
    NobodyCall leaving(
        [](sd_bus* bus) {
            return std::to_string(
                SendMany(bus, kHosted, "SetSettings", 1, Settings("Gone", 3), true) +
                SendMany(bus, kHosted, "Start", 1, {}, true));
        },
        kNobody, true);
    EXPECT_EQ(leaving.Text(), "2");
    ASSERT_TRUE(lab_->WaitForHangingQuestion());
    while (lab_->PolkitQuestions().size() < 2) {
        std::this_thread::sleep_for(20ms);
    }
    leaving.Leave();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (lab_->PolkitCancellations().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(lab_->PolkitCancellations().size(), 2u);
    ASSERT_TRUE(lab_->PolkitMock("ReleaseHangingCalls"));  // "yes", too late
    // A round through the worker: anything queued before it has run.
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "FlushNeighbours")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHosted, "State"), "idle");
    const Reply name = CallOn(Root(), bus::kServiceName, bus::kObjectPath,
                              "org.freedesktop.DBus.Properties", "Get", Strings({kHosted, "Name"}));
    ASSERT_TRUE(name.Ok());
    const void* data = nullptr;
    std::size_t size = 0;
    sd_bus_message_enter_container(name.values.get(), 'v', "ay");
    sd_bus_message_read_array(name.values.get(), 'y', &data, &size);
    EXPECT_NE(std::string(static_cast<const char*>(data), size), "Gone");
}

// Every control call by a refused caller fails with NotAuthorized naming the action, and
// nothing anyone can read changes; the key is not in the refusal.
TEST_F(ServiceTest, RefusedCallersChangeNothing) {
    Prepare();
    ASSERT_EQ(Outcome(Call(Root(), kSharing, "Enable", Strings({kWifi, "private"}))), "ok");
    const std::string before = Everything(Root());
    ASSERT_NE(before.find("Wi-Fi=private"), std::string::npos) << before;

    struct Attempt {
        const char* interface;
        const char* member;
        Append append;
        const char* action = bus::kControlAction;
    };
    const std::vector<Attempt> attempts = {
        {kHosted, "SetSettings", Settings("intruder", 3)},
        {kHosted, "SetModeAllowed", Bool(false)},
        {kHosted, "SetKey", Passphrase("intruder-key")},
        {kHosted, "GetKey", {}, bus::kReadKeyAction},
        {kHosted, "Start", {}},
        {kHosted, "ForceStart", {}},
        {kHosted, "FlushNeighbours", {}},
        {kHosted, "Block", Strings({"02:00:00:00:00:b1"})},
        {kSharing, "Enable", Strings({kEthernet, "public"})},
        {kSharing, "Disable", Strings({kWifi})},
        {kSharing, "DisableAll", {}},
        {kOptions, "SetOptions", Options(5, "wpa2-wpa3", "5")},
        {kOptions, "SetMaxChannelWidth", Strings({"40"})},
    };
    enum class Refusal { kPolkitSaysNo, kPolkitAbsent };
    for (const Refusal refusal : {Refusal::kPolkitSaysNo, Refusal::kPolkitAbsent}) {
        if (refusal == Refusal::kPolkitAbsent) {
            lab_->StopPolkit();
        }
        for (const Attempt& a : attempts) {
            const std::string outcome = AsNobody(
                [&a](sd_bus* bus) { return Outcome(Call(bus, a.interface, a.member, a.append)); });
            const std::string expected = std::string(bus::kErrorNotAuthorized) + "|";
            EXPECT_EQ(outcome.rfind(expected, 0), 0u) << a.member << ": " << outcome;
            EXPECT_NE(outcome.find(std::string(" ") + a.action + ","), std::string::npos)
                << outcome;
            EXPECT_EQ(outcome.find(kKey), std::string::npos) << outcome;
        }
        EXPECT_EQ(Everything(Root()), before);
        EXPECT_EQ(KeyOf(Call(Root(), kHosted, "GetKey")), kKey);
    }
    // A caller the bus calls root needs nobody's word while polkit is gone.
    EXPECT_EQ(Outcome(Call(Root(), kSharing, "DisableAll")), "ok");
}

// The key has an action of its own: the right to control does not give it, nor the reverse.
TEST_F(ServiceTest, ControlAndReadingTheKeyAreSeparateActions) {
    Prepare();
    const auto attempt = [](const std::string& name) {
        return [name](sd_bus* bus) {
            const std::string key = Outcome(Call(bus, kHosted, "GetKey"));
            const std::string change =
                Outcome(Call(bus, kHosted, "SetSettings", Settings(name, 4)));
            return key.substr(0, key.find('|')) + " " + change.substr(0, change.find('|'));
        };
    };
    ASSERT_TRUE(lab_->PolkitAllowsOnly({bus::kControlAction}));
    EXPECT_EQ(AsNobody(attempt("Mine")), std::string(bus::kErrorNotAuthorized) + " ok");
    ASSERT_TRUE(lab_->PolkitAllowsOnly({bus::kReadKeyAction}));
    EXPECT_EQ(AsNobody(attempt("Theirs")), std::string("ok ") + bus::kErrorNotAuthorized);

    std::vector<std::string> asked;
    for (const PolkitQuestion& q : lab_->PolkitQuestions()) {
        asked.push_back(q.action);
    }
    const std::vector<std::string> expected = {bus::kReadKeyAction, bus::kControlAction,
                                               bus::kReadKeyAction, bus::kControlAction};
    EXPECT_EQ(asked, expected);
}

TEST_F(ServiceTest, ForceStopByARefusedCallerLeavesTheNetworkUp) {
    Prepare();
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "ForceStart")), "ok");
    const std::string outcome =
        AsNobody([](sd_bus* bus) { return Outcome(Call(bus, kHosted, "ForceStop")); });
    EXPECT_EQ(outcome.rfind(bus::kErrorNotAuthorized, 0), 0u) << outcome;
    EXPECT_EQ(StringProperty(Root(), kHosted, "State"), "active");
}

// A change that would change nothing is answered at once, with no password asked for.
TEST_F(ServiceTest, NoOpChangesAreAnsweredWithoutAskingPolkit) {
    Prepare();
    const Reply name = CallOn(Root(), bus::kServiceName, bus::kObjectPath,
                              "org.freedesktop.DBus.Properties", "Get", Strings({kHosted, "Name"}));
    ASSERT_TRUE(name.Ok());
    const void* data = nullptr;
    std::size_t size = 0;
    sd_bus_message_enter_container(name.values.get(), 'v', "ay");
    sd_bus_message_read_array(name.values.get(), 'y', &data, &size);
    const std::string current(static_cast<const char*>(data), size);
    std::uint32_t maxPeers = 0;
    sd_bus_get_property_trivial(Root(), bus::kServiceName, bus::kObjectPath, kHosted, "MaxPeers",
                                nullptr, 'u', &maxPeers);

    const std::string outcomes = AsNobody([&](sd_bus* bus) {
        std::string out;
        out += Outcome(Call(bus, kHosted, "SetModeAllowed", Bool(true))) + " ";
        out += Outcome(Call(bus, kHosted, "InitSettings")) + " ";
        out += Outcome(Call(bus, kHosted, "SetSettings", Settings(current, maxPeers))) + " ";
        out += Outcome(Call(bus, kHosted, "ForceStop")) + " ";
        out += Outcome(Call(bus, kSharing, "Disable", Strings({kEthernet}))) + " ";
        out += Outcome(Call(bus, kSharing, "DisableAll"));
        return out;
    });
    EXPECT_EQ(outcomes, "ok ok ok ok ok ok");
    EXPECT_TRUE(lab_->PolkitQuestions().empty());

    // A real change is a question.
    const std::string change = AsNobody(
        [](sd_bus* bus) { return Outcome(Call(bus, kHosted, "SetModeAllowed", Bool(false))); });
    EXPECT_EQ(change.rfind(bus::kErrorNotAuthorized, 0), 0u) << change;
    EXPECT_EQ(lab_->PolkitQuestions().size(), 1u);
}

// Bad input is refused before anyone is asked, with the error of its kind.
TEST_F(ServiceTest, BadInputGetsItsOwnError) {
    Prepare();
    struct Case {
        const char* interface;
        const char* member;
        Append append;
        const char* error;
    };
    const std::vector<Case> cases = {
        {kHosted, "SetSettings", Settings("", 5), bus::kErrorInvalidParameter},
        {kHosted, "SetSettings", Settings(std::string(33, 'n'), 5), bus::kErrorInvalidParameter},
        {kHosted, "SetKey", Passphrase(std::string(70, 'k')), bus::kErrorInvalidParameter},
        {kHosted, "Stop", {}, bus::kErrorInvalidState},  // this caller never started it
        {kSharing, "Enable", Strings({kEthernet, "sideways"}), bus::kErrorInvalidParameter},
        {kSharing, "Enable", Strings({"{00000000-0000-0000-0000-000000000009}", "public"}),
         bus::kErrorUnknownConnection},
        {kSharing, "GetRole", Strings({"not-a-guid"}), bus::kErrorUnknownConnection},
        {kOptions, "SetOptions", Options(121, "wpa2", "2.4"), bus::kErrorInvalidParameter},
        {kOptions, "SetOptions", Options(10, "wpa3", "2.4"), bus::kErrorInvalidParameter},
        {kOptions, "SetOptions", Options(10, "wpa2", "6"), bus::kErrorInvalidParameter},
        {kOptions, "SetMaxChannelWidth", Strings({"160"}), bus::kErrorInvalidParameter},
        {kOptions, "SetMaxChannelWidth", Strings({"80\n"}), bus::kErrorInvalidParameter},
        {kHosted, "Block", Strings({"02:00:00:00:00"}), bus::kErrorInvalidParameter},
        {kHosted, "Block", Strings({"ff:ff:ff:ff:ff:ff"}), bus::kErrorInvalidParameter},
        {kHosted, "Block", Strings({"02:00:00:00:00:b1\n"}), bus::kErrorInvalidParameter},
        {kHosted, "Unblock", Strings({"00:00:00:00:00:00"}), bus::kErrorInvalidParameter},
        {kHosted, "Unblock", Strings({"02:00:00:00:00:b1"}), bus::kErrorUnknownConnection},
    };
    for (const Case& c : cases) {
        const std::string outcome = AsNobody(
            [&c](sd_bus* bus) { return Outcome(Call(bus, c.interface, c.member, c.append)); });
        EXPECT_EQ(outcome.substr(0, outcome.find('|')), c.error) << c.member << ": " << outcome;
    }
    EXPECT_TRUE(lab_->PolkitQuestions().empty());
    // Refused by the back end after polkit said yes: the key's rules are the back end's.
    const std::string shortKey = Outcome(Call(Root(), kHosted, "SetKey", Passphrase("short")));
    EXPECT_EQ(shortKey.substr(0, shortKey.find('|')), bus::kErrorInvalidParameter) << shortKey;
}

// A start refused while the network is unavailable says why, under the error name callers
// know.
TEST_F(ServiceTest, AStartWhileUnavailableSaysWhy) {
    ASSERT_TRUE(Call(Root(), kHosted, "InitSettings").Ok());
    ASSERT_EQ(StringProperty(Root(), kHosted, "State"), "unavailable");
    for (const char* member : {"Start", "ForceStart"}) {
        const Reply r = Call(Root(), kHosted, member);
        EXPECT_EQ(r.error, bus::kErrorInvalidState) << member;
        EXPECT_NE(r.message.find("failed: the hosted network is not allowed (allow it first)."),
                  std::string::npos)
            << member << ": " << r.message;
    }
}

// The idle stop, security and band: open to read, changed with the right, announced.
TEST_F(ServiceTest, HotspotOptionsAreReadByAnyoneAndChangedWithTheRight) {
    auto options = [](sd_bus* bus) {
        const Reply minutes =
            CallOn(bus, bus::kServiceName, bus::kObjectPath, "org.freedesktop.DBus.Properties",
                   "Get", Strings({kOptions, "IdleStopMinutes"}));
        std::uint32_t value = 999;
        if (minutes.Ok()) {
            sd_bus_message_read(minutes.values.get(), "v", "u", &value);
        }
        return std::to_string(value) + " " + StringProperty(bus, kOptions, "Security") + " " +
               StringProperty(bus, kOptions, "Band");
    };
    EXPECT_EQ(AsNobody(options), "0 wpa2 2.4");  // the configuration's, the stop off

    SignalRecorder signals;
    EXPECT_EQ(Outcome(Call(Root(), kOptions, "SetOptions", Options(15, "wpa2-wpa3", "5"))), "ok");
    EXPECT_EQ(AsNobody(options), "15 wpa2-wpa3 5");
    EXPECT_TRUE(signals.WaitFor(std::string(kOptions) +
                                ".PropertiesChanged IdleStopMinutes Security Band"));

    ASSERT_TRUE(lab_->PolkitAllows(false));
    const std::string refused = AsNobody([](sd_bus* bus) {
        return Outcome(Call(bus, kOptions, "SetOptions", Options(0, "wpa2", "2.4")));
    });
    EXPECT_EQ(refused.rfind(bus::kErrorNotAuthorized, 0), 0u) << refused;
    EXPECT_EQ(AsNobody(options), "15 wpa2-wpa3 5");

    // The same values again: answered at once, polkit not asked.
    const std::size_t asked = lab_->PolkitQuestions().size();
    EXPECT_EQ(AsNobody([](sd_bus* bus) {
                  return Outcome(Call(bus, kOptions, "SetOptions", Options(15, "wpa2-wpa3", "5")));
              }),
              "ok");
    EXPECT_EQ(lab_->PolkitQuestions().size(), asked);

    // The widest channel: changed on its own, kept by SetOptions, announced.
    EXPECT_EQ(
        AsNobody([](sd_bus* bus) { return StringProperty(bus, kOptions, "MaxChannelWidth"); }),
        "widest");
    ASSERT_TRUE(lab_->PolkitAllows(true));
    EXPECT_EQ(Outcome(Call(Root(), kOptions, "SetMaxChannelWidth", Strings({"40"}))), "ok");
    EXPECT_TRUE(signals.WaitFor(std::string(kOptions) + ".PropertiesChanged MaxChannelWidth"));
    EXPECT_EQ(Outcome(Call(Root(), kOptions, "SetOptions", Options(0, "wpa2", "2.4"))), "ok");
    EXPECT_EQ(StringProperty(Root(), kOptions, "MaxChannelWidth"), "40");
    EXPECT_EQ(AsNobody(options), "0 wpa2 2.4");
}

// The blocked list is a property everyone reads; blocking what is blocked asks nobody.
TEST_F(ServiceTest, BlockedDevicesAreAPropertyThatChangesOnlyThroughControl) {
    Prepare();
    const auto blocked = [](sd_bus* bus) {
        char** list = nullptr;
        sdbus::BusError error;
        std::string out;
        if (sd_bus_get_property_strv(bus, bus::kServiceName, bus::kObjectPath, kHosted,
                                     "BlockedDevices", error.Get(), &list) < 0) {
            return std::string("<error>");
        }
        for (char** item = list; item != nullptr && *item != nullptr; ++item) {
            out += std::string(*item) + " ";
            free(*item);
        }
        free(list);
        return out;
    };
    EXPECT_EQ(blocked(Root()), "");
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Block", Strings({"02-00-00-00-00-B1"}))), "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Block", Strings({"02:00:00:00:00:c2"}))), "ok");
    EXPECT_EQ(AsNobody(blocked), "02:00:00:00:00:b1 02:00:00:00:00:c2 ");
    const std::string again = AsNobody([](sd_bus* bus) {
        return Outcome(Call(bus, kHosted, "Block", Strings({"02:00:00:00:00:b1"})));
    });
    EXPECT_EQ(again, "ok");
    EXPECT_TRUE(lab_->PolkitQuestions().empty());
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Unblock", Strings({"02:00:00:00:00:b1"}))), "ok");
    EXPECT_EQ(blocked(Root()), "02:00:00:00:00:c2 ");
}

// While polkit hangs over one caller's question, the service answers everyone else.
TEST_F(ServiceTest, AHangingPolkitCheckHoldsOnlyItsOwnCaller) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitMock("SimulateHangActions", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "as", 1, bus::kControlAction);
    }));
    NobodyCall waiting([](sd_bus* bus) { return Outcome(Call(bus, kHosted, "Start")); });
    // Until polkit holds the question.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const Reply r =
            CallOn(Root(), "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                   "org.freedesktop.DBus.Mock", "HaveHangingCalls");
        int hanging = 0;
        if (r.Ok() && sd_bus_message_read(r.values.get(), "b", &hanging) >= 0 && hanging) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "polkit was never asked";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(AsNobody([](sd_bus* bus) { return ReadString(Call(bus, kHosted, "GetStatus")); }),
              "idle");
    EXPECT_EQ(Outcome(Call(Root(), kHosted, "ForceStart")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHosted, "State"), "active");
    EXPECT_EQ(ReadString(Call(Root(), kService, "CanControl")), "yes");

    ASSERT_TRUE(lab_->PolkitMock("ReleaseHangingCalls"));
    const std::string late = waiting.Finish();
    EXPECT_EQ(late.rfind(bus::kErrorNotAuthorized, 0), 0u) << late;
}

// The daemon's peak resident memory in KiB (VmHWM).
long PeakKiB(pid_t pid) {
    std::string status;
    lnx::ReadWholeFile("/proc/" + std::to_string(pid) + "/status", &status);
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// A flood of unprivileged reads, each of which needs the worker, from one user over several
// connections: every call is answered, those beyond the user's share as busy, ids that cannot
// be connections at once (and not held, however long), and root's Stop meanwhile as usual.
TEST_F(ServiceTest, AFloodOfUnprivilegedReadsIsBoundedAndRootIsStillAnswered) {
    Prepare();
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Start")), "ok");
    const long peakBefore = PeakKiB(lab_->Daemon().Pid());
    ASSERT_GT(peakBefore, 0);

    constexpr int kConnections = 5;
    constexpr int kEach =
        50;  // per connection: 20 listings, 10 roles, 10 firewall looks, 10 long ids
    const std::string longId(512 * 1024, '{');
    NobodyCall flood([&longId](sd_bus* first) {
        std::vector<sdbus::BusPtr> buses;
        std::vector<std::unique_ptr<ReplyCounter>> counters;
        int sent = 0;
        for (int c = 0; c < kConnections; ++c) {
            sd_bus* bus = first;
            if (c > 0 && sd_bus_open_system(&bus) >= 0) {
                buses.emplace_back(bus);
            }
            counters.push_back(std::make_unique<ReplyCounter>(bus));
            sent += SendMany(bus, kSharing, "GetConnections", 20);
            sent += SendMany(bus, kSharing, "GetRole", 10, Strings({kEthernet}));
            sent += SendMany(bus, kSharing, "GetFirewallBlockers", 10);
            sent += SendMany(bus, kSharing, "GetRole", 10, Strings({longId}));
        }
        std::map<std::string, int> total;
        for (auto& counter : counters) {
            for (const auto& [name, count] : counter->WaitFor(kEach)) {
                total[name] += count;
            }
        }
        std::string out = "sent=" + std::to_string(sent);
        for (const auto& [name, count] : total) {
            out += " " + name + "=" + std::to_string(count);
        }
        return out;
    });
    // Root's stop goes in among them and is answered.
    EXPECT_EQ(Outcome(Call(Root(), kHosted, "Stop")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHosted, "State"), "idle");

    const std::string seen = flood.Finish();
    std::map<std::string, int> counts;
    std::istringstream words(seen);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        counts[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
    }
    EXPECT_EQ(counts["sent"], kConnections * kEach) << seen;
    EXPECT_EQ(counts["ok"] + counts["busy"] + counts[bus::kErrorUnknownConnection],
              kConnections * kEach)
        << "every call answered, and only so: " << seen;
    EXPECT_EQ(counts[bus::kErrorUnknownConnection], kConnections * 10) << seen;
    EXPECT_GT(counts["busy"], 0) << "one user's share is capped: " << seen;
    EXPECT_GE(counts["ok"], static_cast<int>(HeldCalls::kMaxPerCaller)) << seen;
// The sanitizers' allocators keep freed memory (quarantine, shadow): measured without them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // 25 MiB of ids went in; none of it was kept.
    EXPECT_LT(PeakKiB(lab_->Daemon().Pid()) - peakBefore, 8 * 1024) << seen;
#endif
    // And the service answers this user again once its calls are done.
    EXPECT_EQ(AsNobody([](sd_bus* bus) { return Outcome(Call(bus, kSharing, "GetConnections")); }),
              "ok");
}

TEST_F(ServiceTest, CanControlSaysWhatPolkitWouldWithoutAPasswordDialog) {
    EXPECT_EQ(ReadString(Call(Root(), kService, "CanControl")), "yes");
    auto nobodyAsks = [] {
        return AsNobody([](sd_bus* bus) { return ReadString(Call(bus, kService, "CanControl")); });
    };
    EXPECT_EQ(nobodyAsks(), "no");
    ASSERT_TRUE(lab_->PolkitAllows(true));
    EXPECT_EQ(nobodyAsks(), "yes");
    const std::vector<PolkitQuestion> questions = lab_->PolkitQuestions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].flags, 0u) << "no interaction for a question that only looks";
    lab_->StopPolkit();
    EXPECT_EQ(nobodyAsks(), "no");
}

// A client's starts are undone when it leaves the bus; a start for the service stays.
TEST_F(ServiceTest, AClientThatLeavesTakesItsStartWithIt) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitAllows(true));
    EXPECT_EQ(AsNobody([](sd_bus* bus) {
                  const std::string started = Outcome(Call(bus, kHosted, "Start"));
                  return started + " " + StringProperty(bus, kHosted, "State");
              }),
              "ok active");
    EXPECT_TRUE(WaitForState(Root(), "idle"));

    ASSERT_EQ(Outcome(Call(Root(), kHosted, "ForceStart")), "ok");
    EXPECT_EQ(AsNobody([](sd_bus* bus) { return Outcome(Call(bus, kHosted, "Start")); }), "ok");
    // Another look after the client has gone: the service's own start keeps it up.
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "FlushNeighbours")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHosted, "State"), "active");
}

// Changes are signalled: the properties that changed, the state change with its reason, the
// simulated clients joining and what is learned about them, and a change of sharing.
TEST_F(ServiceTest, ChangesReachListenersAsSignals) {
    SignalRecorder signals;
    ASSERT_TRUE(signals.Ready());
    ASSERT_TRUE(Call(Root(), kHosted, "SetModeAllowed", Bool(true)).Ok());
    EXPECT_TRUE(
        signals.WaitFor("org.quillmoor.HostedNetwork1.PropertiesChanged State ModeAllowed"));
    EXPECT_TRUE(signals.WaitFor("org.quillmoor.HostedNetwork1.StateChanged unavailable idle 17"));
    ASSERT_TRUE(Call(Root(), kHosted, "InitSettings").Ok());
    EXPECT_TRUE(signals.WaitFor("org.quillmoor.HostedNetwork1.PropertiesChanged Name MaxPeers"));

    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Start")), "ok");
    EXPECT_TRUE(signals.WaitFor("org.quillmoor.HostedNetwork1.StateChanged idle active 0"));
    EXPECT_TRUE(signals.WaitFor("org.quillmoor.HostedNetwork1.PeerJoined"));
    EXPECT_TRUE(signals.WaitFor("org.quillmoor.HostedNetwork1.PeerUpdated ip=192.168.137."));

    ASSERT_EQ(Outcome(Call(Root(), kSharing, "Enable", Strings({kEthernet, "public"}))), "ok");
    EXPECT_TRUE(signals.WaitFor("org.quillmoor.Sharing1.ConnectionsChanged"));
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "Stop")), "ok");
    EXPECT_TRUE(signals.WaitFor("org.quillmoor.HostedNetwork1.StateChanged active idle 17"));
    // The state a signal announces is already the State property's when it comes: the
    // property's change is sent before the StateChanged signal.
    const std::vector<std::string>& seen = signals.Seen();
    auto index = [&seen](const std::string& prefix) {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].rfind(prefix, 0) == 0) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    const long idle = index("org.quillmoor.HostedNetwork1.StateChanged unavailable idle");
    const long active = index("org.quillmoor.HostedNetwork1.StateChanged idle active");
    ASSERT_TRUE(idle >= 0 && active > idle);
    bool propertyFirst = false;
    for (long i = idle + 1; i < active; ++i) {
        propertyFirst =
            propertyFirst || seen[static_cast<std::size_t>(i)].rfind(
                                 "org.quillmoor.HostedNetwork1.PropertiesChanged State", 0) == 0;
    }
    EXPECT_TRUE(propertyFirst);
}

TEST_F(ServiceTest, OnlyRootOwnsTheNameAndASecondDaemonIsRefused) {
    const std::string owned = AsNobody([](sd_bus* bus) {
        return std::to_string(sd_bus_request_name(bus, "org.quillmoor.Quillmoor1", 0));
    });
    EXPECT_EQ(owned, std::to_string(-EACCES));

    lnx::ChildProcess second;
    const std::string log = lab_->Folder() + "/second.log";
    ASSERT_EQ(second.Start({QM_DAEMON_PATH, "--simulate"}, log, lnx::ChildEnvironment::kInherited),
              0);
    int status = 0;
    ASSERT_TRUE(second.WaitFor(60s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string text;
    lnx::ReadWholeFile(log, &text);
    EXPECT_NE(text.find("another quillmoord is running"), std::string::npos) << text;
}

TEST_F(ServiceTest, TermHupAndIntTogetherEndItInOrder) {
    Prepare();
    ASSERT_EQ(Outcome(Call(Root(), kHosted, "ForceStart")), "ok");
    const int status = lab_->EndDaemon({SIGTERM, SIGHUP, SIGINT, SIGHUP});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << lab_->DaemonLog();
    EXPECT_TRUE(lab_->RootBus().WaitForName(bus::kServiceName, false));
    EXPECT_NE(lab_->DaemonLog().find("ending on"), std::string::npos) << lab_->DaemonLog();
}

}  // namespace
}  // namespace qm::service::testing
