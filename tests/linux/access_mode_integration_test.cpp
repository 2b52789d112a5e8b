// The access modes in the namespace lab: real hostapd (wired driver), wpa_supplicant clients,
// dnsmasq and nftables, the hotspot started through the window and the modes set through the
// back end's AccessControl, as the service's bus layer calls it.
//
// hostapd's wired driver does not look at the accept list (a station is made from its first
// EAPOL frame), so "kept out" is what the service and the nftables table do: the station is
// turned away at once and never listed, and its DHCP request gets no answer. On a radio,
// hostapd itself refuses the association (the Wi-Fi lab's ground).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>

#include "clients/mac_address.h"
#include "hotspot_lab.h"

namespace qm::lnx::testing {
namespace {

const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new PrivateNetnsEnvironment);

MacAddress MacOf(const WiredLab::Client& c) {
    MacAddress mac{};
    EXPECT_TRUE(ParseDeviceMac(std::string_view(c.mac), &mac)) << c.mac;
    return mac;
}

// Whether the window lists the client (its MAC, dashed, as the first cell of a row).
bool Listed(RecordingHost& host, const WiredLab::Client& c) {
    std::string dashed = c.mac;
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    for (const auto& row : host.Rows()) {
        std::string first = row.empty() ? std::string() : qm::Utf16ToUtf8(row[0]);
        std::transform(first.begin(), first.end(), first.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (first == dashed) {
            return true;
        }
    }
    return false;
}

bool AdmissionTableExists() {
    return RunTool({FindSystemTool("nft"), "list", "table", "inet", "quillmoor_admit"}).exitCode ==
           0;
}

class AccessModeIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        lab_ = std::make_unique<HotspotLab>();
        lab_->Build();
    }
    void TearDown() override { lab_.reset(); }

    void Open() {
        lab_->CreateBackEnd();
        ASSERT_FALSE(HasFatalFailure());
        lab_->OpenWindow();
    }

    AccessControl& Access() { return lab_->BackEnd()->Access(); }
    std::vector<MacAddress> Waiting() {
        std::vector<MacAddress> macs;
        EXPECT_EQ(Access().WaitingDevices(&macs), ERROR_SUCCESS);
        return macs;
    }
    // Stops the hotspot through the window and lets the back end go: nothing of the access
    // mode stays.
    void StopAndCheckNothingStays() {
        lab_->Host().Click(IDC_STOP_BUTTON);
        ASSERT_TRUE(
            lab_->PumpUntil([&] { return lab_->Host().At(IDC_ROUTER_STATUS).text == u"OFF"; }));
        EXPECT_FALSE(AdmissionTableExists());
        lab_->Window().reset();
        lab_->BackEnd().reset();
        EXPECT_FALSE(AdmissionTableExists());
    }

    std::unique_ptr<HotspotLab> lab_;
};

TEST_F(AccessModeIntegrationTest, AnAllowListKeepsAnUnlistedClientOutWhileAListedOneJoins) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    WiredLab::Client& anna = lab_->Wired().AddClient();
    WiredLab::Client& bo = lab_->Wired().AddClient();
    ASSERT_EQ(Access().AllowDevice(MacOf(anna)), ERROR_SUCCESS);
    ASSERT_EQ(Access().SetAccessMode(AccessMode::kAllowList), ERROR_SUCCESS);
    lab_->StartHotspot(u"integration-key", u"qmup0");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(AdmissionTableExists());

    lab_->Wired().Join(anna);
    lab_->Wired().Join(bo);
    ASSERT_TRUE(lab_->PumpUntil([&] { return Listed(lab_->Host(), anna); }));
    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna"));
    EXPECT_TRUE(lab_->Ping(anna, kUpstreamAddress));

    // Bo asks for an address for five seconds (hostapd has made and lost his station meanwhile):
    // no answer, and the window never lists him.
    EXPECT_FALSE(lab_->Dhcp(bo, "laptop-bo"));
    lab_->PumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(Listed(lab_->Host(), bo));
    EXPECT_TRUE(Listed(lab_->Host(), anna));

    // Allowed while the hotspot runs, he joins at his next authentication and is served.
    ASSERT_EQ(Access().AllowDevice(MacOf(bo)), ERROR_SUCCESS);
    lab_->Wired().Leave(bo);
    lab_->Wired().Join(bo);
    ASSERT_TRUE(lab_->PumpUntil([&] { return Listed(lab_->Host(), bo); }));
    ASSERT_TRUE(lab_->Dhcp(bo, "laptop-bo"));
    EXPECT_TRUE(lab_->Ping(bo, kUpstreamAddress));

    // Anna forgotten: she is disconnected at once and reaches nothing.
    ASSERT_EQ(Access().ForgetDevice(MacOf(anna)), ERROR_SUCCESS);
    ASSERT_TRUE(lab_->PumpUntil([&] { return !Listed(lab_->Host(), anna); }));
    EXPECT_FALSE(lab_->Ping(anna, kUpstreamAddress));
    StopAndCheckNothingStays();
}

TEST_F(AccessModeIntegrationTest, AWaitingClientHasALeaseButNoUpstreamUntilAllowed) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    WiredLab::Client& anna = lab_->Wired().AddClient();
    ASSERT_EQ(Access().SetAccessMode(AccessMode::kAsk), ERROR_SUCCESS);
    lab_->StartHotspot(u"integration-key", u"qmup0");
    ASSERT_FALSE(HasFatalFailure());

    lab_->Wired().Join(anna);
    ASSERT_TRUE(lab_->PumpUntil([&] { return Listed(lab_->Host(), anna); }))
        << "a new device joins and is listed";
    EXPECT_EQ(Waiting(), std::vector<MacAddress>({MacOf(anna)}));
    ASSERT_TRUE(lab_->Dhcp(anna, "phone-anna")) << "it has its address";
    EXPECT_EQ(
        lab_->Wired().In(anna, {"busybox", "nslookup", "phone-anna", "192.168.137.1"}).exitCode, 0)
        << "and this computer's DNS";
    EXPECT_FALSE(lab_->Ping(anna, kUpstreamAddress)) << "but nothing is forwarded for it";

    ASSERT_EQ(Access().AllowDevice(MacOf(anna)), ERROR_SUCCESS);
    EXPECT_TRUE(Waiting().empty());
    EXPECT_TRUE(lab_->Ping(anna, kUpstreamAddress)) << "forwarded at once once allowed";
    std::vector<MacAddress> allowed;
    ASSERT_EQ(Access().AllowedDevices(&allowed), ERROR_SUCCESS);
    EXPECT_EQ(allowed, std::vector<MacAddress>({MacOf(anna)}));

    // Forgotten, it stays joined and waits again.
    ASSERT_EQ(Access().ForgetDevice(MacOf(anna)), ERROR_SUCCESS);
    EXPECT_EQ(Waiting(), std::vector<MacAddress>({MacOf(anna)}));
    EXPECT_FALSE(lab_->Ping(anna, kUpstreamAddress));
    EXPECT_TRUE(Listed(lab_->Host(), anna));
    StopAndCheckNothingStays();
}

// A run killed while it asks leaves its table (its daemons die with it); the next start of the
// back end removes it, as it removes the sharing table.
TEST_F(AccessModeIntegrationTest, TheNextStartRemovesTheTableOfAKilledRun) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Open();
        if (!HasFailure() && Access().SetAccessMode(AccessMode::kAsk) == ERROR_SUCCESS) {
            lab_->StartHotspot(u"integration-key", u"qmup0");
        }
        ::kill(::getpid(), ::testing::Test::HasFailure() ? SIGTERM : SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run was to die with its hotspot up";
    ASSERT_TRUE(AdmissionTableExists()) << "what a killed run leaves";
    const std::string runDir = lab_->Options().runDir;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Leftovers::Look(runDir).hostapd && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    lab_->CreateBackEnd();
    EXPECT_FALSE(AdmissionTableExists());
}

}  // namespace
}  // namespace qm::lnx::testing
