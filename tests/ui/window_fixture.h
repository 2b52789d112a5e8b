// A main window on the simulated back ends and a recording host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../wlan/hooked_wlan_api.h"
#include "platform/sim/discovery/sim_console_tools.h"
#include "platform/sim/discovery/sim_neighbour_table.h"
#include "platform/sim/discovery/sim_resolver.h"
#include "platform/sim/sharing/sim_sharing.h"
#include "platform/sim/system/sim_random.h"
#include "platform/sim/system/sim_system.h"
#include "platform/sim/wlan/sim_code_page.h"
#include "platform/sim/wlan/sim_wlan_service.h"
#include "recording_host.h"
#include "ui/quillmoor_dlg.h"
#include "util/text.h"

// Holds the service's notifications back while closed (on the service's thread, before they
// reach the manager): what a slow service looks like.
class NotificationGate {
public:
    // Threads that call Pass() after this block until Open(); one that has already passed is not
    // held back.
    void Close() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = false;
    }
    // The flag changes under the lock, so a waiter cannot miss it between its test and its sleep.
    // The notification comes after the unlock, so a woken thread does not run straight into a held
    // mutex.
    void Open() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // The predicate lets an open gate through at once and sends a spurious wake-up back to
    // waiting.
    void Pass() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
};

// Tests set up the simulated back ends, open the window on them, press its buttons through the
// recording host, and compare the window's view with the simulation's. TearDown() then checks that
// nothing is left over.
class WindowTest : public ::testing::Test {
protected:
    static constexpr qm::Guid kEthernet{0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
    static constexpr qm::Guid kWifi{0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
    static constexpr qm::Guid kDialUp{0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
    static constexpr char16_t kStoredKey[] = u"Stored-Key-123";
    static constexpr MacAddress kPhone{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    static constexpr MacAddress kLaptop{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

    void SetUp() override {
        // Taken before a window exists, so TearDown() compares with what was alive earlier instead
        // of expecting zero.
        baselineObjects_ = CRefObject::LiveObjects();
        hooked.onNotification = [this](const wlan::WLAN_NOTIFICATION_DATA&) { gate.Pass(); };
        // Tests that start without choosing a connection expect this one as the public side.
        sharing.AddConnection({kEthernet, u"Ethernet", u"Ethernet adapter", netcon::NCM_LAN,
                               netcon::NCS_CONNECTED, netcon::NCCF_ALL_USERS});
        sharing.AddConnection({kWifi, u"Wi-Fi", u"Wireless adapter", netcon::NCM_LAN,
                               netcon::NCS_CONNECTED, netcon::NCCF_ALL_USERS});
        // This one is disconnected: once Ethernet and Wi-Fi are removed, the Share From box is
        // expected to be empty although this entry remains.
        sharing.AddConnection({kDialUp, u"Dial-up", u"Modem", netcon::NCM_PHONE,
                               netcon::NCS_DISCONNECTED, netcon::NCCF_NONE});
        sharing.AddConnection(SimSharing::HostedNetworkAdapter(wlan.DeviceId()));
        // The baseline for change detection: a start with "Meadow" and 8 still in the boxes must
        // not write the settings.
        wlan.StoreConnectionSettings("Meadow", 8);
        StoreKey(kStoredKey);
    }

    void TearDown() override {
        // A test that ended early with the gate closed would leave the service's thread waiting in
        // Pass(), so it is released before the window goes.
        gate.Open();
        // The window must be gone before the counts below, or the objects and handles it still
        // holds would show up as leaks.
        window.reset();
        EXPECT_EQ(CRefObject::LiveObjects(), baselineObjects_) << "records leaked";
        EXPECT_EQ(sharing.LiveObjects(), 0);
        EXPECT_EQ(sharing.ApartmentDepth(), 0);
        EXPECT_EQ(wlan.OpenHandleCount(), 0);
    }

    // Copies unit by unit without a code page conversion, so keys should be plain ASCII. The 14
    // characters of kStoredKey become 15 entries with the closing zero.
    void StoreKey(std::u16string_view key) {
        SimWlanService::StoredKey stored;
        stored.present = true;
        stored.bytes.assign(key.begin(), key.end());
        stored.bytes.push_back(0);
        stored.isPassPhrase = true;
        stored.persistent = true;
        wlan.StoreSecondaryKey(stored);
    }

    // The window gets pointers to fixture members, while clock, links and refusals are read at
    // this moment: a test must set those three before Create() or Open().
    WindowServices Services() {
        WindowServices s;
        s.wlan = &hooked;
        s.codePage = &codePage;
        s.sharing = &sharing;
        s.system = &system;
        s.runner = &tools;
        s.resolver = &resolver;
        s.random = &random;
        // Ignores the requested interval, so polling tests do not wait in real time.
        s.pollingSleep = [](std::chrono::milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        s.clock = clock;
        s.links = links;
        s.refusals = refusals;
        return s;
    }

    // The assignment builds the new window before it destroys the old one, so tests that open
    // several call window.reset() first.
    void Create() {
        window = std::make_unique<CQuillmoorDlg>(Services(), options);
        window->SetHost(&host);
        host.SetHandler(window.get());
    }

    // Creates the window, runs its initialisation and handles what it queued.
    bool Open() {
        Create();
        const bool result = host.InitDialog();
        Drain();
        return result;
    }

    // Waits until the service has delivered everything, then handles the posted messages.
    void Drain() {
        // Waiting comes first because delivered notifications may post messages; pumping first
        // would leave those in the queue. Do not call this with the gate closed, since a held
        // notification is not yet delivered.
        wlan.WaitIdle();
        host.PumpPosted();
    }

    // An unknown name records a failure but does not end the test, which goes on with the old
    // selection.
    void SelectShareFrom(std::u16string_view name) {
        const auto items = host.ComboItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == name) {
                host.ComboSetCurSel(IDC_SHARE_FROM_COMBO, static_cast<int>(i));
                return;
            }
        }
        ADD_FAILURE() << "no such connection in the Share From box";
    }

    void Click(int id) {
        host.Click(id);
        Drain();
    }

    // The texts of the event lines, without their stamps.
    std::vector<std::u16string> Events() const {
        std::vector<std::u16string> texts;
        for (const std::u16string& line : window->EventLines()) {
            // Cuts at the first "] ": in "[12:00] Started" it is found at 6, so the text begins at
            // 8. A line without it is kept whole.
            const std::size_t cut = line.find(u"] ");
            texts.push_back(cut == std::u16string::npos ? line : line.substr(cut + 2));
        }
        return texts;
    }
    // Compares whole texts, so a message that ends in an error code must be given with that code.
    // It searches the window's whole log, not just the lines since the last click.
    bool Logged(std::u16string_view text) const {
        for (const std::u16string& t : Events()) {
            if (t == text) {
                return true;
            }
        }
        return false;
    }

    bool Enabled(int id) { return host.At(id).enabled; }
    std::u16string Text(int id) { return host.At(id).text; }

    SimWlanService wlan;
    // The window reaches the service through this; its notifications pass the gate.
    HookedWlanApi hooked{wlan};
    NotificationGate gate;
    SimCodePage codePage;
    SimSharing sharing;
    SimSystem system;
    SimNeighbourTable neighbours;
    SimConsoleTools tools{&neighbours, [this](bool allowed) { wlan.SetModeAllowed(allowed); },
                          nullptr};
    SimResolver resolver;
    SimRandomSource random{41};
    RecordingHost host;
    WindowOptions options;
    // The window's clock and its clients' links (empty and null: the defaults).
    std::function<std::chrono::steady_clock::time_point()> clock;
    ClientLinkSource* links = nullptr;
    // A service's words for refused requests (null: codes only, as on Windows).
    RefusalReasons* refusals = nullptr;
    // Declared after the back ends it points to, so even without the reset in TearDown() it would
    // be destroyed before them.
    std::unique_ptr<CQuillmoorDlg> window;

private:
    std::int64_t baselineObjects_ = 0;
};
