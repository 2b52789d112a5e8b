/*
 * Tests the polling thread that finds a client's IP address in the ARP listing and then its host
 * name, using simulated command tools, neighbour table and resolver. Most fixture tests start a
 * thread on a device. The commands, lookups and pauses it makes go into an EventLog, whose waits
 * let the test follow the thread without timing it. DebugCapture collects the debugger text that a
 * finished thread gives. The PollingPass and LookupHostName tests call single steps on the test's
 * own thread. A polling thread must have ended before its device is released.
 */
#include "discovery/address_discovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clients/arp_listing.h"
#include "clients/wlan_device.h"
#include "platform/sim/discovery/sim_console_tools.h"
#include "platform/sim/discovery/sim_neighbour_table.h"
#include "platform/sim/discovery/sim_resolver.h"
#include "util/alloc.h"
#include "util/debug_output.h"
#include "util/text.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Three bytes are below 0x10, so the text form needs leading zeros: 0a-bb-0d-ee-0f-f1.
constexpr MacAddress kClientMac = {0x0A, 0xBB, 0x0D, 0xEE, 0x0F, 0xF1};
constexpr std::uint32_t kHostedIndex = 0xb;
constexpr Ipv4Address kClientIp = {192, 168, 137, 23};
constexpr Ipv4Address kMovedIp = {192, 168, 137, 42};
// Waits in these tests only guard against a hang; nothing asserts on how long anything took.
constexpr auto kHangGuard = 60s;

// What happened, in order, as seen by the pause, the tools and the resolver.
class EventLog {
public:
    // Called from the polling threads as well as the test's own, so the list is only touched under
    // the lock.
    void Add(std::string event) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    // Returns a copy, which the test can walk through while other threads go on adding.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    int Count(const std::string& event) const {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (const auto& e : events_) {
            n += e == event ? 1 : 0;
        }
        return n;
    }
    // True once `event` has happened `times` times.
    bool WaitFor(const std::string& event, int times) {
        // Counts from the start of the log each time, so an event that came before the call is not
        // missed. times is therefore a total and not a number of further events.
        std::unique_lock<std::mutex> guard(lock_);
        // The lock is released while waiting. When the guard time runs out, the result is that of
        // a last count, so a hang becomes a false and not an endless test.
        return changed_.wait_for(guard, kHangGuard, [&] {
            int n = 0;
            for (const auto& e : events_) {
                n += e == event ? 1 : 0;
            }
            return n >= times;
        });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Collects the debugger output for the life of a test.
class DebugCapture {
public:
    DebugCapture() : log_(std::make_shared<EventLog>()) {
        // The sink gets its own shared pointer and not this, so the log lives as long as the sink
        // does.
        auto log = log_;
        previous_ = qm::SetDebugSink([log](std::string_view text) { log->Add(std::string(text)); });
    }
    // Puts back the sink that was there before, so one test's log does not collect another's text.
    ~DebugCapture() { qm::SetDebugSink(std::move(previous_)); }
    bool WaitForFinished(int times) { return log_->WaitFor(Finished(), times); }
    int FinishedCount() const { return log_->Count(Finished()); }
    // The constant is UTF-16 while the log holds UTF-8, so it is converted before it is compared.
    static std::string Finished() { return qm::Utf16ToUtf8(kArpProcFinishedText); }

private:
    std::shared_ptr<EventLog> log_;
    qm::DebugSink previous_;
};

// A short real pause keeps the polling loops from spinning, and records what was asked for.
PollingSleep RecordingSleep(std::shared_ptr<EventLog> log) {
    // The log is captured by value because the function is handed to the polling thread. It logs
    // the length asked for, such as "pause 500", and sleeps 1 ms.
    return [log](std::chrono::milliseconds d) {
        log->Add("pause " + std::to_string(d.count()));
        std::this_thread::sleep_for(1ms);
    };
}

// For stops whose pauses are of no interest and must not show up in a log that is compared.
PollingSleep QuickSleep() {
    return [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
}

class AddressPollingTest : public ::testing::Test {
protected:
    // Commands, lookups and pauses all go into the one log, which is what lets the tests check
    // their order against each other.
    void SetUp() override {
        table_.AddInterface(kHostedIndex, {192, 168, 137, 1});
        tools_.SetCommandHook(
            [this](std::u16string_view line) { log_->Add(qm::Utf16ToUtf8(line)); });
        resolver_.SetLookupHook(
            [this](const Ipv4Address& a) { log_->Add("lookup " + FormatIpv4(a)); });
        device_ = new CWlanDevice(kClientMac.data());
    }
    void TearDown() override {
        // A failed test must not leave a thread running on a released device.
        StopAddressPolling(device_, QuickSleep());
        device_->Release();
    }
    DiscoveryServices Services() {
        // The services point at members of the fixture, so a thread that uses them must have ended
        // before the fixture is destroyed. TearDown sees to that.
        return DiscoveryServices{&tools_, &resolver_, RecordingSleep(log_)};
    }
    // Re-adds the client's entry after each flush, as a client that keeps talking would.
    void KeepClientListedAt(const Ipv4Address& ip) {
        table_.AddEntry(kHostedIndex, ip, kClientMac);
        listedAt_ = ip;
    }

    // Declared first and so destroyed last: the debug sink stays in place while the other members
    // go.
    DebugCapture debug_;
    std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
    SimNeighbourTable table_;
    SimConsoleTools tools_{&table_, nullptr, nullptr};
    SimResolver resolver_;
    CWlanDevice* device_ = nullptr;
    Ipv4Address listedAt_{};
};

TEST_F(AddressPollingTest, AddressThenNameEndsTheThreadInThatPass) {
    tools_.SetFailing(kFlushArpCacheCommand, true);  // keep the entry through the flush
    KeepClientListedAt(kClientIp);
    resolver_.SetName(kClientIp, "pixel-7");

    ASSERT_TRUE(StartAddressPolling(device_, Services()));
    ASSERT_TRUE(debug_.WaitForFinished(1));

    EXPECT_EQ(device_->ipText.Get(), u"192.168.137.23");
    EXPECT_EQ(device_->hostName.Get(), u"pixel-7");
    // Read right after the finishing text was seen, so the thread has to clear its handle and the
    // polling flag before it gives that text.
    EXPECT_EQ(device_->threadHandle.load(), nullptr);
    EXPECT_EQ(device_->polling.load(), 0);
    // One whole pass and nothing after it: flush, pause, listing, lookup. A second "pause 500"
    // would mean that the thread went on although it had the name.
    const std::vector<std::string> expected = {"netsh interface ip delete arpcache", "pause 500",
                                               "arp -a", "lookup 192.168.137.23"};
    EXPECT_EQ(log_->Events(), expected);

    // A later stop finds the thread gone and does not wait.
    auto stopLog = std::make_shared<EventLog>();
    StopAddressPolling(device_, RecordingSleep(stopLog));
    EXPECT_TRUE(stopLog->Events().empty());
}

TEST_F(AddressPollingTest, FailingLookupKeepsPollingAndFollowsTheLatestAddress) {
    tools_.SetFailing(kFlushArpCacheCommand, true);
    KeepClientListedAt(kClientIp);  // the resolver knows no name for it

    ASSERT_TRUE(StartAddressPolling(device_, Services()));
    // Without a name each pass looks the address up again, so the same lookup has to come three
    // times.
    ASSERT_TRUE(log_->WaitFor("lookup 192.168.137.23", 3));
    EXPECT_EQ(device_->ipText.Get(), u"192.168.137.23");

    // The old entry goes first so that the client is never listed at two addresses. A pass that
    // falls between the two calls finds nothing and leaves the address as it was.
    table_.RemoveEntry(kHostedIndex, kClientIp);
    KeepClientListedAt(kMovedIp);
    ASSERT_TRUE(log_->WaitFor("lookup 192.168.137.42", 2));
    EXPECT_EQ(device_->ipText.Get(), u"192.168.137.42");
    EXPECT_NE(device_->threadHandle.load(), nullptr);  // still polling

    // Gone from the table: passes change nothing and the last address stays.
    table_.Flush();
    const int listings = log_->Count("arp -a");
    // Two more listings, because only when the second begins is it certain that the pass with the
    // first one, made after the flush, has run to its end.
    ASSERT_TRUE(log_->WaitFor("arp -a", listings + 2));
    EXPECT_EQ(device_->ipText.Get(), u"192.168.137.42");

    StopAddressPolling(device_, QuickSleep());
    EXPECT_EQ(device_->threadHandle.load(), nullptr);
    EXPECT_EQ(device_->polling.load(), 0);
    EXPECT_TRUE(device_->hostName.Get().empty());
    EXPECT_TRUE(debug_.WaitForFinished(1));

    // Every listing was preceded by a 500 ms pause, and the flush came first, once.
    const std::vector<std::string> events = log_->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "netsh interface ip delete arpcache");
    EXPECT_EQ(log_->Count("netsh interface ip delete arpcache"), 1);
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i] == "arp -a") {
            // Guards events[i - 1] below, and also says that a listing can never be the first
            // event.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(events[i - 1], "pause 500") << "event " << i;
        }
    }
}

TEST_F(AddressPollingTest, NameArrivingLateEndsThePassItArrivesIn) {
    tools_.SetFailing(kFlushArpCacheCommand, true);
    KeepClientListedAt(kClientIp);
    SimResolverAnswer answer;
    answer.name = "laptop";
    // Three lookups fail and the fourth gives the name. Each pass makes one listing and one
    // lookup, so both counts below are 4.
    answer.failuresFirst = 3;
    resolver_.SetAnswer(kClientIp, answer);

    ASSERT_TRUE(StartAddressPolling(device_, Services()));
    ASSERT_TRUE(debug_.WaitForFinished(1));
    EXPECT_EQ(device_->hostName.Get(), u"laptop");
    EXPECT_EQ(resolver_.LookupCount(kClientIp), 4);
    EXPECT_EQ(log_->Count("arp -a"), 4);
}

TEST_F(AddressPollingTest, StopDuringTheFlushEndsWithoutListing) {
    std::atomic<bool> flushing{false};
    // Replaces the fixture's hook, so it has to log the command itself.
    tools_.SetCommandHook([this, &flushing](std::u16string_view line) {
        log_->Add(qm::Utf16ToUtf8(line));
        if (line == kFlushArpCacheCommand) {
            flushing.store(true);
            // Holds the polling thread inside the flush until the stop has cleared the flag, so
            // the stop is certain to fall within the flush.
            while (device_->polling.load() != 0) {
                std::this_thread::yield();
            }
        }
    });
    KeepClientListedAt(kClientIp);
    resolver_.SetName(kClientIp, "pixel-7");

    ASSERT_TRUE(StartAddressPolling(device_, Services()));
    // Without this wait the stop could come before the thread had even reached the flush.
    while (!flushing.load()) {
        std::this_thread::yield();
    }
    StopAddressPolling(device_, QuickSleep());

    EXPECT_EQ(device_->threadHandle.load(), nullptr);
    EXPECT_TRUE(debug_.WaitForFinished(1));
    // The client was listed and its name known, so a thread that went on after the flush would
    // have found both.
    EXPECT_EQ(tools_.RunCount(kListArpCommand), 0);
    EXPECT_EQ(resolver_.TotalLookups(), 0);
    EXPECT_TRUE(device_->ipText.Get().empty());
    EXPECT_TRUE(device_->hostName.Get().empty());
    // The hook refers to the local variable flushing and must be gone before that variable is.
    tools_.SetCommandHook(nullptr);
}

TEST_F(AddressPollingTest, EmptyMacTextEndsAtOnceWithoutCommandsOrDebugText) {
    device_->macText = {};
    // Run on this thread so that the absence of debugger text is certain, with a handle of a
    // finished thread standing in for the thread's own.
    auto* handle = new std::thread([] {});
    // Joined first, because destroying a std::thread that is still joinable ends the program.
    handle->join();
    // Handle stored and flag at 1 is how ArpProc finds a device whose polling is on. It must clear
    // both, even on this early way out.
    device_->threadHandle.store(handle);
    device_->polling.store(1);
    ArpProc(device_, Services());

    EXPECT_EQ(device_->threadHandle.load(), nullptr);
    EXPECT_EQ(device_->polling.load(), 0);
    EXPECT_TRUE(log_->Events().empty());
    EXPECT_EQ(debug_.FinishedCount(), 0);

    // Started as a thread, it ends by itself.
    ASSERT_TRUE(StartAddressPolling(device_, Services()));
    StopAddressPolling(device_, QuickSleep());
    EXPECT_TRUE(log_->Events().empty());
    EXPECT_TRUE(device_->ipText.Get().empty());
}

TEST_F(AddressPollingTest, HostNamesThatAreNotUtf8AreDecodedBestEffort) {
    struct Case {
        std::string bytes;
        std::u16string name;
    };
    // The bytes c3 a9 are a valid pair and give one letter. A lone e9, each of ff and fe, and a c3
    // cut off at the end give one U+FFFD apiece. The s suffix keeps the fifth character after the
    // NUL.
    const Case cases[] = {
        {"caf\xc3\xa9", u"caf\u00e9"}, {"caf\xe9-pc", u"caf\ufffd-pc"},
        {"\xff\xfe", u"\ufffd\ufffd"}, {"tab\xc3", u"tab\ufffd"},
        {"nul\0x"s, u"nul\0x"s},
    };
    tools_.SetFailing(kFlushArpCacheCommand, true);
    KeepClientListedAt(kClientIp);
    // A running total, since the log keeps the texts of earlier cases: 1 for the first case and 5
    // for the last.
    int finished = 0;
    for (const Case& c : cases) {
        // A new device for each case, so the name checked cannot be left over from the one before.
        auto* device = new CWlanDevice(kClientMac.data());
        resolver_.SetName(kClientIp, c.bytes);
        ASSERT_TRUE(StartAddressPolling(device, Services()));
        ASSERT_TRUE(debug_.WaitForFinished(++finished));
        StopAddressPolling(device, QuickSleep());
        EXPECT_EQ(device->hostName.Get(), c.name);
        device->Release();
    }
}

TEST_F(AddressPollingTest, ThrowingToolsNeitherEndThePollingNorTheProgram) {
    class ThrowingRunner : public CommandRunner {
    public:
        bool RunCommand(std::u16string_view line, std::string*) override {
            // Counted before the throw, so a listing that fails is counted too.
            ++runs;
            if (line == kListArpCommand) {
                throw std::runtime_error("tool failed");
            }
            return true;
        }
        // Atomic because the polling thread writes it while the test reads it.
        std::atomic<int> runs{0};
    } runner;
    device_->ipText.Set(u"keep");
    ASSERT_TRUE(StartAddressPolling(device_, DiscoveryServices{&runner, &resolver_, QuickSleep()}));
    // Five runs are the one flush and four listings. By then at least three listings have thrown
    // and the thread has gone on after each.
    while (runner.runs.load() < 5) {
        std::this_thread::yield();
    }
    EXPECT_NE(device_->threadHandle.load(), nullptr);
    // runner is a local variable that the thread uses, so the thread must have ended before this
    // function returns.
    StopAddressPolling(device_, QuickSleep());
    EXPECT_TRUE(debug_.WaitForFinished(1));
    EXPECT_TRUE(device_->ipText.Get().empty());  // cleared at the start, never set after
}

TEST_F(AddressPollingTest, StartRefusesWhatItCannotDo) {
    ThreadHandle running = nullptr;
    struct Case {
        const char* name;
        bool nullDevice;
        bool nullRunner;
        bool nullResolver;
        bool threadAlreadyStored;
        bool failThreadAllocation;
    };
    // Each case puts exactly one obstacle in the way, so the refusal can only come from that one.
    const Case cases[] = {
        {"no device", true, false, false, false, false},
        {"no runner", false, true, false, false, false},
        {"no resolver", false, false, true, false, false},
        {"a thread already runs", false, false, false, true, false},
        {"thread cannot be created", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        DiscoveryServices services = Services();
        if (c.nullRunner) {
            services.runner = nullptr;
        }
        if (c.nullResolver) {
            services.resolver = nullptr;
        }
        if (c.threadAlreadyStored) {
            running = new std::thread([] {});
            running->join();
            device_->threadHandle.store(running);
        }
        if (c.failThreadAllocation) {
            // Makes the next allocation of a std::thread fail. Reset below clears the setting, so
            // later cases are not affected.
            qm::AllocationFaults::FailNth<std::thread>(1);
        }
        EXPECT_FALSE(StartAddressPolling(c.nullDevice ? nullptr : device_, services)) << c.name;
        if (c.failThreadAllocation) {
            EXPECT_EQ(qm::AllocationFaults::Reset(), 1) << c.name;
        }
        EXPECT_EQ(device_->polling.load(), 0) << c.name;
        // A refused start must leave a handle that was already there in place, and must not leave
        // one of its own.
        EXPECT_EQ(device_->threadHandle.load(), c.threadAlreadyStored ? running : nullptr)
            << c.name;
        if (c.threadAlreadyStored) {
            // Taken out of the device before it is closed, so that the stop in TearDown finds no
            // thread and does not wait for one.
            CloseThreadHandle(device_->threadHandle.exchange(nullptr));
        }
    }
    EXPECT_TRUE(log_->Events().empty());
    EXPECT_EQ(AddressPollingThreadEntry(nullptr), 0u);
}

// All eight threads share one log, one set of tools and one resolver, so this also tries those
// under use by several threads.
TEST_F(AddressPollingTest, ManyDevicesPollAtOnce) {
    constexpr int kDevices = 8;
    tools_.SetFailing(kFlushArpCacheCommand, true);
    std::vector<CWlanDevice*> devices;
    for (int i = 0; i < kDevices; ++i) {
        const MacAddress mac = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(i)};
        const Ipv4Address ip = {192, 168, 137, static_cast<std::uint8_t>(100 + i)};
        table_.AddEntry(kHostedIndex, ip, mac);
        SimResolverAnswer answer;
        answer.name = "client-" + std::to_string(i);
        // Gives 0, 1, 2, 0, 1, 2, 0 and 1 failures, so the threads end after one, two or three
        // lookups and not all in the same pass.
        answer.failuresFirst = i % 3;
        resolver_.SetAnswer(ip, answer);
        devices.push_back(new CWlanDevice(mac.data()));
    }
    for (CWlanDevice* d : devices) {
        ASSERT_TRUE(StartAddressPolling(d, Services()));
    }
    // Reads from this thread while the polling threads write.
    while (debug_.FinishedCount() < kDevices) {
        for (CWlanDevice* d : devices) {
            const std::u16string ip = d->ipText.Get();
            ASSERT_TRUE(ip.empty() || ip.rfind(u"192.168.137.1", 0) == 0);
        }
        std::this_thread::yield();
    }
    for (int i = 0; i < kDevices; ++i) {
        StopAddressPolling(devices[i], QuickSleep());
        EXPECT_EQ(devices[i]->ipText.Get(), qm::U16("192.168.137." + std::to_string(100 + i)));
        EXPECT_EQ(devices[i]->hostName.Get(), qm::U16("client-" + std::to_string(i)));
        devices[i]->Release();
    }
}

TEST_F(AddressPollingTest, StopChecksEvery600MsUntilTheThreadHasEnded) {
    KeepClientListedAt(kClientIp);  // flushed at once: the client is never found
    ASSERT_TRUE(StartAddressPolling(device_, Services()));
    ASSERT_TRUE(log_->WaitFor("arp -a", 1));
    auto stopLog = std::make_shared<EventLog>();
    StopAddressPolling(device_, RecordingSleep(stopLog));
    EXPECT_EQ(device_->threadHandle.load(), nullptr);
    // How many pauses there are depends on when the thread notices the stop, and there may be
    // none. Only their length is fixed.
    for (const std::string& e : stopLog->Events()) {
        EXPECT_EQ(e, "pause 600");
    }
    EXPECT_TRUE(debug_.WaitForFinished(1));

    // The plain form waits for real, and also returns only once the thread has ended.
    auto* other = new CWlanDevice(kClientMac.data());
    ASSERT_TRUE(StartAddressPolling(other, Services()));
    ASSERT_TRUE(log_->WaitFor("arp -a", 2));
    StopAddressPolling(other);
    EXPECT_EQ(other->threadHandle.load(), nullptr);
    // The log still holds the text from the first device, so the second one brings the total to 2.
    EXPECT_TRUE(debug_.WaitForFinished(2));
    other->Release();
}

// A runner that answers "arp -a" with fixed bytes.
class FixedListing : public CommandRunner {
public:
    explicit FixedListing(std::string listing) : listing_(std::move(listing)) {}
    bool RunCommand(std::u16string_view, std::string* output) override {
        if (output != nullptr) {
            *output = listing_;
        }
        return true;
    }

private:
    std::string listing_;
};

// The standard fixes the sequence of mt19937 for a given seed, so a listing that fails once fails
// again in the next run.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// None of these listings holds the key as a word of its own in lower case: it is absent, broken by
// a NUL, glued to the text before it, or in upper case. The large ones also show that a pass copes
// with 10,485,760 bytes without a match.
TEST(PollingPass, BadListingsChangeNothingWithoutAMatch) {
    const std::string tenMegabytes(10u << 20, 'A');
    struct Case {
        const char* name;
        std::string listing;
    };
    const Case cases[] = {
        {"binary", RandomBytes(1u << 20, 7)},
        {"NUL bytes", std::string(4096, '\0') + "  192.168.137.23  0a-bb\0-0d-ee-0f-f1"s},
        {"10 MB without a space", tenMegabytes},
        {"10 MB of spaces", std::string(10u << 20, ' ')},
        {"10 MB ending in the key glued to text", tenMegabytes + "0a-bb-0d-ee-0f-f1"},
        {"upper-case key", "1.2.3.4 0A-BB-0D-EE-0F-F1 "},
    };
    SimResolver resolver;
    for (const Case& c : cases) {
        FixedListing runner(c.listing);
        auto* device = new CWlanDevice(kClientMac.data());
        // An earlier address makes a wrong change visible, whether it is overwritten or cleared.
        device->ipText.Set(u"10.0.0.1");
        EXPECT_FALSE(RunPollingPass(device, DiscoveryServices{&runner, &resolver, {}},
                                    MacKey(device->macText)))
            << c.name;
        EXPECT_EQ(device->ipText.Get(), u"10.0.0.1") << c.name;
        EXPECT_TRUE(device->hostName.Get().empty()) << c.name;
        device->Release();
    }
    // The devices did have an address, so this shows that a pass looks nothing up unless the key
    // was matched.
    EXPECT_EQ(resolver.TotalLookups(), 0);
}

TEST(PollingPass, AMatchAfterBadBytesStoresTheTokenUnaltered) {
    const std::string junk = "\x01\xfe\x80garbage\r\n";
    // The random bytes may hold spaces of their own. What counts is the last word before the key,
    // here junk, with the three spaces between them skipped.
    FixedListing runner(RandomBytes(1u << 16, 3) + " " + junk + "   0a-bb-0d-ee-0f-f1 dynamic");
    SimResolver resolver;
    auto* device = new CWlanDevice(kClientMac.data());
    EXPECT_FALSE(
        RunPollingPass(device, DiscoveryServices{&runner, &resolver, {}}, MacKey(device->macText)));
    // Control bytes and the line end stay in the stored text, each byte widened to one character.
    EXPECT_EQ(device->ipText.Get(), WidenBytes(junk));
    // Not an address: looked up as inet_addr reads it, 255.255.255.255.
    EXPECT_EQ(resolver.LookupCount({255, 255, 255, 255}), 1);
    device->Release();
}

TEST(PollingPass, MatchWithoutAnAddressKeepsTheEarlierOneAndLooksItUp) {
    // The key comes first, so there is a match but no word before it to take as an address.
    FixedListing runner("0a-bb-0d-ee-0f-f1 dynamic");
    SimResolver resolver;
    resolver.SetName(kClientIp, "pixel-7");
    auto* device = new CWlanDevice(kClientMac.data());
    device->ipText.Set(u"192.168.137.23");
    // True means that the name was found, which is what ends the polling.
    EXPECT_TRUE(
        RunPollingPass(device, DiscoveryServices{&runner, &resolver, {}}, MacKey(device->macText)));
    EXPECT_EQ(device->ipText.Get(), u"192.168.137.23");
    EXPECT_EQ(device->hostName.Get(), u"pixel-7");

    // With no address at all, nothing is looked up.
    auto* fresh = new CWlanDevice(kClientMac.data());
    EXPECT_FALSE(
        RunPollingPass(fresh, DiscoveryServices{&runner, &resolver, {}}, MacKey(fresh->macText)));
    // The one lookup is that of the first device, so the fresh one added none.
    EXPECT_EQ(resolver.TotalLookups(), 1);
    fresh->Release();
    device->Release();
}

TEST(LookupHostName, EmptyAddressOrNoNameLeavesTheNameEmpty) {
    SimResolver resolver;
    auto* device = new CWlanDevice(kClientMac.data());
    // A new device has no address text yet, so the resolver must not be asked at all.
    LookupHostName(device, &resolver);
    EXPECT_EQ(resolver.TotalLookups(), 0);

    device->ipText.Set(u"192.168.137.23");
    LookupHostName(device, &resolver);
    EXPECT_EQ(resolver.LookupCount(kClientIp), 1);
    EXPECT_TRUE(device->hostName.Get().empty());

    resolver.SetName(kClientIp, "");  // an entry whose name is empty
    LookupHostName(device, &resolver);
    EXPECT_TRUE(device->hostName.Get().empty());

    resolver.SetName(kClientIp, "pixel-7");
    // The earlier lookups without a name leave nothing behind that would keep a later one from
    // filling it in.
    LookupHostName(device, &resolver);
    EXPECT_EQ(device->hostName.Get(), u"pixel-7");
    device->Release();
}

}  // namespace
