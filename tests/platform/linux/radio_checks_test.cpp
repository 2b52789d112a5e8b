/*
 * Tests the checks made before an access point starts: blocked radios, rival hostapd processes,
 * the country's radio rules, and the verdict drawn from such facts. The file-reading checks take a
 * root directory, so the tests build small sysfs and proc trees and pass those instead of the
 * machine's own. Regulatory rules go through a chain: a database is searched for a country, the
 * rules found are applied to a list of channels, and a channel or width is then chosen from that
 * list. Applying rules changes the list in place, so it is built afresh for each country. Two
 * tests read the system's installed database and fail where it is missing.
 */
#include "platform/linux/wlan/radio_checks.h"

#include "platform/linux/hostapd/channel_width.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>

#include "temp_dir.h"

namespace qm::lnx {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent directories first, since ofstream makes none. An existing file is
// truncated, which lets a test replace one that a helper wrote. The temporary stream is closed at
// the end of the statement, so the text is on disk before the check reads it.
void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// --- rfkill and the interface's phy, from a sysfs tree of the test's own ---------------------

struct Switch {
    const char* name;
    const char* type;
    bool soft;
    bool hard;
};

class SysfsTree {
public:
    // The directory number comes from the order of the calls, not from the switch's name. In the
    // laptop key case below, phy1 is added first and lands in rfkill0, so only the `name` file can
    // tie a switch to its radio.
    void Add(const Switch& s) {
        const std::string dir = dir_.Sub("class/rfkill/rfkill" + std::to_string(next_++)) + "/";
        Put(dir + "name", std::string(s.name) + "\n");
        Put(dir + "type", std::string(s.type) + "\n");
        Put(dir + "soft", s.soft ? "1\n" : "0\n");
        Put(dir + "hard", s.hard ? "1\n" : "0\n");
    }
    void Wireless(const std::string& interfaceName, const std::string& phy) {
        Put(dir_.Sub("class/net/" + interfaceName + "/phy80211/name"), phy + "\n");
    }
    const std::string& Root() const { return dir_.Path(); }

private:
    testing::TempDir dir_;
    int next_ = 0;
};

TEST(RadioChecksTest, RfkillCountsTheRadiosOwnAndTheMachinesWifiSwitches) {
    struct Case {
        const char* what;
        std::vector<Switch> switches;
        // An empty phy means that the radio is not known.
        const char* phy;
        bool soft;
        bool hard;
    };
    // The expected flags are the combined state of the switches that count: soft and hard are
    // judged apart, and one counted switch with a flag set is enough to set it in the result.
    const Case cases[] = {
        {"none blocked",
         {{"phy0", "wlan", false, false}, {"hci0", "bluetooth", true, true}},
         "phy0",
         false,
         false},
        {"its own soft block", {{"phy0", "wlan", true, false}}, "phy0", true, false},
        {"another radio's block does not count",
         {{"phy0", "wlan", false, false}, {"phy1", "wlan", true, true}},
         "phy0",
         false,
         false},
        {"the laptop's Wi-Fi key counts for every radio",
         {{"phy1", "wlan", false, false}, {"ideapad_wlan", "wlan", false, true}},
         "phy1",
         false,
         true},
        {"a Bluetooth or WWAN switch does not",
         {{"phy0", "wlan", false, false},
          {"hci0", "bluetooth", true, false},
          {"tpacpi_wwan_sw", "wwan", true, true}},
         "phy0",
         false,
         false},
        {"radio unknown: every Wi-Fi switch",
         {{"phy0", "wlan", false, false}, {"phy1", "wlan", true, false}},
         "",
         true,
         false},
    };
    for (const Case& c : cases) {
        // A tree for each case, or the switches of the earlier cases would still be there and
        // count.
        SysfsTree tree;
        for (const Switch& s : c.switches) {
            tree.Add(s);
        }
        const RfkillState state = ReadRfkill(tree.Root(), c.phy);
        EXPECT_EQ(state.soft, c.soft) << c.what;
        EXPECT_EQ(state.hard, c.hard) << c.what;
    }
    // No rfkill class at all (a machine without switches): nothing is blocked.
    const RfkillState none = ReadRfkill("/nonexistent-sysfs", "phy0");
    EXPECT_FALSE(none.soft || none.hard);
}

TEST(RadioChecksTest, PhyComesFromTheInterfacesWirelessLink) {
    SysfsTree tree;
    tree.Wireless("wlp2s0", "phy3");
    // Gives eth0 a directory without phy80211, as a wired interface has. It is thus a different
    // case from absent0, which has no directory at all; both must give an empty name.
    Put(tree.Root() + "/class/net/eth0/address", "00:11:22:33:44:55\n");
    EXPECT_EQ(PhyOfInterface(tree.Root(), "wlp2s0"), "phy3");
    EXPECT_EQ(PhyOfInterface(tree.Root(), "eth0"), "");
    EXPECT_EQ(PhyOfInterface(tree.Root(), "absent0"), "");
    EXPECT_EQ(PhyOfInterface(tree.Root(), "../wlp2s0"), "") << "a name is no path";
}

// --- other hostapd processes, from a proc tree of the test's own ------------------------------

class ProcTree {
public:
    // A process of `uid` whose executable is /usr/sbin/<comm> unless `exe` names another.
    void Process(int pid, const std::string& comm, const std::vector<std::string>& args,
                 int uid = 0, const std::string& exe = {}) {
        const std::string dir = dir_.Sub("proc/" + std::to_string(pid)) + "/";
        Put(dir + "comm", comm + "\n");
        const std::string u = std::to_string(uid);
        // The Uid line holds the real, effective, saved and file-system uid. All four are the same
        // here; a test that needs them to differ writes the status file again afterwards.
        Put(dir + "status", "Name:\t" + comm + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + u +
                                "\t" + u + "\t" + u + "\t" + u + "\nGid:\t0\t0\t0\t0\n");
        // create_symlink stores the target without looking at it, so hostapd need not be installed
        // on the machine that runs the tests.
        fs::create_symlink(exe.empty() ? "/usr/sbin/" + comm : exe, dir + "exe");
        std::string cmdline;
        for (const std::string& a : args) {
            cmdline += a;
            // Each argument ends in a zero byte, as in /proc. It has to be pushed as a character:
            // appending the literal "\0" would add nothing, because it reads as an empty C string.
            cmdline.push_back('\0');
        }
        Put(dir + "cmdline", cmdline);
    }
    // Returns the file's full path, ready to be used as an argument of a process.
    std::string Config(const std::string& name, const std::string& text) {
        Put(dir_.Sub("etc/" + name), text);
        return dir_.Sub("etc/" + name);
    }
    // The process's network namespace link, as /proc shows it ("net:[4026531840]").
    void Namespace(const std::string& entry, const std::string& target) {
        // `entry` is a pid or "self", so it is a string. The process directory may or may not
        // exist by now; create_directories accepts both.
        fs::create_directories(dir_.Sub("proc/" + entry + "/ns"));
        fs::create_symlink(target, dir_.Sub("proc/" + entry + "/ns/net"));
    }
    // Call Process for this pid first: it makes the directory, and create_symlink throws when the
    // parent is missing.
    void Cwd(int pid, const std::string& target) {
        fs::create_symlink(target, dir_.Sub("proc/" + std::to_string(pid) + "/cwd"));
    }
    std::string Root() const { return dir_.Sub("proc"); }
    std::string Etc() const { return dir_.Sub("etc"); }

private:
    testing::TempDir dir_;
};

TEST(RadioChecksTest, AnotherHostapdIsFoundByItsInterface) {
    ProcTree proc;
    const std::string wlan0 = proc.Config("ap0.conf", "driver=nl80211\ninterface=wlan0\n");
    // The commented-out line names wlan0, so a search that looked for the bare text would wrongly
    // tie this file to wlan0.
    const std::string wlan1 = proc.Config("ap1.conf", "# interface=wlan0\ninterface=wlan1\n");
    proc.Process(1, "systemd", {"/sbin/init"});
    proc.Process(200, "hostapd", {"/usr/sbin/hostapd", "-B", "-P", "/run/h.pid", wlan1});
    proc.Process(300, "vim", {"vim", wlan0});  // names the file, is no hostapd
    // Two near misses are present: process 200 mentions wlan0 only in a comment of its file, and
    // process 300 has the right file but is an editor.
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan0", 0), 0);
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan1", 0), 200);
    // The last argument is a pid to leave out; 0 in the other calls leaves out none.
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan1", 200), 0) << "our own hostapd is no other";

    // Added to the same tree, so the same question that gave 0 above must now give this pid.
    proc.Process(400, "hostapd", {"/usr/sbin/hostapd", wlan0});
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan0", 0), 400);
    // "wlan" is a prefix of the configured name, not the name.
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan", 0), 0);
}

TEST(RadioChecksTest, AHostapdInAnotherNetworkNamespaceServesAnotherInterface) {
    ProcTree proc;
    const std::string conf = proc.Config("ap.conf", "interface=wlan0\n");
    proc.Process(600, "hostapd", {"hostapd", conf});
    // "self" stands for the checking process. 600 and 700 share one configuration file and differ
    // only in this link, so the namespace alone decides. The other tests make no such links and
    // still expect a match: a namespace that cannot be read rules no process out.
    proc.Namespace("self", "net:[4026531840]");
    proc.Namespace("600", "net:[4026532999]");
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan0", 0), 0);
    proc.Process(700, "hostapd", {"hostapd", conf});
    proc.Namespace("700", "net:[4026531840]");
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan0", 0), 700);
}

TEST(RadioChecksTest, AnotherHostapdNamedOnItsCommandLineOrRelativeToItsDirectory) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Whether the process gets a working directory link to the directory that holds ap.conf.
        bool relativeConfig;
        int expected;
    };
    // In the -i cases the configuration file does not exist, so the name can only come from the
    // option. "wlan00" checks that the whole name is compared. In the -P case ap.conf does exist
    // in the working directory and names wlan0, so taking the option's value for a configuration
    // would give 500 instead of 0.
    const Case cases[] = {
        {"-i with a list", {"hostapd", "-i", "wlan9,wlan0", "/nonexistent.conf"}, false, 500},
        {"-i glued to its value", {"hostapd", "-iwlan0", "/nonexistent.conf"}, false, 500},
        {"-i naming another", {"hostapd", "-i", "wlan00", "/nonexistent.conf"}, false, 0},
        {"a relative file in its working directory", {"hostapd", "-B", "ap.conf"}, true, 500},
        {"-P's value is no configuration", {"hostapd", "-P", "ap.conf"}, true, 0},
    };
    for (const Case& c : cases) {
        ProcTree proc;
        proc.Config("ap.conf", "interface=wlan0\n");
        proc.Process(500, "hostapd", c.args);
        if (c.relativeConfig) {
            proc.Cwd(500, proc.Etc());
        }
        EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan0", 0), c.expected) << c.what;
    }
}

// The reproduced fault: any user could name a process hostapd and give it a FIFO as its
// configuration file; the check opened it as root and hung until someone wrote to it.
// FindOtherHostapd runs on a thread of its own here; when it has not returned in 5 s, the FIFO
// is opened for writing to set it free and the test fails.
pid_t FindWithoutHanging(const std::string& procRoot, const std::string& interfaceName,
                         const std::string& fifo) {
    // launch::async forces a real thread. With the default policy the call might be deferred until
    // get(), and wait_for would then report `deferred` at once instead of timing it. The lambda
    // refers to this function's parameters, which is sound because get() finishes before they go.
    auto found = std::async(std::launch::async,
                            [&] { return FindOtherHostapd(procRoot, interfaceName, 0); });
    if (found.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the check blocked on the FIFO " << fifo;
        // O_NONBLOCK keeps the test itself from hanging here: with no reader on the FIFO this open
        // fails at once, which is why the descriptor is checked before it is closed.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        found.wait();
        if (writer >= 0) {
            ::close(writer);
        }
    }
    return found.get();
}

TEST(RadioChecksTest, ACheckNeverBlocksOnAFifoNamedAsConfiguration) {
    ProcTree proc;
    const std::string fifo = proc.Etc() + "/fifo.conf";
    // mkfifo makes no parent directories, and no Config call has created etc in this tree.
    fs::create_directories(proc.Etc());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Root's own hostapd naming a FIFO (a user's file swapped under it): not read, not waited on.
    proc.Process(800, "hostapd", {"/usr/sbin/hostapd", fifo});
    EXPECT_EQ(FindWithoutHanging(proc.Root(), "wlan0", fifo), 0);
    // The fault as reproduced: a process of another user named hostapd.
    ProcTree other;
    // A tree of its own keeps process 800 out of this answer. The executable is left at its
    // default, /usr/sbin/hostapd, so the uid is what sets this process apart from root's hostapd.
    other.Process(810, "hostapd", {"hostapd", fifo}, 65534);
    EXPECT_EQ(FindWithoutHanging(other.Root(), "wlan0", fifo), 0);
}

TEST(RadioChecksTest, OnlyRootsHostapdExecutableCounts) {
    struct Case {
        const char* what;
        const char* comm;
        int uid;
        // Empty for a process without an executable link.
        const char* exe;
        int expected;
    };
    const Case cases[] = {
        {"root's hostapd", "hostapd", 0, "/usr/sbin/hostapd", 900},
        {"root's hostapd after an upgrade replaced its file", "hostapd", 0,
         "/usr/sbin/hostapd (deleted)", 900},
        {"a process of another user named hostapd", "hostapd", 1000, "/usr/sbin/hostapd", 0},
        {"a user's hostapd (its own copy)", "hostapd", 1000, "/home/u/hostapd", 0},
        {"a root process that only calls itself hostapd", "hostapd", 0, "/usr/bin/python3.11", 0},
        {"a kernel thread", "hostapd", 0, "", 0},
    };
    for (const Case& c : cases) {
        ProcTree proc;
        const std::string conf = proc.Config("ap.conf", "interface=wlan0\n");
        // Process would turn an empty `exe` into /usr/sbin/hostapd, so a placeholder is passed and
        // its link removed again below.
        proc.Process(900, c.comm, {"hostapd", conf}, c.uid, *c.exe ? c.exe : "/nonexistent");
        if (!*c.exe) {
            fs::remove(proc.Root() + "/900/exe");  // a kernel thread's link reads ENOENT
        }
        EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan0", 0), c.expected) << c.what;
        // The file names wlan0 only, so even a process that counts must not be reported for wlan9.
        EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan9", 0), 0) << c.what;
    }
    // One uid of the four that is not root's (a set-uid program's real uid) is no root process.
    ProcTree mixed;
    const std::string conf = mixed.Config("ap.conf", "interface=wlan0\n");
    mixed.Process(901, "hostapd", {"hostapd", conf});
    // Replaces the status file only; name, executable and configuration still fit, so the real uid
    // of 1000 is the one reason left for the expected 0.
    Put(mixed.Root() + "/901/status", "Name:\thostapd\nUid:\t1000\t0\t0\t0\n");
    EXPECT_EQ(FindOtherHostapd(mixed.Root(), "wlan0", 0), 0);
}

// A configuration file reached through a link is not followed (the last component), and one
// that is a directory or a device is not read.
TEST(RadioChecksTest, OnlyRegularConfigurationFilesAreRead) {
    ProcTree proc;
    const std::string conf = proc.Config("ap.conf", "interface=wlan0\n");
    const std::string link = proc.Etc() + "/link.conf";
    fs::create_symlink(conf, link);
    // Each argument tests one refusal: a link, a directory and a character device. The link leads
    // to a file that does name wlan0, so following it would give 950.
    proc.Process(950, "hostapd", {"hostapd", link, proc.Etc(), "/dev/null"});
    EXPECT_EQ(FindOtherHostapd(proc.Root(), "wlan0", 0), 0);
}

// --- the regulatory database ------------------------------------------------------------------

struct Rule {
    std::uint32_t startKhz;
    std::uint32_t endKhz;
    std::uint8_t flags;  // 1 no OFDM, 4 DFS, 8 no IR
};

// Writes the database as wireless-regdb lays it out: header, countries with their collection
// pointers (in 4-byte units, a zero one last), then each country's collection and rules.
std::string RegulatoryDatabase(const std::map<std::string, std::vector<Rule>>& countries) {
    // Worked through for SampleDatabase: an 8-byte header, four countries of 4 bytes each and a
    // 4-byte end put the first rule at byte 28. The three rules of "00" start at 28, 44 and 60,
    // and its collection at 76. The whole database comes to 208 bytes.
    std::string db;
    // Big-endian, whatever the machine's own order. The casts keep the low 8 bits, so the higher
    // bits of `v` are dropped without notice.
    const auto be16 = [&db](std::uint32_t v) {
        db.push_back(static_cast<char>(v >> 8));
        db.push_back(static_cast<char>(v));
    };
    const auto be32 = [&](std::uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    };
    // Overwrites two bytes already written. It is needed for the country list, which comes before
    // the collections it points to.
    const auto at16 = [&db](std::size_t at, std::uint32_t v) {
        db[at] = static_cast<char>(v >> 8);
        db[at + 1] = static_cast<char>(v);
    };
    be32(0x52474442);
    // The version, in bytes 4 to 7. The test of damaged databases changes byte 7, its lowest.
    be32(20);
    std::vector<std::size_t> slots;
    for (const auto& [alpha2, rules] : countries) {
        // The key must be exactly two characters: with the 2-byte pointer it fills 4 bytes, and
        // the alignment of all that follows rests on that.
        db += alpha2;
        // Remembers where this country's pointer goes; the zero written next only holds the place.
        slots.push_back(db.size());
        be16(0);
    }
    be32(0);  // the end of the list
    std::size_t n = 0;
    // Must visit the countries in the same order as the loop above, because `n` pairs each one
    // with its slot. The sorted, unchanged map guarantees that: "00", "DE", "JP", "US".
    for (const auto& [alpha2, rules] : countries) {
        // The rules first, each at a 4-byte boundary.
        std::vector<std::size_t> ruleAt;
        for (const Rule& r : rules) {
            ruleAt.push_back(db.size());
            // The rule's own length in bytes: 1 + 1 + 2 + 3 * 4 = 16. A multiple of 4, it also
            // leaves the next rule on a 4-byte boundary.
            db.push_back(16);
            db.push_back(static_cast<char>(r.flags));
            be16(2000);
            be32(r.startKhz);
            be32(r.endKhz);
            be32(40000);
        }
        const std::size_t collection = db.size();
        // Exact division, since the rules end on a 4-byte boundary. For "00", byte 76 is stored as
        // 19, and its rule pointers become 7, 11 and 15.
        at16(slots[n++], static_cast<std::uint32_t>(collection / 4));
        // The length counts three bytes: itself, the number of rules and the zero after it. The
        // rule pointers start at the fourth byte after this one.
        db.push_back(3);
        db.push_back(static_cast<char>(rules.size()));
        db.push_back(0);
        db.push_back(0);  // to the pointers' 2-byte boundary
        for (std::size_t at : ruleAt) {
            be16(static_cast<std::uint32_t>(at / 4));
        }
        // The next country's rules must start where a pointer in 4-byte units can reach them. The
        // collection of "00" ends at byte 86 and is padded to 88.
        while (db.size() % 4 != 0) {
            db.push_back(0);
        }
    }
    return db;
}

// 2.4 GHz as wireless-regdb has it for these countries.
std::string SampleDatabase() {
    // The edges are chosen so that channels fall just inside or outside a rule. Flag value 9 in
    // "00" is 8 + 1, no IR together with no OFDM.
    return RegulatoryDatabase({
        {"00", {{2402000, 2472000, 0}, {2457000, 2482000, 8}, {2474000, 2494000, 9}}},
        {"DE", {{2400000, 2483500, 0}, {5150000, 5250000, 0}}},
        {"JP", {{2402000, 2482000, 0}, {2474000, 2494000, 1}}},
        {"US", {{2400000, 2472000, 0}, {5250000, 5330000, 4}}},
    });
}

TEST(RadioChecksTest, RegulatoryDatabaseGivesACountrysRules) {
    const std::string db = SampleDatabase();
    // One vector serves all the lookups, so each must replace its contents: appending would break
    // the sizes checked after "US" and "00". A country that is not listed must leave it empty.
    std::vector<RegulatoryRule> rules;
    ASSERT_EQ(FindCountryRules(db, "JP", &rules), RegulatoryLookup::kFound);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].startKhz, 2402000u);
    EXPECT_EQ(rules[0].endKhz, 2482000u);
    EXPECT_FALSE(rules[0].noOfdm);
    EXPECT_TRUE(rules[1].noOfdm);
    ASSERT_EQ(FindCountryRules(db, "US", &rules), RegulatoryLookup::kFound);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules[1].dfs);
    EXPECT_FALSE(rules[1].noIr);
    ASSERT_EQ(FindCountryRules(db, "00", &rules), RegulatoryLookup::kFound);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_TRUE(rules[1].noIr);
    EXPECT_EQ(FindCountryRules(db, "QQ", &rules), RegulatoryLookup::kNoCountry);
    EXPECT_TRUE(rules.empty());
}

TEST(RadioChecksTest, DamagedRegulatoryDatabaseIsRefused) {
    const std::string good = SampleDatabase();
    std::vector<RegulatoryRule> rules;
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string otherVersion = good;
    // The lowest byte of the big-endian version, which turns 20 into 19.
    otherVersion[7] = 19;
    // The cuts follow the layout. Without the last 12 of 208 bytes, the collection of "US" at byte
    // 200 is gone and its second rule has lost 4 bytes. Cutting at byte 14 keeps the header, the
    // entry of "00" and the letters "DE" without their pointer.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"wrong magic", badMagic},
        {"another version", otherVersion},
        {"cut inside the rules", good.substr(0, good.size() - 12)},
        {"cut inside the country list", good.substr(0, 14)},
    };
    for (const auto& [what, db] : cases) {
        EXPECT_EQ(FindCountryRules(db, "US", &rules), RegulatoryLookup::kBadDatabase) << what;
    }
    // The database is intact here; a country name that is not two letters long gives the same
    // result.
    EXPECT_EQ(FindCountryRules(good, "USA", &rules), RegulatoryLookup::kBadDatabase);
}

// --- a configured country's rules over the radio's channels ---------------------------------

// 2.4 GHz channels 1 to 14 with the kernel's flags of another domain: all usable, so that only
// the country's rules can take any away.
std::vector<RadioChannel> OpenChannels() {
    std::vector<RadioChannel> channels;
    for (int ch = 1; ch <= 14; ++ch) {
        RadioChannel c;
        // Channel 14 is off the 5 MHz grid: the formula would give 2477, but its centre is at
        // 2484.
        c.frequencyMhz = ch == 14 ? 2484 : 2407 + 5 * ch;
        channels.push_back(c);
    }
    RadioChannel radar;
    radar.frequencyMhz = 5260;  // channel 52
    channels.push_back(radar);
    return channels;
}

TEST(RadioChecksTest, CountryRulesDecideTheChannelInPlaceOfTheKernelsFlags) {
    struct Case {
        const char* country;
        int wanted;
        WifiBand band;
        const char* reasonHas;  // empty: the channel is allowed
    };
    // A channel needs 10 MHz on either side of its centre within a rule. US 11 spans 2452-2472 and
    // just fits; US 13 spans 2462-2482 and does not. "00" 12 spans 2457-2477, which only the no-IR
    // rule holds. JP 14 fits its no-OFDM rule exactly. US 52 spans 5250-5270, inside the DFS rule,
    // while DE's rules stop at 5250.
    const Case cases[] = {
        {"DE", 13, WifiBand::k24GHz, ""},
        {"US", 13, WifiBand::k24GHz, "regulatory domain of US forbids channel 13"},
        {"US", 11, WifiBand::k24GHz, ""},
        {"00", 12, WifiBand::k24GHz, "lets no access point start on channel 12"},
        {"00", 11, WifiBand::k24GHz, ""},
        {"JP", 14, WifiBand::k24GHz, "lets no access point start on channel 14"},
        {"US", 52, WifiBand::k5GHz, "asks for radar detection on channel 52"},
        {"DE", 52, WifiBand::k5GHz, "regulatory domain of DE forbids channel 52"},
    };
    RadioAbilities radio;
    for (const Case& c : cases) {
        std::vector<RegulatoryRule> rules;
        ASSERT_EQ(FindCountryRules(SampleDatabase(), c.country, &rules), RegulatoryLookup::kFound);
        // The channels are filled again for each case, since ApplyCountryRules leaves its marks in
        // the list.
        radio.channels = OpenChannels();
        ApplyCountryRules(rules, &radio.channels);
        int channel = 0;
        const std::string why =
            ChooseRadioChannel(radio, WifiSecurity::kWpa2, c.band, c.wanted, c.country, &channel);
        if (std::string(c.reasonHas).empty()) {
            EXPECT_EQ(why, "") << c.country << " " << c.wanted;
            // An allowed channel must also be handed back unchanged, not replaced by a preferred
            // one.
            EXPECT_EQ(channel, c.wanted) << c.country;
        } else {
            EXPECT_NE(why.find(c.reasonHas), std::string::npos)
                << c.country << " " << c.wanted << ": " << why;
        }
    }
}

TEST(RadioChecksTest, CountryWithoutAUsableChannelLeavesNoChoice) {
    std::vector<RegulatoryRule> rules;
    ASSERT_EQ(FindCountryRules(SampleDatabase(), "DE", &rules), RegulatoryLookup::kFound);
    RadioAbilities radio;
    radio.channels = OpenChannels();
    ApplyCountryRules(rules, &radio.channels);
    int channel = 0;
    // DE's 5 GHz rule in the sample covers 5150-5250 only: channel 52 is outside it.
    EXPECT_NE(ChooseRadioChannel(radio, WifiSecurity::kWpa2, WifiBand::k5GHz, 0, "DE", &channel)
                  .find("lets no access point start on any 5 GHz channel"),
              std::string::npos);
    // With no channel wanted, the first usable of the preferred ones.
    EXPECT_EQ(ChooseRadioChannel(radio, WifiSecurity::kWpa2, WifiBand::k24GHz, 0, "DE", &channel),
              "");
    // Channel 1 comes earlier in the list and fits DE's rule too, so this checks the order of
    // preference and not the order of the list.
    EXPECT_EQ(channel, 6);
}

// --- the verdict --------------------------------------------------------------------------------

StartFacts FineFacts() {
    // Relies on the defaults of StartFacts describing a start without obstacles; the first case
    // below checks exactly that. Every other case changes only the facts it is about.
    StartFacts facts;
    facts.interfaceName = "wlan0";
    return facts;
}

TEST(RadioChecksTest, FirstObstacleToAStart) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(StartFacts*);
        StartObstacle expected;
    };
    // Cases with several facts set fix the order of precedence: another hostapd comes before a
    // block, and a hard block before a soft one.
    const Case cases[] = {
        {"nothing in the way", [](StartFacts*) {}, StartObstacle::kNone},
        {"the interface is gone", [](StartFacts* f) { f->interfaceExists = false; },
         StartObstacle::kInterfaceMissing},
        {"no radio was found at all",
         [](StartFacts* f) {
             // The empty name tells "no radio was found" from "this interface is gone". With the
             // wired driver, in the last case, the same two changes must give kInterfaceMissing
             // instead.
             f->interfaceName.clear();
             f->interfaceExists = false;
         },
         StartObstacle::kNoAccessPointRadio},
        {"another hostapd, even on a blocked radio",
         [](StartFacts* f) {
             f->otherHostapd = 77;
             f->rfkill.soft = true;
         },
         StartObstacle::kInterfaceBusy},
        {"a radio without access-point mode, or not wireless",
         [](StartFacts* f) { f->apRadio = false; }, StartObstacle::kNoAccessPointRadio},
        {"hard block over soft block",
         [](StartFacts* f) {
             f->rfkill = RfkillState{true, true};
         },
         StartObstacle::kHardBlocked},
        {"soft block", [](StartFacts* f) { f->rfkill.soft = true; }, StartObstacle::kSoftBlocked},
        {"blocked while nl80211 did not answer",
         [](StartFacts* f) {
             // With radioRead false, apRadio says nothing about the radio, so it must not lead to
             // kNoAccessPointRadio. The rfkill state does not depend on that answer and still
             // counts.
             f->radioRead = false;
             f->apRadio = false;
             f->rfkill.soft = true;
         },
         StartObstacle::kSoftBlocked},
        {"nl80211 did not answer: the radio is left to hostapd",
         [](StartFacts* f) {
             f->radioRead = false;
             f->apRadio = false;
         },
         StartObstacle::kNone},
        {"the wired test driver has no radio to judge",
         [](StartFacts* f) {
             f->wirelessDriver = false;
             f->apRadio = false;
         },
         StartObstacle::kNone},
        {"but its interface's switch still counts",
         [](StartFacts* f) {
             f->wirelessDriver = false;
             f->rfkill.hard = true;
         },
         StartObstacle::kHardBlocked},
        {"a missing wired interface is missing, not radio-less",
         [](StartFacts* f) {
             f->wirelessDriver = false;
             f->interfaceName.clear();
             f->interfaceExists = false;
         },
         StartObstacle::kInterfaceMissing},
    };
    for (const Case& c : cases) {
        StartFacts facts = FineFacts();
        c.change(&facts);
        const StartProblem problem = CheckStart(facts);
        EXPECT_EQ(problem.obstacle, c.expected) << c.what << ": " << problem.message;
        // The message must be present exactly when there is an obstacle.
        EXPECT_EQ(problem.message.empty(), c.expected == StartObstacle::kNone) << c.what;
    }
}

// The system's database (Debian's wireless-regdb) gives these countries' verdicts on a radio
// that has every 2.4 GHz channel.
TEST(RadioChecksTest, TheSystemsRegulatoryDatabaseDecidesForTheConfiguredCountry) {
    std::string db;
    {
        std::ifstream in("/lib/firmware/regulatory.db", std::ios::binary);
        ASSERT_TRUE(in) << "wireless-regdb is one of the test packages";
        // istreambuf_iterator takes the bytes as they are; istream_iterator would skip those that
        // look like white space and shift every offset.
        db.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Case {
        const char* country;
        int channel;
        bool allowed;
    };
    // These verdicts depend on the installed database, so a change in a country's rules can change
    // them without any change in the code.
    const Case cases[] = {
        {"DE", 13, true}, {"US", 11, true}, {"US", 13, false}, {"JP", 14, false},  // 802.11b only
    };
    for (const Case& c : cases) {
        std::vector<RegulatoryRule> rules;
        ASSERT_EQ(FindCountryRules(db, c.country, &rules), RegulatoryLookup::kFound) << c.country;
        RadioAbilities radio;
        radio.channels = OpenChannels();
        ApplyCountryRules(rules, &radio.channels);
        int channel = 0;
        const std::string why = ChooseRadioChannel(radio, WifiSecurity::kWpa2, WifiBand::k24GHz,
                                                   c.channel, c.country, &channel);
        EXPECT_EQ(why.empty(), c.allowed) << c.country << " " << c.channel << ": " << why;
    }
    std::vector<RegulatoryRule> rules;
    EXPECT_EQ(FindCountryRules(db, "QQ", &rules), RegulatoryLookup::kNoCountry);
}

}  // namespace
}  // namespace qm::lnx

namespace qm::lnx {
namespace {

// --- a configured country's rules and the channel width --------------------------------------

std::vector<RadioChannel> FiveGhzBlock() {
    std::vector<RadioChannel> channels;
    for (const int ch : {36, 40, 44, 48}) {
        RadioChannel c;
        // Gives 5180, 5200, 5220 and 5240 MHz. With 10 MHz on either side they fill 5170-5250, one
        // complete 80 MHz block.
        c.frequencyMhz = 5000 + 5 * ch;
        channels.push_back(c);
    }
    return channels;
}

TEST(RadioChecksTest, CountryRulesBandwidthsDecideTheWidths) {
    // Takes MHz to keep the table readable; the rules themselves are in kHz.
    auto rule = [](std::uint32_t startMhz, std::uint32_t endMhz, std::uint32_t bwMhz, bool autoBw) {
        RegulatoryRule r;
        r.startKhz = startMhz * 1000;
        r.endKhz = endMhz * 1000;
        r.maxBandwidthKhz = bwMhz * 1000;
        r.autoBandwidth = autoBw;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<RegulatoryRule> rules;
        // Channel 36 with the one above it and channel 40 with the one below it are the same 40
        // MHz, 5170-5210, so the two HT40 flags agree in each case.
        bool no80;         // on channel 36
        bool noHt40Plus;   // on channel 36
        bool noHt40Minus;  // on channel 40
    };
    // Joined rules that meet at 5210 with autoBandwidth set carry 80 MHz together; without it,
    // each carries only its own 40. In the gap case the first rule ends at 5205, but channel 40
    // needs 5190-5210, so even the 40 MHz pair fails.
    const Case cases[] = {
        {"one rule of 80 MHz", {rule(5150, 5250, 80, false)}, false, false, false},
        {"one rule of 40 MHz", {rule(5150, 5250, 40, false)}, true, false, false},
        {"one rule of 20 MHz", {rule(5150, 5250, 20, false)}, true, true, true},
        {"two rules that join up",
         {rule(5170, 5210, 40, true), rule(5210, 5250, 40, true)},
         false,
         false,
         false},
        {"two rules that do not",
         {rule(5170, 5210, 40, false), rule(5210, 5250, 40, false)},
         true,
         false,
         false},
        {"a gap between them",
         {rule(5170, 5205, 40, true), rule(5215, 5250, 40, true)},
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        std::vector<RadioChannel> channels = FiveGhzBlock();
        ApplyCountryRules(c.rules, &channels);
        EXPECT_EQ(channels[0].no80Mhz, c.no80) << c.what;
        EXPECT_EQ(channels[0].noHt40Plus, c.noHt40Plus) << c.what;
        EXPECT_EQ(channels[1].noHt40Minus, c.noHt40Minus) << c.what;
    }
}

TEST(RadioChecksTest, TheSystemsRegulatoryDatabaseDecidesTheWidth) {
    std::string db;
    {
        std::ifstream in("/lib/firmware/regulatory.db", std::ios::binary);
        ASSERT_TRUE(in) << "wireless-regdb is one of the test packages";
        db.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // One radio serves every case, with both bands described, so the differences in width come
    // from the band, the channel and the country's rules.
    RadioAbilities radio;
    radio.band24 = {true, 0x09ff, false, 0, true, 0x02};
    radio.band5 = {true, 0x09ff, true, 0x339071f6, true, 0x04};
    struct Case {
        const char* country;
        WifiBand band;
        int channel;
        int width;  // 0: the domain lets no access point start there
    };
    const Case cases[] = {
        {"DE", WifiBand::k5GHz, 36, 80}, {"US", WifiBand::k5GHz, 149, 80},
        {"DE", WifiBand::k24GHz, 6, 40}, {"00", WifiBand::k24GHz, 6, 40},
        {"00", WifiBand::k5GHz, 36, 0},
    };
    for (const Case& c : cases) {
        std::vector<RegulatoryRule> rules;
        ASSERT_EQ(FindCountryRules(db, c.country, &rules), RegulatoryLookup::kFound);
        // Starts from unmarked channels, or the restrictions of the previous country would carry
        // over.
        radio.channels.clear();
        for (int ch = 1; ch <= 13; ++ch) {
            radio.channels.push_back(RadioChannel{2407 + 5 * ch});
        }
        // Holds the complete 80 MHz blocks 36-48, 52-64 and 149-161, so a missing neighbour cannot
        // be what narrows the width. Channel 165 belongs to none of them.
        for (const int ch : {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161, 165}) {
            radio.channels.push_back(RadioChannel{5000 + 5 * ch});
        }
        ApplyCountryRules(rules, &radio.channels);
        int channel = 0;
        const std::string why =
            ChooseRadioChannel(radio, WifiSecurity::kWpa2, c.band, c.channel, c.country, &channel);
        // Without an allowed channel there is no width to plan, so only the refusal is checked.
        if (c.width == 0) {
            EXPECT_NE(why, "") << c.country << " " << c.channel;
            continue;
        }
        // Has to stop the test on failure, because the plan below uses the channel chosen here.
        ASSERT_EQ(why, "") << c.country << " " << c.channel;
        // kWidest sets no limit of its own, so the result is what the radio and the rules allow
        // together: 80 MHz on DE's channel 36, 40 MHz on channel 6.
        EXPECT_EQ(PlanAir(radio, c.band, channel, ChannelWidth::kWidest).widthMhz, c.width)
            << c.country << " " << c.channel;
    }
}

}  // namespace
}  // namespace qm::lnx
