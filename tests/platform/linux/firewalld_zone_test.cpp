// The firewalld zone of the hotspot interface, against a python3-dbusmock stand-in for
// firewalld on a private system bus: the zone change made through firewalld's API, undone on
// restore (also by a later run, from the record), and left alone where someone moved the
// interface meanwhile or firewalld does not run.
#include "platform/linux/sharing/firewalld_zone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/files.h"
#include "platform/linux/sharing/sharing_engine.h"
#include "private_bus.h"
#include "private_netns.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

constexpr char kName[] = "org.fedoraproject.FirewallD1";
constexpr char kPath[] = "/org/fedoraproject/FirewallD1";
constexpr char kZone[] = "org.fedoraproject.FirewallD1.zone";
constexpr char kTestInterface[] = "org.quillmoor.Test";

// firewalld's zone methods as the stand-in keeps them: interface-to-zone bindings in
// `self.bound`, with firewalld's errors for an interface bound twice or not bound.
const char* const kRaise =
    "raise dbus.exceptions.DBusException('{0}', name='org.fedoraproject.FirewallD1.Exception')";

class FirewalldZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Ready()) << "dbus-daemon did not start";
        runDir_ = tmp_.Sub("run");
        std::filesystem::create_directories(runDir_);
    }

    // Starts the stand-in with the given zones.
    void StartFirewalld(const std::string& zones) {
        mock_ = std::make_unique<qm::testing::MockService>(bus_.Folder(), kName, kPath, kZone);
        ASSERT_TRUE(mock_->Ready()) << "python3-dbusmock did not come up";
        // dbusmock owns its name a moment before its object exists: wait for the object.
        ASSERT_TRUE(WaitForObject()) << "python3-dbusmock's object did not appear";
        const std::string bound = "b = self.__dict__.setdefault('bound', {}); ";
        ASSERT_TRUE(mock_->AddMethod(kZone, "getZones", "", "as", "ret = [" + zones + "]"));
        ASSERT_TRUE(mock_->AddMethod(kZone, "getZoneOfInterface", "s", "s",
                                     bound + "ret = b.get(args[0], '')"));
        ASSERT_TRUE(mock_->AddMethod(kZone, "addInterface", "ss", "s",
                                     bound + "\nif args[1] in b: " + Raise("ZONE_CONFLICT") +
                                         "\nb[args[1]] = args[0]\nret = args[0]"));
        ASSERT_TRUE(mock_->AddMethod(kZone, "changeZoneOfInterface", "ss", "s",
                                     bound + "b[args[1]] = args[0]\nret = args[0]"));
        ASSERT_TRUE(mock_->AddMethod(
            kZone, "removeInterface", "ss", "s",
            bound + "\nif b.get(args[1]) != args[0]: " + Raise("UNKNOWN_INTERFACE") +
                "\ndel b[args[1]]\nret = args[0]"));
        // For the test: bind an interface (zone "" unbinds).
        ASSERT_TRUE(mock_->AddMethod(kTestInterface, "Bind", "ss", "",
                                     bound + "\nif args[1]: b[args[0]] = args[1]\n"
                                             "else: b.pop(args[0], None)"));
    }
    bool WaitForObject() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sd_bus_call_method(mock_->Bus().Get(), kName, kPath, "org.freedesktop.DBus.Mock",
                                  "GetCalls", nullptr, nullptr, "") < 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    static std::string Raise(const std::string& error) {
        std::string text = kRaise;
        return text.replace(text.find("{0}"), 3, error);
    }

    std::string ZoneOf(const std::string& interfaceName) {
        sd_bus_message* reply = nullptr;
        const char* zone = nullptr;
        std::string out = "<no answer>";
        if (sd_bus_call_method(mock_->Bus().Get(), kName, kPath, kZone, "getZoneOfInterface",
                               nullptr, &reply, "s", interfaceName.c_str()) >= 0 &&
            sd_bus_message_read(reply, "s", &zone) >= 0) {
            out = zone;
        }
        sd_bus_message_unref(reply);
        return out;
    }
    void Bind(const std::string& interfaceName, const std::string& zone) {
        ASSERT_GE(sd_bus_call_method(mock_->Bus().Get(), kName, kPath, kTestInterface, "Bind",
                                     nullptr, nullptr, "ss", interfaceName.c_str(), zone.c_str()),
                  0);
    }
    // The zone-changing methods called so far, in order ("addInterface trusted wlan0").
    std::vector<std::string> Changes() {
        std::vector<std::string> out;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(mock_->Bus().Get(), kName, kPath, "org.freedesktop.DBus.Mock",
                               "GetCalls", nullptr, &reply, "") < 0) {
            return {"<no answer>"};
        }
        sd_bus_message_enter_container(reply, 'a', "(tsav)");
        while (sd_bus_message_enter_container(reply, 'r', "tsav") > 0) {
            std::uint64_t when = 0;
            const char* method = nullptr;
            sd_bus_message_read(reply, "ts", &when, &method);
            std::string call = method;
            sd_bus_message_enter_container(reply, 'a', "v");
            while (sd_bus_message_enter_container(reply, 'v', "s") > 0) {
                const char* arg = nullptr;
                sd_bus_message_read(reply, "s", &arg);
                call += std::string(" ") + arg;
                sd_bus_message_exit_container(reply);
            }
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
            if (call.rfind("addInterface", 0) == 0 || call.rfind("changeZone", 0) == 0 ||
                call.rfind("removeInterface", 0) == 0) {
                out.push_back(call);
            }
        }
        sd_bus_message_unref(reply);
        return out;
    }
    bool Recorded() const { return std::filesystem::exists(runDir_ + "/firewalld.zone"); }

    qm::testing::PrivateSystemBus bus_;
    testing::TempDir tmp_;
    std::string runDir_;
    std::unique_ptr<qm::testing::MockService> mock_;
};

TEST_F(FirewalldZoneTest, ZoneChangedForTheHotspotAndPutBack) {
    const struct {
        const char* what;
        std::string zones;
        std::string before;  // "" for none
        std::string during;
        std::vector<std::string> changes;  // the calls from open to restore
    } cases[] = {
        {"no zone before; nm-shared exists",
         "'public', 'trusted', 'nm-shared'",
         "",
         "nm-shared",
         {"addInterface nm-shared wlan0", "removeInterface nm-shared wlan0"}},
        {"in public before; no nm-shared",
         "'public', 'trusted'",
         "public",
         "trusted",
         {"changeZoneOfInterface trusted wlan0", "changeZoneOfInterface public wlan0"}},
        {"already in the zone: nothing to change or undo",
         "'public', 'trusted'",
         "trusted",
         "trusted",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartFirewalld(c.zones);
        ASSERT_FALSE(HasFatalFailure());
        Bind("wlan0", c.before);
        FirewalldZone zone(runDir_);
        EXPECT_EQ(zone.Open("wlan0"), c.during);
        EXPECT_EQ(ZoneOf("wlan0"), c.during);
        zone.Restore();
        EXPECT_EQ(ZoneOf("wlan0"), c.before);
        EXPECT_FALSE(Recorded());
        EXPECT_EQ(Changes(), c.changes);
        mock_.reset();
    }
}

// A run that dies with the zone changed leaves its record; the next run's restore puts the
// zone back. Where the interface was moved meanwhile, it stays where it was put.
TEST_F(FirewalldZoneTest, LaterRunRestoresButLeavesAMovedInterface) {
    StartFirewalld("'public', 'trusted'");
    ASSERT_FALSE(HasFatalFailure());
    Bind("wlan0", "public");
    EXPECT_EQ(FirewalldZone(runDir_).Open("wlan0"), "trusted");
    ASSERT_TRUE(Recorded());
    FirewalldZone(runDir_).Restore();
    EXPECT_EQ(ZoneOf("wlan0"), "public");
    EXPECT_FALSE(Recorded());

    EXPECT_EQ(FirewalldZone(runDir_).Open("wlan0"), "trusted");
    Bind("wlan0", "work");
    FirewalldZone(runDir_).Restore();
    EXPECT_EQ(ZoneOf("wlan0"), "work");
    EXPECT_FALSE(Recorded());
}

// firewalld refusing the change leaves no record; firewalld not running is no change at all.
TEST_F(FirewalldZoneTest, RefusedOrAbsentFirewalld) {
    StartFirewalld("'public', 'trusted'");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(mock_->AddMethod(kZone, "addInterface", "ss", "s", Raise("INVALID_INTERFACE")));
    EXPECT_EQ(FirewalldZone(runDir_).Open("wlan0"), "");
    EXPECT_EQ(ZoneOf("wlan0"), "");
    EXPECT_FALSE(Recorded());
    mock_.reset();

    EXPECT_EQ(FirewalldZone(runDir_).Open("wlan0"), "");
    EXPECT_FALSE(Recorded());
    FirewalldZone(runDir_).Restore();  // nothing to do, nothing to fail
    EXPECT_FALSE(Recorded());
}

// Sharing the private side puts its interface into the zone; stopping puts it back, and so
// does the clean-up of a later run when this one died first.
TEST_F(FirewalldZoneTest, SharingEngineOpensAndRestoresTheZone) {
    QM_REQUIRE_PRIVATE_NETNS();
    testing::Ip({"link", "add", "qmfz0", "type", "veth", "peer", "name", "qmfz0p"});
    testing::Ip({"link", "set", "qmfz0", "up"});
    StartFirewalld("'public', 'trusted'");
    ASSERT_FALSE(HasFatalFailure());
    Bind("qmfz0", "public");
    {
        SharingEngine engine(SharingPaths{runDir_, "quillmoor"});
        ASSERT_EQ(engine.Enable("qmfz0", ShareRole::kPrivate), S_OK);
        EXPECT_EQ(ZoneOf("qmfz0"), "trusted");
        ASSERT_EQ(engine.Disable("qmfz0"), S_OK);
        EXPECT_EQ(ZoneOf("qmfz0"), "public");
        ASSERT_EQ(engine.Enable("qmfz0", ShareRole::kPrivate), S_OK);
        EXPECT_EQ(ZoneOf("qmfz0"), "trusted");
    }  // gone without stopping, as a crashed run would
    EXPECT_EQ(ZoneOf("qmfz0"), "trusted");
    SharingEngine(SharingPaths{runDir_, "quillmoor"}).DisableAll();
    EXPECT_EQ(ZoneOf("qmfz0"), "public");
    RunTool({FindSystemTool("ip"), "link", "del", "qmfz0"});
}

}  // namespace
}  // namespace qm::lnx
