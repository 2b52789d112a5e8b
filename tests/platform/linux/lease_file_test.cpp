// Our DHCP server's lease file, read as outside input: what a client put in its host name and a
// file caught while dnsmasq rewrites it in place.
#include "platform/linux/leases/lease_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/common/unique_fd.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

// The same six bytes as the default MAC text in Line(), so a lease parsed from a default line must
// compare equal to it. Change the two together.
constexpr MacBytes kLeaseMac{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};

// Puts the five fields in dnsmasq's order: expiry, MAC, address, name, client id (here "01:" and
// the MAC again). Nothing is checked, so a test can spoil one field and leave the rest well
// formed. The newline matters, as a line without one counts as cut.
std::string Line(const std::string& name, const std::string& ip = "192.168.137.23",
                 const std::string& mac = "0a:1b:2c:3d:4e:5f",
                 const std::string& expiry = "1700000000") {
    return expiry + " " + mac + " " + ip + " " + name + " 01:" + mac + "\n";
}

// What a client may send as its host name, and what of it is shown.
TEST(LeaseFileTest, HostNamesAreKeptOnlyWhenShowableAsTheyAre) {
    struct Case {
        const char* what;
        std::string name;
        std::string shown;
    };
    // A name is kept whole or dropped whole: one byte past kMaxHostNameBytes gives an empty name,
    // not a shortened one, and a bad byte is not replaced. The over-long slash is written as two
    // literals because a hex escape takes every hex digit after it, so "\xaf" followed directly by
    // b would read as one number.
    const Case cases[] = {
        {"plain", "phone-anna", "phone-anna"},
        {"UTF-8", "Annas-Handy-\xc3\xbc", "Annas-Handy-\xc3\xbc"},
        {"no name", "*", ""},
        {"longest", std::string(kMaxHostNameBytes, 'a'), std::string(kMaxHostNameBytes, 'a')},
        {"too long", std::string(kMaxHostNameBytes + 1, 'a'), ""},
        {"C0 control", "bad\x01name", ""},
        {"escape sequence", "\x1b[2Jowned", ""},
        {"tab", "tab\tname", ""},
        {"DEL", "del\x7f", ""},
        {"C1 control (U+0085)", "next\xc2\x85line", ""},
        {"bad byte", "bad\xff\xfe", ""},
        {"over-long slash",
         "a\xc0\xaf"
         "b",
         ""},
        {"surrogate", "s\xed\xa0\x80", ""},
        {"cut sequence", "cut\xe2\x82", ""},
        {"past U+10FFFF", "x\xf4\x90\x80\x80", ""},
    };
    for (const Case& c : cases) {
        const std::vector<DhcpLease> leases = ParseLeases(Line(c.name));
        ASSERT_EQ(leases.size(), 1u) << c.what << ": the lease counts without its name";
        EXPECT_EQ(leases[0].mac, kLeaseMac) << c.what;
        EXPECT_EQ(leases[0].address, (Ipv4Bytes{192, 168, 137, 23})) << c.what;
        EXPECT_EQ(leases[0].hostName, c.shown) << c.what;
    }
}

TEST(LeaseFileTest, OnlyWholeWellFormedIpv4LeasesCount) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule and must give no lease at all. The NUL case passes its length, 47,
    // because a std::string made from the bare literal would end at the NUL; it would then lack
    // its newline and fail for that reason instead.
    const Case cases[] = {
        {"no newline (cut while written)", "1700000000 0a:1b:2c:3d:4e:5f 192.168.137.23 anna"},
        {"three fields", "1700000000 0a:1b:2c:3d:4e:5f 192.168.137.23\n"},
        {"DHCPv6 server id", "duid 00:01:00:01:2c:1f:aa:bb:0a:1b:2c:3d:4e:5f\n"},
        {"DHCPv6 lease", "1700000000 1234 fd00::17 anna 00:01:00:01\n"},
        {"address out of range", Line("anna", "192.168.137.999")},
        {"address with a tail", Line("anna", "192.168.137.23x")},
        {"short address", Line("anna", "192.168.137")},
        {"MAC with dashes", Line("anna", "192.168.137.23", "0a-1b-2c-3d-4e-5f")},
        {"MAC not hex", Line("anna", "192.168.137.23", "0a:1b:2c:3d:4e:5g")},
        {"MAC of another hardware type", Line("anna", "192.168.137.23", "06-0a:1b:2c:3d:4e:5f")},
        {"MAC with a sign", Line("anna", "192.168.137.23", "0a:1b:2c:3d:4e:+f")},
        {"expiry not a number", Line("anna", "192.168.137.23", "0a:1b:2c:3d:4e:5f", "soon")},
        {"expiry negative", Line("anna", "192.168.137.23", "0a:1b:2c:3d:4e:5f", "-1")},
        {"expiry past 64 bits",
         Line("anna", "192.168.137.23", "0a:1b:2c:3d:4e:5f", "99999999999999999999999")},
        {"NUL in a field", std::string("1700000000 0a:1b:2c:3d:4e:5f 192.168.137.23\0 a\n", 47)},
        {"empty", ""},
        {"blank lines", "\n\n \n"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ParseLeases(c.text).empty()) << c.what;
    }
    // Around a bad line, the good ones still count.
    const std::vector<DhcpLease> leases = ParseLeases(
        Line("anna") + "garbage\n" + Line("ben", "192.168.137.24", "0a:1b:2c:3d:4e:60", "0"));
    // Good lines on both sides of the bad one are kept, in file order.
    ASSERT_EQ(leases.size(), 2u);
    EXPECT_EQ(leases[0].hostName, "anna");
    EXPECT_EQ(leases[1].hostName, "ben");
    // Expiry 0 is accepted and stays 0, while "-1" above drops the whole line.
    EXPECT_EQ(leases[1].expires, 0u);
}

// A MAC listed twice (a renewed lease beside an old one) gives its latest lease; one that never
// ends is the latest of all.
TEST(LeaseFileTest, TheLatestLeaseOfAMacWins) {
    const std::string older = Line("old", "192.168.137.30", "0a:1b:2c:3d:4e:5f", "1700000000");
    const std::string newer = Line("new", "192.168.137.31", "0a:1b:2c:3d:4e:5f", "1700000500");
    const std::string forever = Line("forever", "192.168.137.32", "0a:1b:2c:3d:4e:5f", "0");
    // Both orders are tried, so neither "first line wins" nor "last line wins" can pass: in newer
    // + older the last line expires at 1700000000 and must lose to 1700000500.
    for (const std::string& text : {older + newer, newer + older}) {
        const std::vector<DhcpLease> leases = ParseLeases(text);
        ASSERT_EQ(leases.size(), 1u);
        EXPECT_EQ(leases[0].hostName, "new");
    }
    // Compared as plain numbers, 0 would lose to 1700000500, so a lease without end needs its own
    // rule.
    for (const std::string& text : {forever + newer, newer + forever}) {
        EXPECT_EQ(ParseLeases(text).at(0).hostName, "forever");
    }
}

// dnsmasq truncates its lease file and writes it again in pieces (stdio's buffer), in place. A
// read at any moment gives one version whole, or no lease at all, never a mix or a cut list.
TEST(LeaseFileTest, AReadDuringARewriteGivesOneWholeVersion) {
    testing::TempDir tmp;
    const std::string path = tmp.Sub("dnsmasq.leases");
    // Both versions list the same 40 MACs but differ in name, address and expiry, so a list mixed
    // from the two equals neither. They also differ in length: 2942 bytes against 3230.
    std::string versions[2];
    for (int i = 0; i < 40; ++i) {
        // Room for 17 characters and the closing NUL; %02x keeps the last byte at two digits, so
        // 39 gives "27".
        char mac[18];
        std::snprintf(mac, sizeof mac, "0a:1b:2c:3d:4e:%02x", i);
        versions[0] +=
            Line("first-" + std::to_string(i), "192.168.137." + std::to_string(i + 2), mac);
        versions[1] += Line("second-name-" + std::to_string(i),
                            "192.168.137." + std::to_string(i + 100), mac, "1700009999");
    }
    // Parsed before the rewriting starts; the reads below are compared with these lists.
    const std::vector<DhcpLease> parsed[2] = {ParseLeases(versions[0]), ParseLeases(versions[1])};
    ASSERT_EQ(parsed[0].size(), 40u);
    // One descriptor serves the whole test, so it is the same file that shrinks and grows, not a
    // new one put in its place.
    UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(writer.Valid());
    // The first version is complete before the thread starts, so the reader finds a file with
    // leases in it.
    ASSERT_EQ(::pwrite(writer.Get(), versions[0].data(), versions[0].size(), 0),
              static_cast<ssize_t>(versions[0].size()));

    std::atomic<bool> done{false};
    std::thread rewriter([&] {
        // The flag is looked at only between rounds, so the version being written is finished and
        // the file is whole when the thread ends. Even rounds write versions[0], odd ones
        // versions[1].
        for (int round = 0; !done.load(); ++round) {
            const std::string& text = versions[round % 2];
            if (::ftruncate(writer.Get(), 0) != 0) {
                return;
            }
            // Pieces that end inside a line, as a 1 KiB buffer cuts them.
            for (std::size_t at = 0; at < text.size(); at += 1000) {
                // The last piece is what is left: 2942 bytes go out as 1000, 1000 and 942.
                const std::size_t n = std::min<std::size_t>(1000, text.size() - at);
                if (::pwrite(writer.Get(), text.data() + at, n, static_cast<off_t>(at)) !=
                    static_cast<ssize_t>(n)) {
                    return;
                }
                // Gives the reader a chance to run while the file holds only part of a version.
                std::this_thread::yield();
            }
        }
    });
    int whole = 0;
    int changing = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int rc = ReadLeaseFile(path, &text);
        // EAGAIN is the answer for a file that kept changing. It is an allowed outcome here, so it
        // is counted and the loop goes on.
        if (rc == EAGAIN) {
            ++changing;
            continue;
        }
        ASSERT_EQ(rc, 0);
        const std::vector<DhcpLease> leases = ParseLeases(text);
        // An empty list is allowed because a read can fall between the ftruncate and the first
        // piece.
        ASSERT_TRUE(leases.empty() || leases == parsed[0] || leases == parsed[1])
            << "a mix or a part of a version: " << leases.size() << " leases";
        whole += leases.empty() ? 0 : 1;
    }
    // The flag must be set before the join, or the thread would never end. After the join nobody
    // writes, so the last read may give neither EAGAIN nor an empty list.
    done = true;
    rewriter.join();
    std::string text;
    ASSERT_EQ(ReadLeaseFile(path, &text), 0);
    const std::vector<DhcpLease> last = ParseLeases(text);
    EXPECT_TRUE(last == parsed[0] || last == parsed[1]);
    // Recorded, not checked: how many reads meet a rewrite depends on how the threads are
    // scheduled.
    RecordProperty("whole_reads", whole);
    RecordProperty("changing_reads", changing);
}

TEST(LeaseFileTest, AMissingFileIsTold) {
    testing::TempDir tmp;
    std::string text = "unchanged";
    // The error comes back as the return value, and the caller's text is left as it was.
    EXPECT_EQ(ReadLeaseFile(tmp.Sub("absent"), &text), ENOENT);
    EXPECT_EQ(text, "unchanged");
}

}  // namespace
}  // namespace qm::lnx
