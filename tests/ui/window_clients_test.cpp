// The client list: rows for joined devices, filled by their polling threads.
#include "window_fixture.h"

namespace {

constexpr Ipv4Address kHostAddress{192, 168, 137, 1};
constexpr Ipv4Address kPhoneAddress{192, 168, 137, 23};
constexpr Ipv4Address kLaptopAddress{192, 168, 137, 42};
constexpr std::u16string_view kFlush = u"netsh interface ip delete arpcache";

class ClientsTest : public WindowTest {
protected:
    // Waits, without a time limit of its own, until `done` holds (ctest's timeout ends a hang).
    template <typename Pred>
    static void WaitUntil(Pred done) {
        while (!done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    CWlanDevice* NewDevice(const MacAddress& mac) { return new CWlanDevice(mac.data()); }
};

TEST_F(ClientsTest, RowsFillAsThePollingThreadsStoreAddresses) {
    ASSERT_TRUE(Open());
    Click(IDC_START_BUTTON);
    neighbours.AddInterface(7, kHostAddress);
    resolver.SetName(kPhoneAddress, "phone");
    ASSERT_TRUE(wlan.JoinPeer(kPhone));
    ASSERT_TRUE(wlan.JoinPeer(kLaptop));
    Drain();
    ASSERT_EQ(host.Rows().size(), 2u);
    WaitUntil([&] { return tools.RunCount(kFlush) >= 2; });  // both threads flushed the cache
    neighbours.AddEntry(7, kPhoneAddress, kPhone);
    neighbours.AddEntry(7, kLaptopAddress, kLaptop);  // no name is ever found for it

    host.Tick();  // before anything is found, the cells stay empty
    CWlanDevice* phone = static_cast<CWlanDevice*>(host.At(IDC_CLIENT_LIST).rowData[0]);
    CWlanDevice* laptop = static_cast<CWlanDevice*>(host.At(IDC_CLIENT_LIST).rowData[1]);
    WaitUntil([&] { return phone->threadHandle.load() == nullptr; });
    WaitUntil([&] { return !laptop->ipText.Get().empty(); });
    host.Tick();
    EXPECT_EQ(host.Rows(), (std::vector<std::vector<std::u16string>>{
                               {u"0A-1B-2C-3D-4E-5F", u"192.168.137.23", u"phone"},
                               {u"00-11-22-33-44-55", u"192.168.137.42", u""}}));

    // A full row is never looked at again; a row without a name keeps its address rewritten.
    const int writes = host.ListCellWrites();
    host.Tick();
    EXPECT_EQ(host.ListCellWrites(), writes + 1);
}

TEST_F(ClientsTest, DuplicatesLeaveOneAtATime) {
    ASSERT_TRUE(Open());
    CWlanDevice* first = NewDevice(kPhone);
    CWlanDevice* second = NewDevice(kPhone);
    CWlanDevice* leaving = NewDevice(kPhone);
    window->AddClient(first);
    window->AddClient(second);
    ASSERT_EQ(host.Rows().size(), 2u);
    const std::size_t lines = window->EventLines().size();

    window->RemoveClient(leaving);
    EXPECT_EQ(window->ClientDevices().Size(), 1u);
    EXPECT_EQ(window->ClientDevices().FindFirst([](const CWlanDevice*) { return true; }), second);
    ASSERT_EQ(host.Rows().size(), 1u);
    EXPECT_EQ(host.At(IDC_CLIENT_LIST).rowData[0], second);
    EXPECT_EQ(window->EventLines().size(), lines + 1);
    EXPECT_EQ(first->RefCount(), 1);  // the test's own reference only
    EXPECT_EQ(first->threadHandle.load(), nullptr);
    first->Release();
    second->Release();
    leaving->Release();
}

TEST_F(ClientsTest, LeavingOfAnUnknownOrMissingDeviceChangesNothing) {
    ASSERT_TRUE(Open());
    CWlanDevice* listed = NewDevice(kPhone);
    CWlanDevice* stranger = NewDevice(kLaptop);
    window->AddClient(listed);
    window->AddClient(nullptr);
    const std::size_t lines = window->EventLines().size();
    window->RemoveClient(stranger);
    window->RemoveClient(nullptr);
    EXPECT_EQ(window->ClientDevices().Size(), 1u);
    EXPECT_EQ(host.Rows().size(), 1u);
    EXPECT_EQ(window->EventLines().size(), lines);
    EXPECT_EQ(stranger->RefCount(), 1);
    listed->Release();
    stranger->Release();
}

TEST_F(ClientsTest, TimerWithAnEmptyListTouchesNoRow) {
    ASSERT_TRUE(Open());
    host.Tick();
    host.Tick(7);  // whatever the timer's id
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_EQ(host.ListCellWrites(), 0);
}

}  // namespace
