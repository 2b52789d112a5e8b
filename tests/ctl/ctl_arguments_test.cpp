// quillmoorctl's command line: what it takes, and what it refuses (exit code 2).
#include "ctl/ctl_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::ctl {
namespace {

// Mixes the two spellings of an option, a value as the next argument and a value after an equals
// sign, in one call.
TEST(CtlArguments, StartWithEveryOption) {
    Arguments a;
    std::string error;
    // A fatal check, since the fields below say nothing after a failed parse; the parser's own
    // reason is printed with the failure.
    ASSERT_TRUE(ParseArguments({"start", "--name", "Caf\xC3\xA9", "--max-clients=12",
                                "--share-from", "eth0", "--key-file", "/tmp/k"},
                               &a, &error))
        << error;
    EXPECT_EQ(a.command, Command::kStart);
    // The name is kept byte for byte: five bytes for four characters, and its limit of 32 counts
    // bytes too.
    EXPECT_EQ(a.name, "Caf\xC3\xA9");
    EXPECT_EQ(a.maxClients, 12u);
    EXPECT_EQ(a.shareFrom, "eth0");
    EXPECT_EQ(a.keyFile, "/tmp/k");
    EXPECT_FALSE(a.json);
}

// The three flags in each row stand in the order json, help, version.
struct GoodCase {
    std::vector<std::string> args;
    Command command;
    bool json;
    bool help;
    bool version;
};

class CtlGoodArguments : public ::testing::TestWithParam<GoodCase> {};

// The flags that a row does not ask for are checked as well, so an option that sets the wrong
// field is caught.
TEST_P(CtlGoodArguments, Parse) {
    Arguments a;
    std::string error;
    ASSERT_TRUE(ParseArguments(GetParam().args, &a, &error)) << error;
    EXPECT_EQ(a.command, GetParam().command);
    EXPECT_EQ(a.json, GetParam().json);
    EXPECT_EQ(a.help, GetParam().help);
    EXPECT_EQ(a.version, GetParam().version);
}

// --json may stand before or after its command. block --help is accepted although block without an
// address is refused, so asking for help lifts the need for the operand. --help and --version may
// also stand alone, and the command then stays kNone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtlGoodArguments,
    ::testing::Values(GoodCase{{"status"}, Command::kStatus, false, false, false},
                      GoodCase{{"--json", "status"}, Command::kStatus, true, false, false},
                      GoodCase{{"clients", "--json"}, Command::kClients, true, false, false},
                      GoodCase{{"connections"}, Command::kConnections, false, false, false},
                      GoodCase{{"stop"}, Command::kStop, false, false, false},
                      GoodCase{{"start"}, Command::kStart, false, false, false},
                      GoodCase{{"qr"}, Command::kQr, false, false, false},
                      GoodCase{{"blocked", "--json"}, Command::kBlocked, true, false, false},
                      GoodCase{{"block", "--help"}, Command::kBlock, false, true, false},
                      GoodCase{{"--help"}, Command::kNone, false, true, false},
                      GoodCase{{"--version"}, Command::kNone, false, false, true}));

// errorPart is a fragment of the message, so the words around it can change without touching the
// table; the fragment tells which check refused the arguments.
struct BadCase {
    std::vector<std::string> args;
    const char* errorPart;
};

class CtlBadArguments : public ::testing::TestWithParam<BadCase> {};

// Refusal has two halves, a false result and a reason in error; a bare false would leave the user
// without an explanation.
TEST_P(CtlBadArguments, AreRefusedWithAReason) {
    Arguments a;
    std::string error;
    EXPECT_FALSE(ParseArguments(GetParam().args, &a, &error));
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// Rows sit at the edges of the rules: a name of 0 and of 33 bytes for the range 1 to 32, and for
// the client count 0, 2008, a sign and a number with text after it. A missing value and an empty
// one are different errors, as with --png and --png=. A known option on the wrong command is told
// apart from an unknown one, and --json is refused even for width without a value. The key options
// are refused by name; program arguments can show in process listings.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtlBadArguments,
    ::testing::Values(
        BadCase{{}, "a command is needed"}, BadCase{{"bogus"}, "unknown command"},
        BadCase{{"status", "clients"}, "unexpected argument"},
        BadCase{{"status", "--verbose"}, "unknown option"},
        BadCase{{"status", "--name", "x"}, "belongs to the start command"},
        BadCase{{"start", "--name"}, "needs a value"},
        BadCase{{"start", "--name", ""}, "1 to 32 bytes"},
        BadCase{{"start", "--name", std::string(33, 'n')}, "1 to 32 bytes"},
        BadCase{{"start", "--max-clients", "0"}, "from 1 to"},
        BadCase{{"start", "--max-clients", "2008"}, "from 1 to"},
        BadCase{{"start", "--max-clients", "-3"}, "from 1 to"},
        BadCase{{"start", "--max-clients", "4x"}, "from 1 to"},
        BadCase{{"start", "--share-from="}, "needs a connection"},
        // The key never on the command line, in any spelling.
        BadCase{{"start", "--key", "secretkey1"}, "not taken from the command line"},
        BadCase{{"start", "--key=secretkey1"}, "not taken from the command line"},
        BadCase{{"start", "--password", "secretkey1"}, "not taken from the command line"},
        BadCase{{"--json", "stop"}, "commands that read"},
        BadCase{{"start", "--json"}, "commands that read"},
        BadCase{{"qr", "--json"}, "commands that read"}, BadCase{{"qr", "--png"}, "needs a value"},
        BadCase{{"qr", "--png="}, "needs a file name"},
        BadCase{{"status", "--png", "x.png"}, "belongs to the qr command"},
        BadCase{{"start", "--light-background"}, "belongs to the qr command"},
        BadCase{{"qr", "--name", "x"}, "belongs to the start command"},
        BadCase{{"block"}, "MAC address is needed"}, BadCase{{"unblock"}, "MAC address is needed"},
        BadCase{{"block", "02:1a:2b:3c:4d"}, "is not a device's MAC address"},
        BadCase{{"block", "ff:ff:ff:ff:ff:ff"}, "is not a device's MAC address"},
        BadCase{{"unblock", "02:1a:2b:3c:4d:5e;reboot"}, "is not a device's MAC address"},
        BadCase{{"block", "02:1a:2b:3c:4d:5e", "02:1a:2b:3c:4d:5f"}, "unexpected argument"},
        BadCase{{"blocked", "02:1a:2b:3c:4d:5e"}, "unexpected argument"},
        BadCase{{"block", "--json", "02:1a:2b:3c:4d:5e"}, "commands that read"},
        BadCase{{"width", "160"}, "is not a channel width (widest, 20, 40 or 80)"},
        BadCase{{"width", "80MHz"}, "is not a channel width"},
        BadCase{{"width", "40", "80"}, "unexpected argument"},
        BadCase{{"width", "--json"}, "commands that read"}));

// The parser keeps the width as text. With no value the field stays empty, which separates a
// request to show the width from a request to set it.
TEST(CtlArguments, WidthTakesOneOfItsValuesOrNone) {
    // Arguments is made anew for each value, so nothing from an earlier parse can make a later one
    // pass.
    for (const char* width : {"widest", "20", "40", "80"}) {
        Arguments a;
        std::string error;
        ASSERT_TRUE(ParseArguments({"width", width}, &a, &error)) << error;
        EXPECT_EQ(a.command, Command::kWidth);
        // Compares with an engaged optional, so a missing width fails here instead of being read
        // as some text.
        EXPECT_EQ(a.width, std::optional<std::string>(width));
    }
    Arguments a;
    std::string error;
    ASSERT_TRUE(ParseArguments({"width"}, &a, &error)) << error;
    EXPECT_EQ(a.command, Command::kWidth);
    EXPECT_FALSE(a.width.has_value());
}

// The address is stored as six bytes, not as the text typed, so dashes, colons and mixed case must
// all come out equal to one device.
TEST(CtlArguments, BlockAndUnblockTakeOneDeviceInEitherForm) {
    const MacAddress device{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const struct {
        std::vector<std::string> args;
        Command command;
    } cases[] = {
        {{"block", "02:1a:2b:3c:4d:5e"}, Command::kBlock},
        {{"block", "02-1A-2B-3C-4D-5E"}, Command::kBlock},
        {{"unblock", "02:1A:2b:3C:4d:5E"}, Command::kUnblock},
    };
    // The command is checked beside the address because block and unblock take the same operand
    // and differ in nothing else here.
    for (const auto& c : cases) {
        Arguments a;
        std::string error;
        ASSERT_TRUE(ParseArguments(c.args, &a, &error)) << error;
        EXPECT_EQ(a.command, c.command);
        EXPECT_EQ(a.mac, device);
    }
}

// The file name and the background are independent options: either can be given without the other.
// The space in "/tmp/a b.png" needs no quoting, because the arguments arrive already split.
TEST(CtlArguments, QrWithItsOptions) {
    const struct {
        std::vector<std::string> args;
        // Empty means that no file was asked for; an empty name after --png= is refused, so it
        // never has to stand for that.
        std::optional<std::string> png;
        bool light;
    } cases[] = {
        {{"qr"}, std::nullopt, false},
        {{"qr", "--png", "code.png"}, "code.png", false},
        {{"qr", "--png=/tmp/a b.png", "--light-background"}, "/tmp/a b.png", true},
        {{"qr", "--light-background"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        Arguments a;
        std::string error;
        ASSERT_TRUE(ParseArguments(c.args, &a, &error)) << error;
        EXPECT_EQ(a.command, Command::kQr);
        // Comparing the optionals checks presence and value together, which also covers the rows
        // that expect no file.
        EXPECT_EQ(a.pngFile, c.png);
        EXPECT_EQ(a.lightBackground, c.light);
    }
}

}  // namespace
}  // namespace qm::ctl
