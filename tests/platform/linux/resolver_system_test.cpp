/*
 * Checks what the Linux back end reads from its surroundings: client names and addresses from a
 * lease file, the sharing policy from a configuration file, and facts about the running process
 * and system. The text parsers are tried on strings, and the classes that read files are then run
 * on a temporary folder, whose files are written before each lookup. Log lines are caught through
 * one sink shared by the whole process, so a test that sets it must also clear it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/leases/lease_resolver.h"
#include "platform/linux/resolver/linux_resolver.h"
#include "platform/linux/system/linux_system.h"
#include "private_netns.h"
#include "temp_dir.h"
#include "util/text.h"

namespace qm::lnx {
namespace {

// The pointer exists only so that its initialiser registers the environment before main runs the
// tests. GoogleTest owns the object and deletes it.
const ::testing::Environment* const kNetns =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateNetnsEnvironment);

// Fields are expiry time, MAC, IP address, host name and client id; a * stands for a name or id
// that is not known.
constexpr char kLeases[] =
    "1700000000 0a:1b:2c:3d:4e:5f 192.168.137.23 phone-anna 01:0a:1b:2c:3d:4e:5f\n"
    "1700000000 0a:1b:2c:3d:4e:60 192.168.137.24 * 01:0a:1b:2c:3d:4e:60\n"
    "garbage line\n"
    "1700000000 0a:1b:2c:3d:4e:61 192.168.137.2 laptop *\n";

TEST(LeaseNamesTest, NamedLeasesOnlyAndExactAddresses) {
    EXPECT_EQ(HostNameFromLeases(kLeases, {192, 168, 137, 23}), "phone-anna");
    EXPECT_EQ(HostNameFromLeases(kLeases, {192, 168, 137, 2}), "laptop");
    EXPECT_EQ(HostNameFromLeases(kLeases, {192, 168, 137, 24}), std::nullopt);
    EXPECT_EQ(HostNameFromLeases(kLeases, {192, 168, 137, 230}), std::nullopt);
    EXPECT_EQ(HostNameFromLeases("", {192, 168, 137, 23}), std::nullopt);
}

// Every lease gives its MAC and IP address, named or not; a line that is not a lease gives none.
TEST(LeaseNamesTest, AddressesOfEveryWellFormedLease) {
    // Five lines go in and three come out, in file order: "garbage line" has too few fields and
    // 999 does not fit in an address byte. The unnamed .24 counts here, though it gives no host
    // name above.
    const std::vector<KnownAddress> known = AddressesFromLeases(
        std::string(kLeases) + "1700000000 0a:1b:2c:3d:4e:62 192.168.137.999 x\n");
    ASSERT_EQ(known.size(), 3u);
    EXPECT_EQ(known[0].mac, (MacBytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    EXPECT_EQ(known[0].address, (Ipv4Bytes{192, 168, 137, 23}));
    EXPECT_EQ(known[1].address, (Ipv4Bytes{192, 168, 137, 24}));
    EXPECT_EQ(known[2].mac, (MacBytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x61}));
    EXPECT_EQ(known[2].address, (Ipv4Bytes{192, 168, 137, 2}));
    EXPECT_TRUE(AddressesFromLeases("").empty());
}

TEST(LeaseFirstResolverTest, OurLeasesFirstThenTheSystemResolver) {
    QM_REQUIRE_PRIVATE_NETNS();  // no DNS server is reachable from the private namespace
    testing::TempDir tmp;
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "leases", kLeases, 0600), 0);
    LinuxResolver system;
    // The resolver is given the address of system and asks it during later lookups, so system is
    // declared first and destroyed last.
    LeaseFirstResolver resolver(&system, tmp.Sub("leases"));
    EXPECT_EQ(resolver.GetHostByAddr({192, 168, 137, 23}), "phone-anna");
    EXPECT_EQ(resolver.GetHostByAddr({192, 168, 137, 24}), std::nullopt);
    // No lease has this address, so the answer comes from the system resolver.
    EXPECT_EQ(resolver.GetHostByAddr({127, 0, 0, 1}).has_value(), true) << "libc names localhost";
    // A lease name wins over the system's answer for the same address.
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "leases",
                                  "0 02:00:00:00:00:01 127.0.0.1 from-lease *\n", 0600),
              0);
    // The same resolver object gives the new name, so it must not hold on to the leases it saw
    // earlier.
    EXPECT_EQ(resolver.GetHostByAddr({127, 0, 0, 1}), "from-lease");
    // An empty path, like the missing file below, is no error: the lookup just finds no lease.
    LeaseFirstResolver withoutLeases(&system, "");
    EXPECT_EQ(withoutLeases.GetHostByAddr({192, 168, 137, 23}), std::nullopt);
    LeaseFirstResolver missingFile(&system, tmp.Sub("absent"));
    EXPECT_EQ(missingFile.GetHostByAddr({192, 168, 137, 23}), std::nullopt);
}

TEST(SharingPolicyTest, FileReadAsTheRegistryValue) {
    // ValueAbsent means that no line sets the key, whose case matters and which does not count
    // behind a #. OtherType means that the key is set to something that is no 32-bit number:
    // 4294967295 is the largest that fits, and one more must not wrap round to 0, which would read
    // as a plain Dword 0.
    struct Case {
        const char* text;
        PolicyValueKind kind;
        std::uint32_t value;
    } cases[] = {
        {"", PolicyValueKind::ValueAbsent, 0},
        {"# nothing here\nOther=1\n", PolicyValueKind::ValueAbsent, 0},
        {"NC_ShowSharedAccessUI=0\n", PolicyValueKind::Dword, 0},
        {"  NC_ShowSharedAccessUI = 1  \n", PolicyValueKind::Dword, 1},
        {"NC_ShowSharedAccessUI=0x10", PolicyValueKind::Dword, 16},
        {"NC_ShowSharedAccessUI=4294967295", PolicyValueKind::Dword, 0xFFFFFFFF},
        {"NC_ShowSharedAccessUI=4294967296", PolicyValueKind::OtherType, 0},
        {"NC_ShowSharedAccessUI=no", PolicyValueKind::OtherType, 0},
        {"NC_ShowSharedAccessUI=", PolicyValueKind::OtherType, 0},
        {"#NC_ShowSharedAccessUI=0", PolicyValueKind::ValueAbsent, 0},
        {"nc_showsharedaccessui=0", PolicyValueKind::ValueAbsent, 0},
    };
    for (const Case& c : cases) {
        const SharingPolicyValue v = ParseSharingPolicy(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        EXPECT_EQ(v.value, c.value) << c.text;
    }
    testing::TempDir tmp;
    // Not even the parent folders exist. A missing file is KeyAbsent, while a file without the key
    // is ValueAbsent.
    LinuxSystem absent(tmp.Sub("etc/quillmoor/policy.conf"), nullptr);
    EXPECT_EQ(absent.ReadSharingPolicy().kind, PolicyValueKind::KeyAbsent);
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "policy.conf", "NC_ShowSharedAccessUI=0\n", 0644), 0);
    LinuxSystem present(tmp.Sub("policy.conf"), nullptr);
    EXPECT_EQ(present.ReadSharingPolicy().kind, PolicyValueKind::Dword);
}

// The policy file through a symbolic link is read like the file itself; one that cannot be
// read, or that others may change, forbids sharing rather than counting as absent.
TEST(SharingPolicyTest, FollowsLinksAndFailsClosed) {
    testing::TempDir tmp;
    const std::string dir = tmp.Path();
    ASSERT_EQ(WriteFileAtomically(dir, "allow.conf", "NC_ShowSharedAccessUI=1\n", 0644), 0);
    ASSERT_EQ(WriteFileAtomically(dir, "forbid.conf", "NC_ShowSharedAccessUI=0\n", 0644), 0);
    ASSERT_EQ(WriteFileAtomically(dir, "open.conf", "NC_ShowSharedAccessUI=1\n", 0644), 0);
    // The text in this file allows sharing, so only the write permission for others can cause the
    // refusal. chmod sets the mode exactly, whatever the umask is.
    ASSERT_EQ(::chmod((dir + "/open.conf").c_str(), 0666), 0);
    ASSERT_EQ(::symlink("allow.conf", (dir + "/to-allow").c_str()), 0);
    ASSERT_EQ(::symlink("forbid.conf", (dir + "/to-forbid").c_str()), 0);
    // The link itself exists, so this is refused, unlike a name that is not there at all.
    ASSERT_EQ(::symlink("missing.conf", (dir + "/dangling").c_str()), 0);
    // Each link names the other, so following them never reaches a file.
    ASSERT_EQ(::symlink("loop-b", (dir + "/loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir + "/loop-b").c_str()), 0);
    // Nothing ever writes to this FIFO, and a plain blocking open for reading would wait for a
    // writer and hang the test.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
    // Giving a file to another owner takes root. For other users the last row repeats the fifo
    // case instead.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(WriteFileAtomically(dir, "foreign.conf", "NC_ShowSharedAccessUI=1\n", 0644), 0);
        ASSERT_EQ(::chown((dir + "/foreign.conf").c_str(), 65534, 65534), 0);
    }
    // A refused file gives Dword 0, just as a file that forbids sharing does, so the log line is
    // what tells the two apart.
    const struct {
        const char* name;
        PolicyValueKind kind;
        std::uint32_t value;
        bool refused;  // forbidden because it could not be trusted (and logged)
    } cases[] = {
        {"absent.conf", PolicyValueKind::KeyAbsent, 0, false},
        {"absent-folder/policy.conf", PolicyValueKind::KeyAbsent, 0, false},
        {"to-allow", PolicyValueKind::Dword, 1, false},
        {"to-forbid", PolicyValueKind::Dword, 0, false},
        {"dangling", PolicyValueKind::Dword, 0, true},
        {"loop-a", PolicyValueKind::Dword, 0, true},
        {"fifo", PolicyValueKind::Dword, 0, true},
        {"folder", PolicyValueKind::Dword, 0, true},
        {"open.conf", PolicyValueKind::Dword, 0, true},
        {root ? "foreign.conf" : "fifo", PolicyValueKind::Dword, 0, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> logged;
        SetBackEndLogSink([&](std::u16string_view t) { logged.emplace_back(t.begin(), t.end()); });
        const SharingPolicyValue v = LinuxSystem(dir + "/" + c.name, nullptr).ReadSharingPolicy();
        // The sink refers to logged, which ends with this round of the loop, so it must be removed
        // before then.
        SetBackEndLogSink(nullptr);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_EQ(v.value, c.value) << c.name;
        // Every refusal says why, naming the file.
        EXPECT_EQ(logged.size(), c.refused ? 1u : 0u) << c.name;
        // EXPECT_EQ carries on after a failure, so the vector may still be empty here and
        // logged[0] must not be touched.
        if (c.refused && !logged.empty()) {
            EXPECT_NE(logged[0].find(c.name), std::string::npos) << logged[0];
        }
    }
}

TEST(LinuxSystemTest, CapabilitiesAndAdministrator) {
    // CAP_NET_ADMIN is bit 12, and 1 << 12 is 0x1000. The mask 0xfff below holds bits 0 to 11 and
    // just misses it. Only the effective set counts, so the same bit in CapPrm does not, and a
    // mask that is not hexadecimal counts as no.
    EXPECT_TRUE(StatusHasNetAdmin("Name:\tx\nCapEff:\t0000000000001000\n"));
    EXPECT_TRUE(StatusHasNetAdmin("CapEff:\t000001ffffffffff\n"));
    EXPECT_FALSE(StatusHasNetAdmin("CapEff:\t0000000000000fff\n"));
    EXPECT_FALSE(StatusHasNetAdmin("CapPrm:\t0000000000001000\n"));
    EXPECT_FALSE(StatusHasNetAdmin("CapEff:\tzz\n"));
    LinuxSystem system("/nonexistent", nullptr);
    // The expected value is worked out from the process itself, so the test holds for root, for a
    // user with the capability and for one without.
    EXPECT_EQ(
        system.IsAdministrator(), ::geteuid() == 0 || [] {
            std::string s;
            return ReadWholeFile("/proc/self/status", &s) == 0 && StatusHasNetAdmin(s);
        }());
}

TEST(LinuxSystemTest, VersionPathClockAndPrompt) {
    int prompts = 0;
    LinuxSystem system("/nonexistent",
                       [&](void*, std::u16string_view title, std::u16string_view page) {
                           ++prompts;
                           EXPECT_EQ(title, u"t");
                           EXPECT_EQ(page, u"p");
                           return 2;
                       });
    OsVersion v;
    ASSERT_TRUE(system.GetOsVersion(&v));
    // Major is compared first, so 7.0 passes though its minor is below 2, while 6.1 would not.
    EXPECT_TRUE(v.major > 6 || (v.major == 6 && v.minor >= 2)) << "the newer start order";
    const std::string exe = qm::Utf16ToUtf8(system.ExecutablePath());
    // Ties the test to the name of its own executable: renaming that program means changing this
    // string.
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "linux_host_tests");
    EXPECT_EQ(system.PathSeparator(), u'/');
    LocalTime t;
    ASSERT_TRUE(system.GetLocalTime(&t));
    EXPECT_GE(t.year, 2024);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    // The callback's return value comes back unchanged.
    EXPECT_EQ(system.ShowAdPrompt(nullptr, u"t", u"p"), 2);
    EXPECT_EQ(prompts, 1);
    // With no callback the prompt answers 1 by itself.
    EXPECT_EQ(LinuxSystem("/x", nullptr).ShowAdPrompt(nullptr, u"t", u"p"), 1);
}

TEST(LinuxSystemTest, ShellOpenRefusesOptionsAndEmptyTargets) {
    LinuxSystem system("/nonexistent", nullptr);
    EXPECT_FALSE(system.ShellOpen(nullptr, u""));
    // A target that begins with a dash could be taken as an option by the program that opens it.
    EXPECT_FALSE(system.ShellOpen(nullptr, u"--help"));
    // The length is given so that the zero character stays inside the string. Passed on as a C
    // string it would end after "a", and something other than the given target would be opened.
    EXPECT_FALSE(system.ShellOpen(nullptr, std::u16string(u"a\0b", 3)));
}

}  // namespace
}  // namespace qm::lnx
