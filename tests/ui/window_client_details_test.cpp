// A client's details: the row's tooltip and the "Details..." box of the client list's menu,
// with what the window knows (the connected time on its own clock) and what the back end adds
// (its join time, signal and bytes).
#include <chrono>

#include "ui/client_details.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
using Mac = std::array<std::uint8_t, 6>;

// Links as a back end hands them out, and what it was asked about.
class FakeLinks final : public ClientLinkSource {
public:
    std::vector<ClientLink> Links(const std::vector<Mac>& macs) override {
        asked.push_back(macs);
        return links;
    }
    qm::HotspotAir Air() override { return air; }
    std::vector<ClientLink> links;
    qm::HotspotAir air;
    std::vector<std::vector<Mac>> asked;
};

class ClientDetailsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        clock = [this] { return now_; };
        links = &fake_;
    }
    // Opens the window, starts the network and lets the phone and the laptop join.
    void TwoClients() {
        ASSERT_TRUE(Open());
        Click(IDC_START_BUTTON);
        ASSERT_TRUE(wlan.JoinPeer(kPhone));
        ASSERT_TRUE(wlan.JoinPeer(kLaptop));
        Drain();
        ASSERT_EQ(host.Rows().size(), 2u);
    }
    std::u16string Details(int row) {
        host.ClearMessageBoxes();
        EXPECT_TRUE(host.ChooseListMenuItem(IDC_CLIENT_LIST, row, IDM_CLIENT_DETAILS));
        if (host.MessageBoxes().size() != 1) {
            ADD_FAILURE() << "no details box";
            return {};
        }
        EXPECT_EQ(host.MessageBoxes()[0].caption, CQuillmoorDlg::kClientDetailsCaption);
        return host.MessageBoxes()[0].text;
    }
    static Mac Of(const MacAddress& mac) {
        Mac out{};
        std::copy(mac.begin(), mac.end(), out.begin());
        return out;
    }

    std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
    FakeLinks fake_;
};

TEST_F(ClientDetailsTest, TheListMenuHasTheDetailsEntryAfterBlock) {
    ASSERT_TRUE(Open());
    const auto& menu = host.ListMenuItems();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].command, static_cast<unsigned>(IDM_BLOCK_CLIENT));
    EXPECT_EQ(menu[1], (RecordingHost::MenuEntry{IDM_CLIENT_DETAILS, u"&Details...", u""}));
}

// Each box is the chosen row's: the back end's values where it has them for that client, the
// window's own count of the time connected otherwise.
TEST_F(ClientDetailsTest, TheBoxShowsWhatIsKnownOfTheChosenClient) {
    TwoClients();
    ClientLink phone;
    phone.mac = Of(kPhone);
    phone.signalDbm = -51;
    phone.rxBytes = 2048;
    phone.txBytes = 3ULL << 20;
    fake_.links = {phone};
    now_ += 125s;

    EXPECT_EQ(Details(0),
              u"MAC address: 0A-1B-2C-3D-4E-5F\n"
              u"IP address: not known yet\n"
              u"Host name: not known yet\n"
              u"Connected for: 2 min 05 s\n"
              u"Signal: -51 dBm\n"
              u"Received from it: 2.0 KiB\n"
              u"Sent to it: 3.0 MiB");
    EXPECT_EQ(Details(1),
              u"MAC address: 00-11-22-33-44-55\n"
              u"IP address: not known yet\n"
              u"Host name: not known yet\n"
              u"Connected for: 2 min 05 s");
    // Every listed client was asked about (a source may forget the ones it is not asked about).
    ASSERT_FALSE(fake_.asked.empty());
    EXPECT_EQ(fake_.asked.back(), (std::vector<Mac>{Of(kPhone), Of(kLaptop)}));
}

// The standard and width the hotspot runs with close the box, in words; nothing while the back
// end cannot tell.
TEST_F(ClientDetailsTest, TheBoxSaysTheStandardAndWidthInUse) {
    TwoClients();
    fake_.air = {"802.11ac", 80};
    EXPECT_NE(Details(0).find(u"\nHotspot radio: Wi-Fi 5, 80 MHz"), std::u16string::npos);
    fake_.air = {"802.11n", 20};
    EXPECT_NE(Details(1).find(u"\nHotspot radio: Wi-Fi 4, 20 MHz"), std::u16string::npos);
    fake_.air = {};
    EXPECT_EQ(Details(0).find(u"Hotspot radio"), std::u16string::npos);
}

// A back end's join time wins over the window's own: the client was there before the window
// listed it.
TEST_F(ClientDetailsTest, TheBackEndsJoinTimeCountsFromBeforeTheWindow) {
    TwoClients();
    ClientLink phone;
    phone.mac = Of(kPhone);
    phone.joined = std::chrono::system_clock::now() - 3h - 4min;
    fake_.links = {phone};
    const std::u16string text = Details(0);
    EXPECT_NE(text.find(u"Connected for: 3 h 04 min"), std::u16string::npos)
        << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(u"Signal"), std::u16string::npos);
}

TEST_F(ClientDetailsTest, NoRowChosenOrNoSuchEntryShowsNothing) {
    TwoClients();
    EXPECT_FALSE(host.ChooseListMenuItem(IDC_CLIENT_LIST, 2, IDM_CLIENT_DETAILS));
    EXPECT_FALSE(host.ChooseListMenuItem(IDC_CLIENT_LIST, 0, IDM_CLIENT_DETAILS + 1));
    // The command without a selected row (as from a stale menu) does nothing either.
    host.At(IDC_CLIENT_LIST).selectedRow = -1;
    EXPECT_TRUE(window->OnSysCommand(IDM_CLIENT_DETAILS));
    EXPECT_TRUE(host.MessageBoxes().empty());
}

// The tooltips follow the links every few ticks (one question for all rows), and a row that
// goes takes its tooltip along.
TEST_F(ClientDetailsTest, TooltipsFollowEveryFewTicks) {
    TwoClients();
    const auto& tips = host.At(IDC_CLIENT_LIST).rowTips;
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].find(u"Signal"), std::u16string::npos);  // nothing asked yet

    ClientLink laptop;
    laptop.mac = Of(kLaptop);
    laptop.signalDbm = -70;
    fake_.links = {laptop};
    const std::size_t before = fake_.asked.size();
    for (unsigned i = 0; i + 1 < CQuillmoorDlg::kTipTicks; ++i) {
        host.Tick();
    }
    EXPECT_EQ(fake_.asked.size(), before);
    now_ += 61s;
    host.Tick();
    ASSERT_EQ(fake_.asked.size(), before + 1);
    EXPECT_EQ(fake_.asked.back(), (std::vector<Mac>{Of(kPhone), Of(kLaptop)}));
    EXPECT_NE(tips[1].find(u"Signal: -70 dBm"), std::u16string::npos);
    EXPECT_NE(tips[0].find(u"Connected for: 1 min 01 s"), std::u16string::npos);
    EXPECT_EQ(tips[0].find(u"Signal"), std::u16string::npos);

    ASSERT_TRUE(wlan.LeavePeer(kPhone));
    Drain();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_NE(tips[0].find(u"00-11-22-33-44-55"), std::u16string::npos);
}

struct AmountCase {
    long long value;
    const char16_t* duration;
    const char16_t* bytes;
};

class ClientDetailsWords : public ::testing::TestWithParam<AmountCase> {};

TEST_P(ClientDetailsWords, DurationsAndByteCounts) {
    const AmountCase& c = GetParam();
    EXPECT_EQ(DurationWords(std::chrono::seconds(c.value)), c.duration);
    if (c.value >= 0) {
        EXPECT_EQ(ByteWords(static_cast<std::uint64_t>(c.value)), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientDetailsWords,
                         ::testing::Values(AmountCase{-5, u"0 s", u""},
                                           AmountCase{0, u"0 s", u"0 bytes"},
                                           AmountCase{1, u"1 s", u"1 byte"},
                                           AmountCase{59, u"59 s", u"59 bytes"},
                                           AmountCase{60, u"1 min 00 s", u"60 bytes"},
                                           AmountCase{1024, u"17 min 04 s", u"1.0 KiB"},
                                           AmountCase{3600, u"1 h 00 min", u"3.5 KiB"},
                                           AmountCase{90061, u"1 d 01 h", u"88.0 KiB"},
                                           AmountCase{1048575, u"12 d 03 h", u"1.0 MiB"}));

}  // namespace
