/*
 * Checks how rate limits and data caps are read from text, shown to people and kept per device.
 * Rates count bits per second and caps count bytes, both in decimal multiples, and zero stands for
 * no limit or no cap. A device's record is one line of text, and ClientLimitBook stores such lines
 * in a file under the directory it is given. Several book tests open another ClientLimitBook on
 * the same TempDir, because only a fresh Load shows what reached the disk.
 */
#include "platform/linux/metering/client_limits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "message_log.h"
#include "metering_devices.h"
#include "platform/linux/common/files.h"
#include "platform/linux/metering/rate_text.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

using testing::MessageLog;
using testing::TempDir;

using testing::kLaptop;
using testing::kPhone;

TEST(RateTextTest, ReadsRatesInBitsPerSecondAndRefusesTheRestWithTheForms) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t bits;
    };
    // The edges: 8000 bit/s is the least rate apart from 0, so 7999 fails, and 100G passes where
    // 101G does not. 0.0000000001G comes to 0.1 bit/s and must fail, since rounding it to 0 would
    // turn a tiny limit into none. 99999999999999999G is about 10^26, more than 64 bits hold.
    const Case cases[] = {
        {"8M", true, 8'000'000},
        {"8mbit", true, 8'000'000},
        {"8Mbit", true, 8'000'000},
        {"500k", true, 500'000},
        {"500kbit", true, 500'000},
        {"1.5M", true, 1'500'000},
        {"2G", true, 2'000'000'000},
        {"100gbit", true, 100'000'000'000},
        {"64000", true, 64'000},
        {"8000bit", true, 8'000},
        {"0", true, 0},
        {"0M", true, 0},
        {"", false, 0},
        {"M", false, 0},
        {"8 M", false, 0},
        {" 8M", false, 0},
        {"-8M", false, 0},
        {"8MB", false, 0},
        {"8mbps", false, 0},
        {"8x", false, 0},
        {"1.", false, 0},
        {".5M", false, 0},
        {"7999", false, 0},
        {"101G", false, 0},
        {"99999999999999999G", false, 0},
        {"0.0000000001G", false, 0},
        {"1.2.3M", false, 0},
    };
    for (const Case& c : cases) {
        // No case yields 12345, so finding it afterwards proves that a refused text did not write
        // to the output.
        std::uint64_t bits = 12345;
        std::string error;
        EXPECT_EQ(ParseRate(c.text, &bits, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bits, c.bits) << c.text;
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_EQ(bits, 12345u) << c.text << ": left alone";
            EXPECT_NE(error.find("such as 8M, 8mbit or 500k"), std::string::npos) << error;
            EXPECT_NE(error.find("0 means no limit"), std::string::npos) << error;
        }
    }
}

TEST(RateTextTest, ReadsDataSizesInBytes) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t bytes;
    };
    // Here the B is optional and bit units are refused, the reverse of ParseRate. 1000T is 10^15
    // bytes and equals kMaxCapBytes, so 1001T is the first whole step beyond the range.
    const Case cases[] = {
        {"5MB", true, 5'000'000},
        {"5M", true, 5'000'000},
        {"5mb", true, 5'000'000},
        {"2G", true, 2'000'000'000},
        {"1.5GB", true, 1'500'000'000},
        {"700", true, 700},
        {"700B", true, 700},
        {"1000T", true, kMaxCapBytes},
        {"0", true, 0},
        {"1001T", false, 0},
        {"5 MB", false, 0},
        {"5MiB", false, 0},
        {"5Mbit", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t bytes = 0;
        std::string error;
        EXPECT_EQ(ParseDataSize(c.text, &bytes, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        } else {
            EXPECT_NE(error.find("such as 5MB"), std::string::npos) << error;
        }
    }
}

// The text is rounded to one decimal, 1'234'000'000 becoming 1.2 GB, so it is for display and
// can't be read back to the exact value.
TEST(RateTextTest, WritesRatesAndSizesForPeople) {
    EXPECT_EQ(RateText(8'000'000), "8 Mbit/s");
    EXPECT_EQ(RateText(1'500'000), "1.5 Mbit/s");
    EXPECT_EQ(RateText(500'000), "500 kbit/s");
    EXPECT_EQ(RateText(0), "no limit");
    EXPECT_EQ(DataSizeText(5'000'000), "5 MB");
    EXPECT_EQ(DataSizeText(1'234'000'000), "1.2 GB");
    EXPECT_EQ(DataSizeText(800), "800 bytes");
    EXPECT_EQ(DataSizeText(0), "no cap");
}

TEST(ClientLimitsTextTest, ReadsWhatItWritesAndNamesTheLinesItCannot) {
    const std::vector<ClientLimit> limits = {{kPhone, 8'000'000, 0, 5'000'000},
                                             {kLaptop, 0, 2'000'000, 0}};
    std::vector<ClientLimit> read;
    std::vector<int> bad;
    ParseClientLimits(FormatClientLimits(limits), &read, &bad);
    EXPECT_EQ(read, limits);
    EXPECT_TRUE(bad.empty());

    ParseClientLimits(
        "# comment\n"
        "02:11:22:33:44:55 down=8000000 up=0 cap=0\n"
        "02:11:22:33:44:55 down=0 up=0 cap=9\n"  // later line wins
        "a4:5e:60:01:02:03 down=1 up=0 cap=0\n"  // rate under the least
        "ff:ff:ff:ff:ff:ff down=8000000 up=0 cap=0\n"
        "a4:5e:60:01:02:03 down=8000000 up=0\n"
        "a4:5e:60:01:02:03 down=0 up=0 cap=0\n"  // nothing to keep
        "a4-5e-60-01-02-03 down=8000000 up=0 cap=0 extra\n"
        "\n",
        &read, &bad);
    // The later line replaces the whole record instead of merging with it: down goes from 8000000
    // to 0 and only the cap of 9 stays. The laptop left by the first parse is gone too, so the
    // output is cleared before it is filled.
    EXPECT_EQ(read, (std::vector<ClientLimit>{{kPhone, 0, 0, 9}}));
    EXPECT_EQ(bad, (std::vector<int>{4, 5, 6, 7, 8}));
}

TEST(ClientLimitBookTest, KeepsLimitsAndCapsAcrossRestartsInARootOnlyFile) {
    TempDir dir;
    {
        ClientLimitBook book(dir.Path());
        ASSERT_TRUE(book.Load());
        EXPECT_TRUE(book.List().empty());
        EXPECT_EQ(book.SetLimit(kPhone, 8'000'000, 1'000'000), "");
        EXPECT_EQ(book.SetCap(kPhone, 5'000'000), "") << "the cap keeps the rates";
        EXPECT_EQ(book.SetCap(kLaptop, 1'000'000'000), "");
        EXPECT_EQ(book.SetLimit(kLaptop, 0, 64'000), "") << "the rates keep the cap";
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.Sub(std::string(kClientLimitsFile)).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ClientLimitBook again(dir.Path());
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.List(), (std::vector<ClientLimit>{{kPhone, 8'000'000, 1'000'000, 5'000'000},
                                                      {kLaptop, 0, 64'000, 1'000'000'000}}));
    // All none: the device leaves the list.
    EXPECT_EQ(again.SetLimit(kPhone, 0, 0), "");
    // With its rates cleared the phone still has its cap of 5'000'000, so its record only goes
    // with this second call.
    EXPECT_EQ(again.SetCap(kPhone, 0), "");
    // The book called again is still alive here, so this Load sees the change only if each setter
    // writes the file itself and does not leave that to the destructor.
    ClientLimitBook third(dir.Path());
    ASSERT_TRUE(third.Load());
    EXPECT_EQ(third.List(), (std::vector<ClientLimit>{{kLaptop, 0, 64'000, 1'000'000'000}}));
}

TEST(ClientLimitBookTest, RefusesBadValuesWithTheReasonAndChangesNothing) {
    TempDir dir;
    ClientLimitBook book(dir.Path());
    ASSERT_EQ(book.SetLimit(kPhone, 8'000'000, 0), "");
    const std::vector<ClientLimit> before = book.List();
    struct Case {
        MacAddress mac;
        std::uint64_t down, up, cap;
        const char* says;
    };
    // One value is just under the least rate, one over the highest and one a byte over the largest
    // cap. The last two addresses are a multicast one and all zeros, neither of which can belong
    // to a single device.
    const Case cases[] = {
        {kPhone, 7'999, 0, 0, "such as 8M"},
        {kPhone, 0, 200'000'000'000, 0, "such as 8M"},
        {kPhone, 0, 0, kMaxCapBytes + 1, "such as 5MB"},
        {MacAddress{0x01, 0, 0x5e, 0, 0, 1}, 8'000'000, 0, 0, "not a device's address"},
        {MacAddress{}, 0, 0, 1'000, "not a device's address"},
    };
    for (const Case& c : cases) {
        // The cap picks the setter: a case with a nonzero cap goes to SetCap and its rates are not
        // used, any other goes to SetLimit.
        const std::string error =
            c.cap != 0 ? book.SetCap(c.mac, c.cap) : book.SetLimit(c.mac, c.down, c.up);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(book.List(), before);
    }
    // A fresh book shows that the refused values did not reach the file either.
    ClientLimitBook stored(dir.Path());
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.List(), before);
}

TEST(ClientLimitBookTest, ADamagedFileKeepsWhatReadsAndIsCopiedAside) {
    TempDir dir;
    const std::string text =
        "02:11:22:33:44:55 down=8000000 up=0 cap=0\ngarbage\n"
        "a4:5e:60:01:02:03 down=0 up=0 cap=5000000\n";
    ASSERT_EQ(WriteFileAtomically(dir.Path(), std::string(kClientLimitsFile), text, 0600), 0);
    MessageLog log;
    ClientLimitBook book(dir.Path());
    ASSERT_TRUE(book.Load());
    EXPECT_EQ(book.List(),
              (std::vector<ClientLimit>{{kPhone, 8'000'000, 0, 0}, {kLaptop, 0, 0, 5'000'000}}));
    // The message gives the number of the unreadable line, here 2, and comes once for the load.
    EXPECT_EQ(log.Count("(2)"), 1u);
    std::string aside;
    // The copy holds the full original text, including the line the book could not take over.
    ASSERT_EQ(ReadWholeFile(dir.Sub(std::string(kClientLimitsFile) + ".bad"), &aside), 0);
    EXPECT_EQ(aside, text);
}

TEST(ClientLimitBookTest, InMemoryWithoutADirectory) {
    // An empty directory name means there is no file: Load succeeds with nothing to read, and the
    // setters still work.
    ClientLimitBook book("");
    ASSERT_TRUE(book.Load());
    EXPECT_EQ(book.SetLimit(kPhone, 8'000'000, 8'000'000), "");
    EXPECT_EQ(book.List(), (std::vector<ClientLimit>{{kPhone, 8'000'000, 8'000'000, 0}}));
}

}  // namespace
}  // namespace qm::lnx
