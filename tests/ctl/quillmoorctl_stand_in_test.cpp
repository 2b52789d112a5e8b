// quillmoorctl against the service's stand-in on a private system bus: what each command asks
// of the service and in which order, what it prints of the answers, the service's own
// sentences for a refusal or a failure, and a service that is not there.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl/ctl_commands.h"
#include "joincode/join_text.h"
#include "service/api/bus_names.h"
#include "tests/ctl/run_program.h"
#include "tests/remote/private_bus.h"

namespace qm::ctl {
namespace {

using nlohmann::json;
using testing::ProgramResult;

constexpr const char* kTest = "org.quillmoor.Test";

class QuillmoorctlStandInTest : public ::testing::Test {
protected:
    // Brings up just the bus. The service is started by the tests that need it, which lets one
    // test run with nobody answering on the bus.
    void SetUp() override { ASSERT_TRUE(bus_.Ready()) << "no private dbus-daemon"; }

    void StartService() {
        service_ = testing::MockService::StandIn(bus_.Folder(), QM_STAND_IN_TEMPLATE);
        ASSERT_TRUE(service_->Ready()) << "the service's stand-in did not come up";
    }
    // Runs the real program with its path as the first argument. input goes to its standard input,
    // where start reads the key.
    ProgramResult Ctl(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), QM_CTL_PATH);
        return testing::RunProgram(args, input);
    }
    json Json(std::vector<std::string> args) {
        // Put before the command, a place where the parser takes --json as well as after it.
        args.insert(args.begin(), "--json");
        const ProgramResult r = Ctl(args);
        // Not a fatal check, because GoogleTest's ASSERT macros need a function that returns void.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        try {
            return json::parse(r.out);
        } catch (const json::exception& e) {
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out;
        }
        return json();
    }
    // The control calls the stand-in took, in order.
    std::vector<std::string> ControlCalls() {
        sd_bus_message* reply = nullptr;
        std::vector<std::string> calls;
        char** strv = nullptr;
        // The answer is read only if the call succeeded. On a failure strv stays null and the list
        // comes back empty.
        if (sd_bus_call_method(service_->Bus().Get(), bus::kServiceName, bus::kObjectPath, kTest,
                               "ControlCalls", nullptr, &reply, "") >= 0 &&
            sd_bus_message_read_strv(reply, &strv) >= 0) {
            // sd_bus_message_read_strv hands the array and its strings over to the caller, so each
            // string is freed after it is copied and the array itself last.
            for (char** s = strv; s != nullptr && *s != nullptr; ++s) {
                calls.emplace_back(*s);
                free(*s);
            }
            free(strv);
        }
        // Reached after success and failure alike; sd-bus accepts a null message here.
        sd_bus_message_unref(reply);
        return calls;
    }
    std::string StoredKey() {
        sd_bus_message* reply = nullptr;
        const char* key = "";
        // sd-bus writes a boolean of type "b" into an int, so a bool variable would be too small.
        int persistent = 0;
        std::string out = "<no answer>";
        if (sd_bus_call_method(service_->Bus().Get(), bus::kServiceName, bus::kObjectPath,
                               bus::kHotspotInterface, "GetKey", nullptr, &reply, "") >= 0 &&
            sd_bus_message_read(reply, "sb", &key, &persistent) >= 0) {
            // The text belongs to the reply message, so it is copied before the message is
            // released.
            out = key;
        }
        sd_bus_message_unref(reply);
        return out;
    }
    std::string RoleOf(const std::string& name) {
        for (const json& c : Json({"connections"})) {
            if (c.at("name") == name) {
                return c.at("role");
            }
        }
        return "<none>";
    }

    testing::PrivateSystemBus bus_;
    std::unique_ptr<testing::MockService> service_;
};

// start: Configure with what was given (and the hotspot allowed when it is not), SetKey when a
// key was given, Start to stay, then the sharing; nothing that was not asked for.
TEST_F(QuillmoorctlStandInTest, StartAsksForWhatWasGivenInOrder) {
    StartService();
    // The empty input line means no new key, so the stored one stays and no SetKey follows.
    ProgramResult r = Ctl({"start"}, "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "The hotspot \"Quillmoor Test\" is active on wlan0, "
              "not sharing an Internet connection.\n");
    EXPECT_EQ(ControlCalls(), std::vector<std::string>{"Start(true)"});

    r = Ctl({"start", "--name", "Cafe", "--max-clients", "6", "--share-from", "Ethernet"},
            "secretkey1\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The hotspot \"Cafe\" is active on wlan0, sharing Ethernet.\n");
    // The record is not cleared between calls, so the first Start(true) is still at its head. The
    // name Ethernet has become the id eth0, and sharing takes two calls, the outer connection as
    // public and then the hotspot's as private, both after the hotspot has started.
    EXPECT_EQ(ControlCalls(),
              (std::vector<std::string>{"Start(true)", "Configure", "SetKey", "Start(true)",
                                        "Enable eth0 public", "Enable wlan0 private"}));
    EXPECT_EQ(StoredKey(), "secretkey1");
    const json status = Json({"status"});
    EXPECT_EQ(status.at("name"), "Cafe");
    EXPECT_EQ(status.at("max_clients"), 6);
    EXPECT_EQ(status.at("state"), "active");
    EXPECT_EQ(status.at("shared_from"), "Ethernet");
    EXPECT_EQ(status.at("standard"), "802.11n");
    EXPECT_EQ(status.at("channel_width"), 40);
    EXPECT_EQ(RoleOf("wlan0"), "private");

    // Stop: the sharing first, then the hotspot; the stand-in shared eth0 last.
    r = Ctl({"stop"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json({"status"}).at("state"), "idle");
    EXPECT_EQ(RoleOf("Ethernet"), "none");
    // No option is given, yet the answer names Cafe and Ethernet: the settings and the choice of
    // shared connection outlast a stop.
    r = Ctl({"start"}, "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The hotspot \"Cafe\" is active on wlan0, sharing Ethernet.\n");
}

TEST_F(QuillmoorctlStandInTest, AStartAllowsAHotspotThatIsNotAllowed) {
    StartService();
    ASSERT_TRUE(service_->CallHook(kTest, "SetAvailable", "b", 0));
    EXPECT_EQ(Json({"status"}).at("mode_allowed"), false);
    const ProgramResult r = Ctl({"start"}, "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // No setting was given either, so Configure is here just to allow the hotspot; when it is
    // already allowed, a plain start sends Start(true) alone.
    EXPECT_EQ(ControlCalls(), (std::vector<std::string>{"Configure", "Start(true)"}));
    const json status = Json({"status"});
    EXPECT_EQ(status.at("mode_allowed"), true);
    EXPECT_EQ(status.at("state"), "active");
}

// What the service refuses is printed in its own words, with exit code 1, and what a start had
// begun is undone.
TEST_F(QuillmoorctlStandInTest, FailuresSayTheServicesSentence) {
    struct Case {
        const char* kind;  // the error the next start fails with
        const char* sentence;
    } cases[] = {
        {"RadioBlocked", "Wi-Fi is switched off (rfkill soft block on phy0)."},
        {"NoRadio", "No Wi-Fi adapter here can run an access point."},
        {"RegulatoryRefused", "The regulatory domain DE does not allow an access point on 5 GHz."},
        {"Failed", "hostapd failed on wlan0: could not configure the driver."},
    };
    StartService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The hook affects one start, so it is set again on each turn of the loop.
        ASSERT_TRUE(service_->CallHook(kTest, "FailNextStart", "ss", c.kind, c.sentence));
        const ProgramResult r = Ctl({"start", "--share-from", "Ethernet"}, "\n");
        EXPECT_EQ(r.exitCode, 1);
        // The whole error output is compared: the command's prefix, the service's sentence
        // unchanged, and one line end.
        EXPECT_EQ(r.err,
                  std::string("quillmoorctl: cannot start the hotspot: ") + c.sentence + "\n");
        // The start asked for sharing as well, so this shows that a failed start leaves no
        // connection shared.
        EXPECT_EQ(RoleOf("Ethernet"), "none");
    }
    const ProgramResult unblock = Ctl({"unblock", "02:00:00:00:00:99"});
    EXPECT_EQ(unblock.exitCode, 1);
    // The address appears twice because the first comes from the command's prefix and the second
    // from the service's own sentence.
    EXPECT_EQ(
        unblock.err,
        "quillmoorctl: cannot unblock 02:00:00:00:00:99: 02:00:00:00:00:99 is not blocked.\n");
}

TEST_F(QuillmoorctlStandInTest, ARefusedCallerGetsTheReasonAndChangesNothing) {
    StartService();
    ASSERT_TRUE(service_->CallHook(kTest, "SetRefuse", "b", 1));
    // The first row spells out its type so that the compiler can deduce the element type of the
    // list; the other rows are converted to it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"start", "--name", "Other"},
          {"stop"},
          {"width", "20"},
          {"block", "02:00:00:00:00:07"},
          {"qr"}}) {
        const ProgramResult r = Ctl(args, "\n");
        EXPECT_EQ(r.exitCode, 1) << args[0];
        // qr changes nothing but reads the key, and that needs a polkit action of its own; the
        // other four commands need the control action.
        const std::string action =
            args[0] == "qr" ? "org.quillmoor.read-key" : "org.quillmoor.control";
        EXPECT_NE(r.err.find("refused: Not allowed: this needs the polkit action " + action + "."),
                  std::string::npos)
            << r.err;
    }
    const json status = Json({"status"});  // reading is open to all
    // The refused start asked for the name Other, so the old name shows that nothing was applied;
    // the state, block list and width below answer for the other commands.
    EXPECT_EQ(status.at("name"), "Quillmoor Test");
    EXPECT_EQ(status.at("state"), "idle");
    EXPECT_EQ(Json({"blocked"}), json::array());
    EXPECT_EQ(Ctl({"width"}).out, "widest\n");
}

TEST_F(QuillmoorctlStandInTest, ReadCommandsShowWhatTheServiceHolds) {
    StartService();
    ASSERT_EQ(Ctl({"start"}, "\n").exitCode, 0);
    ASSERT_TRUE(
        service_->CallHook(kTest, "Join", "sss", "02:11:22:33:44:06", "192.168.137.20", "phone"));
    const json clients = Json({"clients"});
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].at("mac"), "02:11:22:33:44:06");
    EXPECT_EQ(clients[0].at("ip"), "192.168.137.20");
    EXPECT_EQ(clients[0].at("name"), "phone");
    EXPECT_EQ(clients[0].at("joined"), "2023-11-14T22:13:20Z");
    EXPECT_EQ(Json({"status"}).at("clients"), 1);

    const json connections = Json({"connections"});
    ASSERT_EQ(connections.size(), 3u);  // eth0, wlan1 and, while active, the hotspot's wlan0
    EXPECT_EQ(connections[0].at("id"), "eth0");
    EXPECT_EQ(connections[0].at("status"), "connected");
    EXPECT_EQ(connections[0].at("media"), "lan");
    EXPECT_NE(Ctl({"connections"}).out.find("wlan1  Wi-Fi     connected  none\n"),
              std::string::npos)
        << Ctl({"connections"}).out;

    // Typed with dashes, but listed below with colons, since the address travels as a value and is
    // printed in one form. Blocking also takes the device out of the client list.
    ASSERT_EQ(Ctl({"block", "02-11-22-33-44-06"}).exitCode, 0);
    EXPECT_EQ(Json({"clients"}), json::array());
    EXPECT_EQ(Ctl({"blocked"}).out, "02:11:22:33:44:06\n");
    ASSERT_EQ(Ctl({"width", "40"}).exitCode, 0);
    // width without a value reads the setting back, which shows that the service kept it.
    EXPECT_EQ(Ctl({"width"}).out, "40 MHz\n");
}

// The join code carries the key as the service gives it: a passphrase, or the 64 hex digits of
// a pre-shared key.
TEST_F(QuillmoorctlStandInTest, QrCarriesTheStoredKey) {
    StartService();
    // 64 characters cannot be a WPA passphrase, which has at most 63, so the key must be passed on
    // as the pre-shared key itself.
    const std::string psk(64, 'a');
    ASSERT_TRUE(service_->CallHook(bus::kHotspotInterface, "SetKey", "sb", psk.c_str(), 1));
    const std::string png = bus_.Folder() + "/join.png";
    const ProgramResult written = Ctl({"qr", "--png", png});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // A separate program decodes the image, so the test covers the drawn code and not just the
    // text that went into it.
    const ProgramResult read =
        testing::RunProgram({"/usr/bin/zbarimg", "--raw", "-q", "--nodbus", png});
    ASSERT_EQ(read.exitCode, 0) << "zbarimg (zbar-tools) found no code: " << read.err;
    joincode::JoinFields fields;
    // Cuts the line end that zbarimg adds. If there is no output, npos + 1 wraps to 0 and the
    // parser gets an empty text.
    ASSERT_TRUE(
        joincode::ParseJoinText(read.out.substr(0, read.out.find_last_not_of('\n') + 1), &fields))
        << read.out;
    EXPECT_EQ(fields.name, "Quillmoor Test");
    EXPECT_EQ(fields.key, psk);
}

TEST_F(QuillmoorctlStandInTest, WithoutTheServiceItSaysSo) {
    // StartService is not called, so the bus is up but nobody owns the service's name. Commands
    // that read and commands that control must report this in the same way.
    for (const char* command : {"status", "clients", "connections", "stop", "qr", "blocked"}) {
        const ProgramResult r = Ctl({command});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_NE(r.err.find("the Quillmoor service is not running (start it with \"systemctl "
                             "start quillmoord\""),
                  std::string::npos)
            << command << ": " << r.err;
    }
}

}  // namespace
}  // namespace qm::ctl
