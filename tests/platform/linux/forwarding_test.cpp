// The forwarding switches over a folder laid out like /proc/sys/net/ipv4, where an interface
// whose switch is a folder stands for one the kernel will not let us set: the record, the
// global fallback, what a later run puts back, and what others switched on meanwhile.
#include "platform/linux/sharing/forwarding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/common/files.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

class ForwardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys_ = tmp_.Sub("sys");
        run_ = tmp_.Sub("run");
        std::filesystem::create_directories(run_);
        std::filesystem::create_directories(sys_);
        Set("ip_forward", '0');
        for (const char* dev : {"eth0", "wlan0"}) {
            std::filesystem::create_directories(sys_ + "/conf/" + dev);
            Set(std::string("conf/") + dev + "/forwarding", '0');
        }
        // The kernel refuses this one's own switch.
        std::filesystem::create_directories(sys_ + "/conf/ppp0/forwarding");
    }
    void Set(const std::string& path, char value) {
        std::ofstream(sys_ + "/" + path) << value << "\n";
    }
    std::string Get(const std::string& path) {
        std::string v;
        ReadWholeFile(sys_ + "/" + path, &v);
        return v.substr(0, 1);
    }
    // The global switch, then eth0's and wlan0's: "0 1 0".
    std::string State() {
        return Get("ip_forward") + " " + Get("conf/eth0/forwarding") + " " +
               Get("conf/wlan0/forwarding");
    }
    bool Recorded() { return std::filesystem::exists(run_ + "/forwarding.saved"); }

    testing::TempDir tmp_;
    std::string sys_;
    std::string run_;
};

TEST_F(ForwardingTest, OwnSwitchOnAndBack) {
    Forwarding f(sys_, run_);
    EXPECT_FALSE(f.On("eth0"));
    ASSERT_EQ(f.TurnOn("eth0"), 0);
    EXPECT_TRUE(f.On("eth0"));
    EXPECT_TRUE(f.SwitchedOnByUs("eth0"));
    EXPECT_FALSE(f.SwitchedOnByUs("wlan0"));
    ASSERT_EQ(f.TurnOn("wlan0"), 0);
    EXPECT_EQ(State(), "0 1 1");
    EXPECT_TRUE(Recorded());
    f.Restore("eth0");
    EXPECT_EQ(State(), "0 0 1");
    EXPECT_FALSE(f.SwitchedOnByUs("eth0"));
    // On before: not ours.
    Set("conf/eth0/forwarding", '1');
    ASSERT_EQ(f.TurnOn("eth0"), 0);
    EXPECT_FALSE(f.SwitchedOnByUs("eth0"));
    Set("conf/eth0/forwarding", '0');
    f.Restore("wlan0");
    EXPECT_EQ(State(), "0 0 0");
    EXPECT_FALSE(Recorded());
    for (const char* bad : {"", "*", "..", "a/b"}) {
        EXPECT_EQ(f.TurnOn(bad), EINVAL) << bad;
    }
}

// Where the interface's own switch is refused, the global one is used and put back when the
// last interface that needed it is restored.
TEST_F(ForwardingTest, GlobalSwitchWhereTheInterfacesIsRefused) {
    const struct {
        const char* what;
        char globalBefore;
        char globalAfter;
    } cases[] = {
        {"global off before", '0', '0'},
        {"global on before", '1', '1'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Set("ip_forward", c.globalBefore);
        Forwarding f(sys_, run_);
        ASSERT_EQ(f.TurnOn("ppp0"), 0);
        EXPECT_EQ(Get("ip_forward"), "1");
        ASSERT_EQ(f.TurnOn("eth0"), 0);
        f.Restore("eth0");
        EXPECT_EQ(Get("ip_forward"), "1") << "ppp0 still needs it";
        f.Restore("ppp0");
        EXPECT_EQ(Get("ip_forward"), std::string(1, c.globalAfter));
        EXPECT_FALSE(Recorded());
    }
}

// A run that dies leaves its record; the next one's restore puts every switch back, also from
// the record of an earlier version (the global switch was off).
TEST_F(ForwardingTest, LaterRunRestoresFromTheRecord) {
    ASSERT_EQ(Forwarding(sys_, run_).TurnOn("eth0"), 0);
    ASSERT_EQ(Forwarding(sys_, run_).TurnOn("ppp0"), 0);
    EXPECT_EQ(State(), "1 1 0");
    Forwarding(sys_, run_).Restore("");
    EXPECT_EQ(State(), "0 0 0");
    EXPECT_FALSE(Recorded());

    Set("ip_forward", '1');
    ASSERT_EQ(WriteFileAtomically(run_, "ip_forward.saved", "0\n", 0600), 0);
    Forwarding(sys_, run_).Restore("");
    EXPECT_EQ(Get("ip_forward"), "0");
    EXPECT_FALSE(std::filesystem::exists(run_ + "/ip_forward.saved"));
}

// Switched on for every interface by other software while we shared: left on.
TEST_F(ForwardingTest, GlobalSwitchOnByOthersMeanwhileKeepsInterfacesOn) {
    Forwarding f(sys_, run_);
    ASSERT_EQ(f.TurnOn("eth0"), 0);
    Set("ip_forward", '1');
    f.Restore("eth0");
    EXPECT_EQ(State(), "1 1 0");
    EXPECT_FALSE(Recorded());
}

// A record that cannot be written changes nothing.
TEST_F(ForwardingTest, NoRecordNoChange) {
    Forwarding f(sys_, tmp_.Sub("missing"));
    EXPECT_NE(f.TurnOn("eth0"), 0);
    EXPECT_EQ(State(), "0 0 0");
}

}  // namespace
}  // namespace qm::lnx
