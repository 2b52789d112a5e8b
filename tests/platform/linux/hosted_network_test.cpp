/*
 * Runs the hosted network service against a real hostapd on a bridge inside a private network
 * namespace. The fixture builds the bridge, points the service at temporary run and state
 * directories, and opens a handle whose notifications go to a log. Tests then act through the
 * service's calls or from outside, by killing hostapd, changing the link or flipping a radio
 * switch, and wait in the log for the state change. Because those changes arrive asynchronously,
 * state, files and processes are mostly checked after the matching record was seen.
 */
#include "platform/linux/settings/hosted_settings.h"
#include "platform/linux/wlan/linux_hosted_network.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "message_log.h"
#include "notification_log.h"
#include "platform/linux/common/daemon_record.h"
#include "platform/linux/common/log.h"
#include "platform/linux/common/name_uuid.h"
#include "platform/linux/hostapd/hostapd_control.h"
#include "private_netns.h"
#include "temp_dir.h"
#include "wired_lab.h"

namespace qm::lnx {
namespace {

using namespace wlan;
using testing::MessageLog;
using testing::NotificationLog;
using testing::Recorded;
using testing::WiredLab;

// Initialised before main(), which registers the environment before any test runs. The test
// framework owns and deletes it.
const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

// Reads the state letter that follows the command name in /proc/<pid>/stat: "123 (hostapd) Z ..."
// is a zombie and counts as not alive. A pid of 0 or less, or a stat file that cannot be read,
// counts as not alive too.
bool ProcessAlive(pid_t pid) {
    std::string stat;
    return pid > 0 && ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &stat) == 0 &&
           stat.find(") Z") == std::string::npos;
}

// Kills every child of this process that is not hostapd or dnsmasq: the guardians that would end
// those daemons when this process dies, as a kill of the whole process tree would.
void KillOwnGuardians() {
    // The kernel lists children under the thread that created them, so the children file of every
    // thread has to be read, not just the main thread's.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string children;
        ReadWholeFile(task.path().string() + "/children", &children);
        std::istringstream pids(children);
        pid_t pid = 0;
        while (pids >> pid) {
            // comm ends with a newline, which is why the names are compared as prefixes.
            std::string comm;
            ReadWholeFile("/proc/" + std::to_string(pid) + "/comm", &comm);
            if (comm.rfind("hostapd", 0) != 0 && comm.rfind("dnsmasq", 0) != 0) {
                ::kill(pid, SIGKILL);
            }
        }
    }
}

// Expects the form "aa:bb:cc:dd:ee:ff": byte i is the two digits at offset 3 * i, so the last byte
// is read at 15. std::stoi throws on text that is not hex.
std::array<std::uint8_t, 6> MacBytesOf(const std::string& text) {
    std::array<std::uint8_t, 6> mac{};
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(std::stoi(text.substr(i * 3, 2), nullptr, 16));
    return mac;
}

// Holds one service with one open handle per test. Tests that need other options call Close(),
// change options_ and call Open() again, since the service is given its options at construction.
class HostedNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands before the lab, so that no bridge is created ahead of this check.
        QM_REQUIRE_PRIVATE_NETNS();
        lab_ = std::make_unique<WiredLab>("qmbr0", tmp_.Path());
        lab_->Create();
        options_.runDir = tmp_.Sub("run");
        options_.stateDir = tmp_.Sub("state");
        options_.interfaceName = "qmbr0";
        options_.driver = HostapdDriver::kWired;
        options_.eapUserFile = lab_->EapUsers();
        options_.hostName = "TESTHOST";
        Open();
    }
    // The service goes before the bridge it works on; the other way round it would see its
    // interface vanish during the teardown.
    void TearDown() override {
        Close();
        lab_.reset();
    }
    // A failed ASSERT here leaves just this helper, not the test that called it; a test that must
    // not go on then checks HasFatalFailure() itself.
    void Open() {
        service_ = std::make_unique<LinuxHostedNetwork>(options_);
        ASSERT_EQ(service_->OpenHandle(2, &version_, &handle_), ERROR_SUCCESS);
        // The service keeps a pointer to log_ from here on, so it has to be closed before log_ is
        // destroyed.
        ASSERT_EQ(service_->RegisterNotification(handle_, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                                 &NotificationLog::Callback, &log_),
                  ERROR_SUCCESS);
        ASSERT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_SUCCESS);
    }
    void Close() {
        // Makes a second call harmless: tests close the service themselves and TearDown() closes
        // it again.
        if (service_ != nullptr) {
            service_->CloseHandle(handle_);
            service_.reset();
        }
    }
    // The key length counts the terminating NUL, so "12345678" is passed as 9. The two flags say
    // that the key is a passphrase and that it is persistent.
    Win32Error SetKey(const std::string& passphrase) {
        return service_->HostedNetworkSetSecondaryKey(
            handle_, static_cast<std::uint32_t>(passphrase.size() + 1),
            reinterpret_cast<const std::uint8_t*>(passphrase.c_str()), true, true);
    }
    void StartAndWaitActive() {
        ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
        // The states are numbered 0 for unavailable, 1 for idle and 2 for active, so this waits
        // for the change from idle to active. The start call alone is not taken as proof that the
        // network is up.
        ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(1, 2); }), 0);
        EXPECT_EQ(service_->State(), wlan_hosted_network_active);
    }

    // Declared first and so destroyed last: the directories outlive the lab and the service that
    // use them.
    testing::TempDir tmp_;
    std::unique_ptr<WiredLab> lab_;
    HostedNetworkOptions options_;
    std::unique_ptr<LinuxHostedNetwork> service_;
    // Declared after service_, so it would be destroyed before it; TearDown() resets the service
    // earlier, and that keeps the callback's pointer valid.
    NotificationLog log_;
    std::uint32_t version_ = 0;
    HANDLE handle_ = nullptr;
};

TEST_F(HostedNetworkTest, SettingsAreMadeOnceAndStoredRootOnly) {
    std::uint32_t size = 0;
    void* data = nullptr;
    WLAN_OPCODE_VALUE_TYPE type{};
    ASSERT_EQ(service_->HostedNetworkQueryProperty(
                  handle_, wlan_hosted_network_opcode_connection_settings, &size, &data, &type),
              ERROR_SUCCESS);
    // A 4-byte SSID length, 32 SSID bytes and the 4-byte peer limit make 40.
    ASSERT_EQ(size, 40u);
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings;
    // Copied because the returned block is freed next, while the values are compared twice more
    // below.
    std::memcpy(&settings, data, sizeof settings);
    service_->FreeMemory(data);
    const std::string ssid(reinterpret_cast<char*>(settings.hostedNetworkSSID.ucSSID),
                           settings.hostedNetworkSSID.uSSIDLength);
    EXPECT_EQ(ssid.rfind("TESTHOST_", 0), 0u) << ssid;
    // The peer limit the service chose itself, as nothing has set one so far.
    EXPECT_EQ(settings.dwMaxNumberOfPeers, 100u);
    // A second InitSettings changes nothing.
    ASSERT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_SUCCESS);
    ASSERT_EQ(service_->HostedNetworkQueryProperty(
                  handle_, wlan_hosted_network_opcode_connection_settings, &size, &data, &type),
              ERROR_SUCCESS);
    // The whole struct is compared, so a second call that made a new name would show here.
    EXPECT_EQ(std::memcmp(data, &settings, sizeof settings), 0);
    service_->FreeMemory(data);

    struct stat st {};
    ASSERT_EQ(::stat((options_.stateDir + "/hostednetwork.conf").c_str(), &st), 0);
    // The file can hold the network's keys, so group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new service over the same directory reads the same settings back.
    LinuxHostedNetwork again(options_);
    // HostedNetworkInitSettings() is not called on this service, so equal settings can come only
    // from the state directory.
    HANDLE h = nullptr;
    ASSERT_EQ(again.OpenHandle(2, &version_, &h), ERROR_SUCCESS);
    ASSERT_EQ(again.HostedNetworkQueryProperty(h, wlan_hosted_network_opcode_connection_settings,
                                               &size, &data, &type),
              ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(data, &settings, sizeof settings), 0);
    again.FreeMemory(data);
    again.CloseHandle(h);
}

TEST_F(HostedNetworkTest, SecondaryKeyRules) {
    // The outputs start with values the query should replace: length 1 has to become 0 when no key
    // is set.
    std::uint32_t length = 1;
    std::uint8_t* key = nullptr;
    bool passphrase = true;
    bool persistent = true;
    ASSERT_EQ(
        service_->HostedNetworkQuerySecondaryKey(handle_, &length, &key, &passphrase, &persistent),
        ERROR_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(key, nullptr);
    // The accepted passphrases have 8 to 63 printable ASCII characters. The pairs 7 and 8, and 63
    // and 64, test both edges; the tab, the newline and the two-byte letter test the character
    // rule.
    const std::pair<std::string, Win32Error> cases[] = {
        {"1234567", ERROR_INVALID_PARAMETER},      {"12345678", ERROR_SUCCESS},
        {std::string(63, 'k'), ERROR_SUCCESS},     {std::string(64, 'k'), ERROR_INVALID_PARAMETER},
        {"tab\there1", ERROR_INVALID_PARAMETER},   {"caf\xc3\xa9 au lait", ERROR_INVALID_PARAMETER},
        {"line\nbreak!", ERROR_INVALID_PARAMETER}, {"spaces are fine", ERROR_SUCCESS},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SetKey(text), expected) << text;
    }
    ASSERT_EQ(
        service_->HostedNetworkQuerySecondaryKey(handle_, &length, &key, &passphrase, &persistent),
        ERROR_SUCCESS);
    // "spaces are fine" has 15 characters, and the NUL makes 16.
    ASSERT_EQ(length, 16u) << "the last accepted key, with its NUL";
    EXPECT_STREQ(reinterpret_cast<char*>(key), "spaces are fine");
    EXPECT_TRUE(passphrase);
    // The query hands out a block that the caller has to give back through FreeMemory().
    service_->FreeMemory(key);
    // Length 0 without data deletes it.
    ASSERT_EQ(service_->HostedNetworkSetSecondaryKey(handle_, 0, nullptr, true, true),
              ERROR_SUCCESS);
    ASSERT_EQ(
        service_->HostedNetworkQuerySecondaryKey(handle_, &length, &key, &passphrase, &persistent),
        ERROR_SUCCESS);
    EXPECT_EQ(length, 0u);
}

// A key set as not persistent is used while the service runs and never written to disk: the
// file keeps no key (not the persistent one before it either), and a new service has none.
TEST_F(HostedNetworkTest, AKeyThatIsNotPersistentStaysInMemory) {
    // A persistent key comes first, so that the file has one to lose when the next key replaces
    // it.
    ASSERT_EQ(SetKey("written-to-disk"), ERROR_SUCCESS);
    const std::string memoryOnly = "kept-in-memory";
    ASSERT_EQ(service_->HostedNetworkSetSecondaryKey(
                  handle_, static_cast<std::uint32_t>(memoryOnly.size() + 1),
                  reinterpret_cast<const std::uint8_t*>(memoryOnly.c_str()), true, false),
              ERROR_SUCCESS);
    std::uint32_t length = 0;
    std::uint8_t* key = nullptr;
    // Both flags start as the opposite of what the query should write, so an output left untouched
    // cannot pass for persistent.
    bool passphrase = false;
    bool persistent = true;
    ASSERT_EQ(
        service_->HostedNetworkQuerySecondaryKey(handle_, &length, &key, &passphrase, &persistent),
        ERROR_SUCCESS);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(key), memoryOnly.c_str());
    EXPECT_FALSE(persistent);
    service_->FreeMemory(key);

    HostedSettings onDisk;
    // Reads the file directly, past the running service, which still has the key in memory.
    ASSERT_EQ(HostedSettingsStore(options_.stateDir).Load(&onDisk), 0);
    // Makes sure that real settings were loaded; with an empty record the two key checks below
    // would hold without proving anything.
    EXPECT_TRUE(onDisk.configured || !onDisk.ssid.empty() || onDisk.primaryKey.size() > 0);
    EXPECT_FALSE(onDisk.hasKey);
    EXPECT_TRUE(onDisk.key.empty());

    LinuxHostedNetwork again(options_);
    HANDLE h = nullptr;
    ASSERT_EQ(again.OpenHandle(2, &version_, &h), ERROR_SUCCESS);
    ASSERT_EQ(again.HostedNetworkQuerySecondaryKey(h, &length, &key, &passphrase, &persistent),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 0u) << "the key outlived the service";
    again.CloseHandle(h);
}

TEST_F(HostedNetworkTest, StartStationsAndStop) {
    ASSERT_EQ(SetKey("joinme-please"), ERROR_SUCCESS);
    // Nothing uses the network yet, so there is no use to give up and the stop is refused.
    EXPECT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_INVALID_STATE);
    StartAndWaitActive();
    // Remembered now because the same process has to be looked up after the stop.
    const pid_t hostapd = service_->HostapdPid();
    ASSERT_TRUE(ProcessAlive(hostapd));
    struct stat st {};
    ASSERT_EQ(::stat((options_.runDir + "/hostapd.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // a is still used after b is added, so the reference from the first AddClient() must stay
    // valid across the second call.
    WiredLab::Client& a = lab_->AddClient();
    WiredLab::Client& b = lab_->AddClient();
    lab_->Join(a);
    lab_->Join(b);
    // The address is compared too, because both clients raise the same kind of notification and
    // their order in the log is not fixed.
    const auto joinedA = [&](const Recorded& r) {
        return r.IsPeer(wlan_hosted_network_peer_state_authenticated) &&
               std::memcmp(r.peer.NewState.PeerMacAddress, MacBytesOf(a.mac).data(), 6) == 0 &&
               r.peer.PeerStateChangeReason == wlan_hosted_network_reason_peer_arrived;
    };
    const auto joinedB = [&](const Recorded& r) {
        return r.IsPeer(wlan_hosted_network_peer_state_authenticated) &&
               std::memcmp(r.peer.NewState.PeerMacAddress, MacBytesOf(b.mac).data(), 6) == 0;
    };
    ASSERT_GE(log_.WaitFor(joinedA), 0);
    ASSERT_GE(log_.WaitFor(joinedB), 0);

    WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    // Asked after both arrivals were logged; earlier the peer count could still be 0 or 1.
    ASSERT_EQ(service_->HostedNetworkQueryStatus(handle_, &status), ERROR_SUCCESS);
    EXPECT_EQ(status->HostedNetworkState, wlan_hosted_network_active);
    EXPECT_EQ(status->IPDeviceID, InterfaceGuid("qmbr0"));
    EXPECT_EQ(status->dwNumberOfPeers, 2u);
    service_->FreeMemory(status);

    lab_->Leave(a);
    // A departure is reported as a peer in the invalid state, with the address of the client that
    // left. The reason tells it from other changes.
    ASSERT_GE(log_.WaitFor([&](const Recorded& r) {
        return r.IsPeer(wlan_hosted_network_peer_state_invalid) &&
               std::memcmp(r.peer.NewState.PeerMacAddress, MacBytesOf(a.mac).data(), 6) == 0 &&
               r.peer.PeerStateChangeReason == wlan_hosted_network_reason_peer_departed;
    }),
              0);

    ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    // Waits for active to idle before the process and the files are checked, since these are
    // expected to be gone by then.
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }), 0);
    EXPECT_FALSE(ProcessAlive(hostapd)) << "hostapd ended and was reaped";
    EXPECT_FALSE(std::filesystem::exists(options_.runDir + "/hostapd.conf"));
    EXPECT_FALSE(std::filesystem::exists(options_.runDir + "/hostapd.pid"));
    // The handle registered for this one source, so notifications of another source must not have
    // come through.
    for (const Recorded& r : log_.Records()) {
        EXPECT_EQ(r.source, WLAN_NOTIFICATION_SOURCE_HNWK);
    }
}

TEST_F(HostedNetworkTest, HostapdEndingOnItsOwnMakesTheNetworkIdle) {
    StartAndWaitActive();
    const pid_t hostapd = service_->HostapdPid();
    // The log's size from before the kill is where the search starts, so an older record cannot
    // satisfy the wait.
    const std::size_t before = log_.Size();
    ASSERT_EQ(::kill(hostapd, SIGKILL), 0);
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }, before), 0);
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_FALSE(ProcessAlive(hostapd));
    // The use taken by the start ended together with hostapd, so there is nothing left to stop.
    EXPECT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_INVALID_STATE);
    // It can be started again.
    const std::size_t again = log_.Size();
    // The handle works on after the failure and needs no reopening.
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(1, 2); }, again), 0);
}

TEST_F(HostedNetworkTest, AdapterVanishingMakesTheNetworkUnavailable) {
    StartAndWaitActive();
    const pid_t hostapd = service_->HostapdPid();
    const std::size_t before = log_.Size();
    WiredLab::Ip({"link", "del", "qmbr0"});
    // The change goes from active straight to unavailable (2 to 0), not to idle, because the
    // interface itself is gone.
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 0); }, before), 0);
    EXPECT_FALSE(ProcessAlive(hostapd));
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_INVALID_STATE);
    WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    ASSERT_EQ(service_->HostedNetworkQueryStatus(handle_, &status), ERROR_SUCCESS);
    // Without an interface the status carries an all-zero device id instead of the bridge's.
    EXPECT_EQ(status->IPDeviceID, qm::Guid{});
    service_->FreeMemory(status);
    // Creates the bridge under the same name again; the service has to notice it by itself and go
    // from unavailable to idle, without a new handle.
    lab_->Create();
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(0, 1); }, before), 0);
}

TEST_F(HostedNetworkTest, ModeDisallowedMakesItUnavailable) {
    StartAndWaitActive();
    ASSERT_TRUE(service_->SetModeAllowed(false));
    // Disallowing the mode also stops a network that is running; it does not just refuse the next
    // start.
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 0); }), 0);
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_INVALID_STATE);
    std::uint32_t size = 0;
    void* data = nullptr;
    WLAN_OPCODE_VALUE_TYPE type{};
    ASSERT_EQ(service_->HostedNetworkQueryProperty(handle_, wlan_hosted_network_opcode_enable,
                                                   &size, &data, &type),
              ERROR_SUCCESS);
    // The property is a 32-bit flag, hence the cast before it is compared with 0.
    EXPECT_EQ(*static_cast<std::int32_t*>(data), 0);
    service_->FreeMemory(data);
    ASSERT_TRUE(service_->SetModeAllowed(true));
    // Allowing the mode again leads to idle; the network that was running before is not expected
    // to come back.
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(0, 1); }), 0);
}

TEST_F(HostedNetworkTest, UsesAreCountedPerHandleAndUndoneWhenItCloses) {
    HANDLE other = nullptr;
    ASSERT_EQ(service_->OpenHandle(2, &version_, &other), ERROR_SUCCESS);
    StartAndWaitActive();
    ASSERT_EQ(service_->HostedNetworkStartUsing(other), ERROR_SUCCESS);
    // Takes away the first handle's use, while the use of the other handle remains and keeps
    // hostapd running.
    ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    EXPECT_EQ(service_->State(), wlan_hosted_network_active) << "the other user still uses it";
    const pid_t hostapd = service_->HostapdPid();
    // The other handle closes without a stop call, so closing has to give up its use. As that was
    // the last one, the network goes idle.
    ASSERT_EQ(service_->CloseHandle(other), ERROR_SUCCESS);
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }), 0);
    EXPECT_FALSE(ProcessAlive(hostapd));
    // A closed handle is no longer known, so closing it twice is an error.
    EXPECT_EQ(service_->CloseHandle(other), ERROR_INVALID_HANDLE);
}

TEST_F(HostedNetworkTest, ChangedSettingsWhileActiveMakeItIdleAndHostapdGetsTheNameAsItIs) {
    StartAndWaitActive();
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s{};
    // A newline, quotes, a backslash, a two-byte letter and a control byte, 17 bytes in all.
    // Written raw into hostapd.conf, the newline would split the name and turn the rest into a
    // setting of its own.
    const std::string name = "new\nname=\"x\"\\ \xc3\xa9\x01";
    s.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(name.size());
    std::memcpy(s.hostedNetworkSSID.ucSSID, name.data(), name.size());
    s.dwMaxNumberOfPeers = 5;
    ASSERT_EQ(service_->HostedNetworkSetProperty(
                  handle_, wlan_hosted_network_opcode_connection_settings, sizeof s, &s),
              ERROR_SUCCESS);
    // New settings end the running network and do not restart it; the start further down is what
    // applies them.
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }), 0);
    // One more than the 32 bytes an SSID can have. Just the length changes, so the refusal is due
    // to the length.
    s.hostedNetworkSSID.uSSIDLength = 33;
    EXPECT_EQ(service_->HostedNetworkSetProperty(
                  handle_, wlan_hosted_network_opcode_connection_settings, sizeof s, &s),
              ERROR_INVALID_PARAMETER);
    const std::size_t before = log_.Size();
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(1, 2); }, before), 0);
    std::string conf;
    ASSERT_EQ(ReadWholeFile(options_.runDir + "/hostapd.conf", &conf), 0);
    // The newlines on both sides make this match a whole line, so max_num_sta=50 would not pass.
    EXPECT_NE(conf.find("\nmax_num_sta=5\n"), std::string::npos);
    // hostapd itself reports the name it runs with, escaped as it prints names.
    HostapdControl control;
    ASSERT_EQ(control.Open(options_.runDir + "/hostapd/qmbr0", tmp_.Path()), 0);
    std::string reply;
    ASSERT_EQ(control.Request("GET_CONFIG", &reply, std::chrono::seconds(5)), 0);
    EXPECT_NE(reply.find("ssid=new\\nname=\\\"x\\\"\\\\ \\xc3\\xa9\\x01\n"), std::string::npos)
        << reply;
}

TEST_F(HostedNetworkTest, BadHandlesAndArguments) {
    // A value that OpenHandle() did not return; it has to be refused by lookup, without being
    // followed as a pointer.
    HANDLE bogus = reinterpret_cast<HANDLE>(0x7777);
    EXPECT_EQ(service_->HostedNetworkStartUsing(bogus), ERROR_INVALID_HANDLE);
    EXPECT_EQ(service_->CloseHandle(bogus), ERROR_INVALID_HANDLE);
    // Registering needs a callback, so a null one is refused although the handle and the source
    // are valid.
    EXPECT_EQ(service_->RegisterNotification(handle_, WLAN_NOTIFICATION_SOURCE_HNWK, true, nullptr,
                                             nullptr),
              ERROR_INVALID_PARAMETER);
    HANDLE h = nullptr;
    // The fixture opens its handle with version 2; 3 is refused.
    EXPECT_EQ(service_->OpenHandle(3, &version_, &h), ERROR_INVALID_PARAMETER);
    std::uint32_t size = 0;
    void* data = nullptr;
    WLAN_OPCODE_VALUE_TYPE type{};
    // The handle and output pointers are valid here, so the refusal comes from the opcode.
    EXPECT_EQ(service_->HostedNetworkQueryProperty(
                  handle_, wlan_hosted_network_opcode_station_profile, &size, &data, &type),
              ERROR_INVALID_PARAMETER);
    int local = 0;
    service_->FreeMemory(&local);  // not ours: ignored, not freed
}

// A run killed together with its guardians (a kill of the whole tree, the OOM killer) leaves
// hostapd running; the next run ends it.
TEST_F(HostedNetworkTest, LeftoverHostapdOfAKilledRunIsEnded) {
    // The service is closed before fork() because the child gets a copy of the calling thread
    // only; a service with threads of its own would not work there.
    service_->CloseHandle(handle_);
    service_.reset();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Not deleted, as the child ends by a signal: no destructor runs, so nothing stops hostapd
        // in the orderly way.
        LinuxHostedNetwork* dying = new LinuxHostedNetwork(options_);
        HANDLE h = nullptr;
        std::uint32_t v = 0;
        const bool ok = dying->OpenHandle(2, &v, &h) == ERROR_SUCCESS &&
                        dying->HostedNetworkStartUsing(h) == ERROR_SUCCESS;
        // Has to happen before the child dies, or the guardians would end hostapd and leave
        // nothing to clean up.
        KillOwnGuardians();
        ::kill(::getpid(), ok ? SIGKILL : SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child ends with SIGKILL if its start worked and with SIGTERM if not, so this also tells
    // the parent that there was a hostapd to leave behind.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The parent does not share the child's memory, so it finds the pid through the record file,
    // matched against the program name and the configuration path.
    const pid_t leftover = FindRecordedDaemon(options_.runDir + "/hostapd.pid", "hostapd",
                                              options_.runDir + "/hostapd.conf");
    ASSERT_TRUE(ProcessAlive(leftover));
    // Works from the run directory alone, without a service object, as a new run would have to.
    LinuxHostedNetwork::CleanupLeftovers(options_.runDir);
    EXPECT_FALSE(ProcessAlive(leftover));
    EXPECT_FALSE(std::filesystem::exists(options_.runDir + "/hostapd.conf"));
}

// The bridge stands in for a radio: a sysfs tree gives it a phy with an rfkill switch, and a
// FIFO stands in for /dev/rfkill's events.
class RadioSwitchTest : public HostedNetworkTest {
protected:
    void SetUp() override {
        // Repeated although the base SetUp() has it too, because a return from that function would
        // not end this one.
        QM_REQUIRE_PRIVATE_NETNS();
        HostedNetworkTest::SetUp();
        // The base class opened the service without the radio options, so it is closed and opened
        // again once the tree and the FIFO exist.
        Close();
        const std::string sys = tmp_.Sub("sys");
        std::filesystem::create_directories(sys + "/class/net/qmbr0/phy80211");
        // The same name, phy0, stands in the rfkill entry below; that is what ties the switch to
        // the interface's radio.
        std::ofstream(sys + "/class/net/qmbr0/phy80211/name") << "phy0\n";
        std::filesystem::create_directories(sys + "/class/rfkill/rfkill0");
        std::ofstream(sys + "/class/rfkill/rfkill0/name") << "phy0\n";
        std::ofstream(sys + "/class/rfkill/rfkill0/type") << "wlan\n";
        // Creates the soft and hard files, both off, so the service finds a complete entry when it
        // opens.
        SetSwitch(false, false);
        events_ = tmp_.Sub("rfkill");
        ASSERT_EQ(::mkfifo(events_.c_str(), 0600), 0);
        options_.sysRoot = sys;
        options_.rfkillEvents = events_;
        Open();
    }
    // Changes what the files say and sends no event; a test that wants the service to hear of it
    // calls Announce() as well. The streams are temporaries, so each file is written and closed by
    // the end of its statement.
    void SetSwitch(bool soft, bool hard) {
        const std::string dir = tmp_.Sub("sys/class/rfkill/rfkill0/");
        std::ofstream(dir + "soft") << (soft ? "1\n" : "0\n");
        std::ofstream(dir + "hard") << (hard ? "1\n" : "0\n");
    }
    // One rfkill event (idx, type wlan, op change, soft, hard), as the kernel sends it.
    void Announce(bool soft, bool hard) {
        // Opening a FIFO for writing without blocking fails when nobody has it open for reading,
        // so a valid descriptor shows that the service is listening.
        const int fd = ::open(events_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "the service listens on the events";
        const std::uint8_t event[8] = {
            0, 0, 0, 0, 1, 2, static_cast<std::uint8_t>(soft), static_cast<std::uint8_t>(hard)};
        ASSERT_EQ(::write(fd, event, sizeof event), static_cast<ssize_t>(sizeof event));
        ::close(fd);
    }

    std::string events_;
};

TEST_F(RadioSwitchTest, BlockedRadioRefusesTheStartInWords) {
    // Created before the start, so that the refusal is said while it listens.
    MessageLog messages;
    // No event is announced, so the start has to read the switch itself.
    SetSwitch(true, false);
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_NOT_READY);
    EXPECT_NE(messages.WaitFor("rfkill soft block"), "");
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_EQ(service_->HostapdPid(), 0) << "hostapd is not even tried";
    SetSwitch(false, true);
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_NOT_READY);
    EXPECT_NE(messages.WaitFor("switched off by a hardware switch"), "");
    SetSwitch(false, false);
    // Runs on the same handle after two refusals, which shows that they left no state behind that
    // blocks a start.
    StartAndWaitActive();
}

TEST_F(RadioSwitchTest, BlockWhileRunningStopsTheHotspotAndSaysWhy) {
    MessageLog messages;
    StartAndWaitActive();
    const pid_t hostapd = service_->HostapdPid();
    const std::size_t before = log_.Size();
    // The files change before the event goes out, so they already agree with the event if the
    // service reads them when it arrives.
    SetSwitch(true, false);
    Announce(true, false);
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }, before), 0);
    // The notification's data is two 4-byte states, one for the software and one for the hardware
    // switch, hence 8 bytes. The search starts at the same point as the one above, so the order of
    // the two records does not matter.
    EXPECT_GE(log_.WaitFor(
                  [](const Recorded& r) {
                      return r.code == wlan_hosted_network_radio_state_change && r.size == 8;
                  },
                  before),
              0);
    const std::string said = messages.WaitFor("stopped");
    EXPECT_NE(said.find("qmbr0"), std::string::npos) << said;
    EXPECT_NE(said.find("rfkill soft block"), std::string::npos) << said;
    EXPECT_FALSE(ProcessAlive(hostapd));
    // Unblocked, it starts again; the events' writer went away meanwhile and a new one is
    // heard.
    SetSwitch(false, false);
    Announce(false, false);
    StartAndWaitActive();
    const std::size_t again = log_.Size();
    // This time the hardware switch, so that the words have to follow the kind of block.
    SetSwitch(false, true);
    Announce(false, true);
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }, again), 0);
    EXPECT_NE(messages.WaitFor("rfkill hard block"), "");
}

// A start the system refuses (here its folder cannot be made) is refused in words, and the
// words reach the caller that collects them on its thread, as the service's worker does.
TEST_F(HostedNetworkTest, AStartTheSystemRefusesGivesTheCallerTheReason) {
    Close();
    // A regular file used as the parent makes creating the folder fail with "Not a directory".
    // This also works for root, whom missing permissions would not stop.
    const std::string file = tmp_.Sub("not-a-folder");
    std::ofstream(file) << "a file\n";
    options_.runDir = file + "/run";
    Open();
    MessageLog messages;
    // Set up on the calling thread before the start, because it collects the words said on that
    // thread.
    const FailureWords words;
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_GEN_FAILURE);
    const std::string reason = "The hotspot cannot start: the folder " + options_.runDir +
                               " cannot be made (Not a directory).";
    EXPECT_EQ(words.Text(), reason);
    // The reason goes to the caller and to the log, where it must appear once and not be repeated
    // at every level that passes the error on.
    EXPECT_EQ(messages.Count(reason), 1u);
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_EQ(service_->HostapdPid(), 0);
}

// A radio switched off takes its interfaces down, and the link event may be read before the
// rfkill event: the switch is the reason given then, not the interface.
TEST_F(RadioSwitchTest, InterfaceDownOnASwitchedOffRadioNamesTheSwitch) {
    struct Case {
        bool soft;
        bool hard;
        const char* words;
    };
    for (const Case& c :
         {Case{true, false, "rfkill soft block"}, Case{false, true, "rfkill hard block"}}) {
        SCOPED_TRACE(c.words);
        // A new log per round, so that "stopped" from the first round cannot answer for the
        // second.
        MessageLog messages;
        // The previous round left the switch on and the link down; both are undone here, or the
        // start would be refused.
        SetSwitch(false, false);
        WiredLab::Ip({"link", "set", "qmbr0", "up"});
        StartAndWaitActive();
        const pid_t hostapd = service_->HostapdPid();
        const std::size_t before = log_.Size();
        SetSwitch(c.soft, c.hard);  // no rfkill event: only the link's
        WiredLab::Ip({"link", "set", "qmbr0", "down"});
        ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }, before), 0);
        EXPECT_GE(log_.WaitFor(
                      [](const Recorded& r) {
                          return r.code == wlan_hosted_network_radio_state_change && r.size == 8;
                      },
                      before),
                  0);
        const std::string said = messages.WaitFor("stopped");
        EXPECT_NE(said.find("The hotspot on qmbr0 stopped: The Wi-Fi radio of qmbr0"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(c.words), std::string::npos) << said;
        // The message for a plain link loss contains "taken down"; here it would hide the real
        // cause.
        EXPECT_EQ(said.find("taken down"), std::string::npos) << said;
        EXPECT_FALSE(ProcessAlive(hostapd));
    }
}

// hostapd's accept list and the access mode's nftables table follow the service: from the files
// at the start, then through the control interface and nft while it runs; both go at the stop.
TEST_F(HostedNetworkTest, HostapdAndTheAdmissionTableFollowTheAccessMode) {
    Close();
    // Set between Close() and Open(), because the service takes its options at construction. The
    // test's own table name keeps it apart from other tables.
    options_.admissionTable = "qmtest_admit";
    Open();
    // The ASSERTs inside Open() do not end this test, so a failed Open() is caught here.
    ASSERT_FALSE(HasFatalFailure());
    const MacAddress phone{0x3c, 0x22, 0xfb, 0x9d, 0x04, 0x71};
    const MacAddress laptop{0x02, 0, 0, 0, 0, 0x01};
    // Opens a new control connection per question. A failure comes back as "<no answer>", so it
    // shows up as a failed comparison with the text in the output.
    const auto hostapd = [&](const std::string& request) {
        HostapdControl control;
        std::string reply;
        if (control.Open(options_.runDir + "/hostapd/qmbr0", tmp_.Path()) != 0 ||
            control.Request(request, &reply, std::chrono::seconds(5)) != 0) {
            return std::string("<no answer>");
        }
        return reply;
    };
    const auto table = [] {
        const ToolResult r =
            RunTool({FindSystemTool("nft"), "list", "table", "inet", "qmtest_admit"});
        return r.exitCode == 0 ? r.output : std::string("<none>");
    };
    // Both calls come before the start, so the first checks below cover what hostapd reads from
    // its files; the later changes go to the running daemon.
    ASSERT_EQ(service_->AllowDevice(phone), ERROR_SUCCESS);
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kAllowList), ERROR_SUCCESS);
    EXPECT_EQ(table(), "<none>") << "nothing while the hotspot is off";
    StartAndWaitActive();

    std::string conf;
    std::string accept;
    ASSERT_EQ(ReadWholeFile(options_.runDir + "/hostapd.conf", &conf), 0);
    ASSERT_EQ(ReadWholeFile(options_.runDir + "/hostapd.accept", &accept), 0);
    // With macaddr_acl=1 hostapd accepts only the addresses in its accept list.
    EXPECT_NE(conf.find("\nmacaddr_acl=1\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\naccept_mac_file=" + options_.runDir + "/hostapd.accept\n"),
              std::string::npos);
    EXPECT_EQ(accept, "3c:22:fb:9d:04:71\n");
    // Compared whole, so an additional address would fail the test too.
    EXPECT_EQ(hostapd("ACCEPT_ACL SHOW"), "3c:22:fb:9d:04:71 VLAN_ID=0\n");
    EXPECT_NE(table().find("elements = { 3c:22:fb:9d:04:71 }"), std::string::npos) << table();
    // The allow list also filters traffic to this machine itself, which is what the input hook
    // stands for; the ask mode below has none.
    EXPECT_NE(table().find("hook input"), std::string::npos) << table();

    // hostapd keeps running through both changes, so its answer shows that its list was updated in
    // place.
    ASSERT_EQ(service_->AllowDevice(laptop), ERROR_SUCCESS);
    ASSERT_EQ(service_->ForgetDevice(phone), ERROR_SUCCESS);
    EXPECT_EQ(hostapd("ACCEPT_ACL SHOW"), "02:00:00:00:00:01 VLAN_ID=0\n");
    EXPECT_NE(table().find("elements = { 02:00:00:00:00:01 }"), std::string::npos) << table();

    // Asking forwards nothing for others but serves them; open has no table.
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kAsk), ERROR_SUCCESS);
    EXPECT_NE(table().find("hook forward"), std::string::npos) << table();
    EXPECT_EQ(table().find("hook input"), std::string::npos) << table();
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kOpen), ERROR_SUCCESS);
    EXPECT_EQ(table(), "<none>");
    ASSERT_EQ(service_->SetAccessMode(AccessMode::kAsk), ERROR_SUCCESS);
    // Open mode removed the table, not the list of devices: back in ask mode the table is built
    // again with the laptop in it.
    EXPECT_NE(table().find("elements = { 02:00:00:00:00:01 }"), std::string::npos) << table();
    EXPECT_EQ(hostapd("ACCEPT_ACL SHOW"), "02:00:00:00:00:01 VLAN_ID=0\n");

    ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }), 0);
    EXPECT_EQ(table(), "<none>");
    // The accept file goes together with the rest of the run's files, so no address list stays
    // behind in the run directory.
    EXPECT_FALSE(std::filesystem::exists(options_.runDir + "/hostapd.accept"));
}

TEST_F(HostedNetworkTest, InterfaceTakenDownStopsTheHotspotAndSaysWhy) {
    MessageLog messages;
    StartAndWaitActive();
    const pid_t hostapd = service_->HostapdPid();
    const std::size_t before = log_.Size();
    // The bridge still exists, it is just down, so the network becomes idle and not unavailable as
    // it does when the bridge is deleted.
    WiredLab::Ip({"link", "set", "qmbr0", "down"});
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }, before), 0);
    EXPECT_NE(messages.WaitFor("the interface qmbr0 was taken down"), "");
    EXPECT_FALSE(ProcessAlive(hostapd));
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
}

TEST_F(HostedNetworkTest, AccessPointDisabledStopsTheHotspotAndSaysWhy) {
    MessageLog messages;
    StartAndWaitActive();
    const pid_t hostapd = service_->HostapdPid();
    const std::size_t before = log_.Size();
    // A second client next to the service's own connection; the change comes from outside, and the
    // service has to learn of it through hostapd.
    HostapdControl control;
    ASSERT_EQ(control.Open(options_.runDir + "/hostapd/qmbr0", tmp_.Path()), 0);
    std::string reply;
    // DISABLE turns the access point off but leaves the hostapd process running, so the end of the
    // process seen below is the service's doing.
    ASSERT_EQ(control.Request("DISABLE", &reply, std::chrono::seconds(5)), 0);
    EXPECT_EQ(reply, "OK\n");
    ASSERT_GE(log_.WaitFor([](const Recorded& r) { return r.IsState(2, 1); }, before), 0);
    EXPECT_NE(messages.WaitFor("stopped: hostapd disabled the access point"), "");
    EXPECT_FALSE(ProcessAlive(hostapd));
}

TEST_F(HostedNetworkTest, AnotherHostapdOnTheInterfaceIsNamedBeforeTheStart) {
    // A real hostapd of someone else's on the same interface, with its own control directory.
    const std::string conf = tmp_.Sub("other.conf");
    std::ofstream(conf) << "interface=qmbr0\ndriver=wired\nctrl_interface=" << tmp_.Sub("other")
                        << "\nieee8021x=1\neap_server=1\neap_user_file=" << lab_->EapUsers()
                        << "\n";
    ChildProcess other;
    ASSERT_EQ(other.Start({FindSystemTool("hostapd"), conf}, tmp_.Sub("other.log")), 0);
    // Up once its control socket is there.
    for (int i = 0; i < 500 && !std::filesystem::exists(tmp_.Sub("other/qmbr0")); ++i) {
        // Waits in steps of 20 ms, at most 500 times, which gives the other daemon about ten
        // seconds to create its socket.
        other.WaitFor(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::filesystem::exists(tmp_.Sub("other/qmbr0")));
    MessageLog messages;
    // Refused before a hostapd of our own is started, as the pid of 0 below confirms.
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_BUSY);
    // The message carries the pid, so that the user can tell which process holds the interface.
    EXPECT_NE(messages.WaitFor("Another hostapd (process " + std::to_string(other.Pid()) +
                               ") already runs on qmbr0"),
              "");
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_EQ(service_->HostapdPid(), 0);
    // Once the other daemon is gone the same handle can start the network, so the refusal was not
    // remembered.
    other.Stop();
    StartAndWaitActive();
}

}  // namespace
}  // namespace qm::lnx
