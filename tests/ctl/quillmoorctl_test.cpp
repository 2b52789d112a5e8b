// quillmoorctl against quillmoord --simulate on a private system bus (deny by default, our
// policy included, polkit stood in): its read commands in text and JSON, start and stop, the
// key only from standard input or a file, its exit codes, a refused caller, no service.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl/ctl_commands.h"
#include "joincode/join_text.h"
#include "tests/ctl/run_program.h"
#include "tests/service/service_lab.h"

namespace qm::ctl {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using service::testing::Call;
using service::testing::ServiceLab;
using testing::ProgramResult;

// Interface on which StoredKey() calls GetKey, so the key is checked without going through
// quillmoorctl.
constexpr const char* kHosted = "org.quillmoor.Quillmoor2.Hotspot";

// gtest builds a new fixture object for each test, so each test has its own lab and daemon, and a
// start, a stored key or a width set in one test is not there in the next. The commands run as
// root unless a test asks for nobody.
class QuillmoorctlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before the lab exists, and gtest then leaves out the test
        // body but still runs TearDown.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root: the tests call the service as root and as nobody";
        }
        // The ASSERT macros return at the first step that fails, and gtest does not run the body
        // after that, so no test meets a half-built lab.
        lab_ = std::make_unique<ServiceLab>();
        ASSERT_TRUE(lab_->Ready());
        ASSERT_TRUE(lab_->StartPolkit());
        ASSERT_TRUE(lab_->PolkitAllows(false));
        ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    }
    void TearDown() override {
        // Null after a skipped SetUp. The keys secretkey1 to secretkey6 share the prefix searched
        // for, so one search covers them.
        if (lab_ != nullptr) {
            // The key never reaches the service's log.
            EXPECT_EQ(lab_->DaemonLog().find("secretkey"), std::string::npos);
        }
    }

    // Runs quillmoorctl to its end and returns its output and exit code. When no input is given,
    // the child finds its standard input already at its end instead of waiting for a line.
    ProgramResult Ctl(std::vector<std::string> args, const std::string& input = {},
                      bool asNobody = false) {
        // The path serves both as argv[0] and as the file to execute. args is taken by value, so
        // the insertion does not touch the caller's list.
        args.insert(args.begin(), QM_CTL_PATH);
        return testing::RunProgram(args, input, asNobody);
    }
    // A read command's JSON; a failed run or bad JSON fails the test.
    json Json(std::vector<std::string> args) {
        // The option goes in front of the command: Json({"status"}) runs quillmoorctl --json
        // status.
        args.insert(args.begin(), "--json");
        const ProgramResult r = Ctl(args);
        // Checked with EXPECT because an ASSERT returns without a value, which does not compile in
        // a function that returns json.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        json parsed;
        try {
            parsed = json::parse(r.out);
        } catch (const json::exception& e) {
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out;
        }
        // Still null after a parse error. A caller that uses at() on it gets an exception, which
        // gtest reports as a failure of that test.
        return parsed;
    }
    // The stored key as the service gives it to root ("" when none).
    std::string StoredKey() {
        // Asked over the lab's own root connection, so a wrong report from quillmoorctl cannot
        // hide a wrong stored key.
        service::testing::Reply r = Call(lab_->Root(), kHosted, "GetKey");
        const char* key = nullptr;
        int persistent = 0;
        if (!r.Ok() || sd_bus_message_read(r.values.get(), "sb", &key, &persistent) < 0) {
            // The angle brackets keep a failed call from passing for a key that a test expects,
            // and put the bus error into the failure text.
            return "<" + r.error + ">";
        }
        // key points into the message that r holds, so the returned string is copied from it
        // before r is destroyed.
        return key != nullptr ? key : "";
    }
    std::string RoleOf(const json& connections, const std::string& name) {
        for (const json& c : connections) {
            if (c.at("name") == name) {
                return c.at("role");
            }
        }
        return "<none>";
    }

    // Stays null until SetUp is past the root check. It is destroyed with the fixture, after
    // TearDown has read the log.
    std::unique_ptr<ServiceLab> lab_;
};

TEST_F(QuillmoorctlTest, ReadCommandsGiveTextAndJson) {
    const ProgramResult text = Ctl({"status"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("State:"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Max clients:"), std::string::npos) << text.out;

    // The spaces are part of the check: labels are padded to 14 characters, here 11 and 3 spaces,
    // for "Radio:" 6 and 8, for "Sharing:" 8 and 6.
    EXPECT_NE(text.out.find("Blocked by:   no other firewall"), std::string::npos) << text.out;

    const json status = Json({"status"});
    // Only the presence of the fields is checked, so a field that is null still passes.
    for (const char* field : {"state", "name", "max_clients", "interface"}) {
        EXPECT_TRUE(status.contains(field)) << field << " in " << status.dump();
    }
    EXPECT_EQ(status.at("blockers"), json::array());  // the simulated PC has no other firewall
    EXPECT_EQ(status.at("state"), "unavailable");     // the simulated PC starts with mode=disallow

    const json connections = Json({"connections"});
    ASSERT_TRUE(connections.is_array());
    ASSERT_GE(connections.size(), 2u);
    for (const json& c : connections) {
        for (const char* field : {"id", "name", "status", "role"}) {
            EXPECT_TRUE(c.contains(field)) << field << " in " << c.dump();
        }
    }
    EXPECT_EQ(RoleOf(connections, "Ethernet"), "none");
    EXPECT_EQ(Json({"clients"}), json::array());
    // With no clients the text form is a sentence, while the JSON form stays an array that a
    // script can loop over.
    EXPECT_EQ(Ctl({"clients"}).out, "No clients.\n");
}

TEST_F(QuillmoorctlTest, StartSharesTheConnectionAndClientsShowOnce) {
    // The line end belongs to the input and not to the key: StoredKey() below gives secretkey1
    // without it.
    const ProgramResult start =
        Ctl({"start", "--name", "Quillmoor ctl", "--max-clients", "6", "--share-from", "Ethernet"},
            "secretkey1\n");
    ASSERT_EQ(start.exitCode, 0) << start.err;
    EXPECT_NE(start.out.find("is active"), std::string::npos) << start.out;

    const json status = Json({"status"});
    EXPECT_EQ(status.at("state"), "active");
    EXPECT_EQ(status.at("name"), "Quillmoor ctl");
    EXPECT_EQ(status.at("max_clients"), 6);
    EXPECT_EQ(status.at("standard"), "802.11ax");  // the simulated radio's
    EXPECT_EQ(status.at("channel_width"), 80);
    // The same two values as text: the standard 802.11ax is shown as Wi-Fi 6 and the width 80 as
    // 80 MHz.
    EXPECT_NE(Ctl({"status"}).out.find("Radio:        Wi-Fi 6, 80 MHz\n"), std::string::npos);
    EXPECT_EQ(StoredKey(), std::string("secretkey1"));
    const json connections = Json({"connections"});
    // One start changes two roles: the connection shared from becomes public, and the one named by
    // the status field "interface" becomes private.
    EXPECT_EQ(RoleOf(connections, "Ethernet"), "public");
    EXPECT_EQ(RoleOf(connections, status.at("interface")), "private");

    // The simulated clients join over a few seconds; each is listed once, with its fields.
    json clients;
    // One deadline for all three waits in this test: for the clients, for their link values and
    // for a growing byte count. Together they get 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    do {
        std::this_thread::sleep_for(200ms);
        clients = Json({"clients"});
    } while (clients.size() < 2 && std::chrono::steady_clock::now() < deadline);
    // The loop also ends at the deadline, so the size is checked again. With fewer than two
    // clients the check for repeats would prove little.
    ASSERT_GE(clients.size(), 2u) << clients.dump();
    // A set drops repeats, so the sizes agree only when no address is listed twice: three entries
    // with one repeated would give 2 against 3.
    std::set<std::string> macs;
    for (const json& c : clients) {
        for (const char* field : {"mac", "ip", "name", "joined"}) {
            EXPECT_TRUE(c.contains(field)) << field << " in " << c.dump();
        }
        macs.insert(c.at("mac").get<std::string>());
    }
    EXPECT_EQ(macs.size(), clients.size()) << clients.dump();

    // The simulated radio's link values reach every client within a few discovery rounds, and
    // the byte counts grow while it stays.
    const auto linked = [](const json& list) {
        for (const json& c : list) {
            if (c.at("signal_dbm").is_null() || c.at("tx_bytes").is_null()) {
                return false;
            }
        }
        // An empty list passes the loop above without a look at any client, so it has to be turned
        // down here.
        return !list.empty();
    };
    while (!linked(clients) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        clients = Json({"clients"});
    }
    ASSERT_TRUE(linked(clients)) << clients.dump();
    // The client is remembered by its MAC address and not by its index, because a later list may
    // hold it in another place.
    const std::string first = clients[0].at("mac");
    const std::uint64_t firstSent = clients[0].at("tx_bytes");
    for (const json& c : clients) {
        EXPECT_LT(c.at("signal_dbm").get<int>(), 0) << c.dump();
        EXPECT_GE(c.at("connected_seconds").get<std::int64_t>(), 0) << c.dump();
        EXPECT_TRUE(c.at("rx_bytes").is_number_unsigned()) << c.dump();
    }
    // Starts equal to firstSent so that the loop reads at least one new list before the deadline.
    // If the client is missing from a list, the value stays and the loop tries again.
    std::uint64_t sent = firstSent;
    while (sent == firstSent && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(500ms);
        for (const json& c : Json({"clients"})) {
            // A null count is passed over, since converting JSON null to a number throws.
            if (c.at("mac") == first && !c.at("tx_bytes").is_null()) {
                sent = c.at("tx_bytes");
            }
        }
    }
    // The loop ends on any change or at the deadline. A count that fell, or one that never moved,
    // fails here.
    EXPECT_GT(sent, firstSent);
    const ProgramResult text = Ctl({"clients"});
    EXPECT_NE(text.out.find(" dBm"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("CONNECTED"), std::string::npos) << text.out;

    const ProgramResult stop = Ctl({"stop"});
    ASSERT_EQ(stop.exitCode, 0) << stop.err;
    // A hotspot that was stopped is "idle", which differs from the "unavailable" of a daemon just
    // started.
    EXPECT_EQ(Json({"status"}).at("state"), "idle");
    // Stopping must also undo the sharing, so the role goes from public back to none.
    EXPECT_EQ(RoleOf(Json({"connections"}), "Ethernet"), "none");
}

// A start that names no connection shares none before one was ever shared and says so; once
// one was, the next such start shares it again (the service keeps which).
TEST_F(QuillmoorctlTest, AStartThatNamesNoConnectionSharesTheOneSharedLast) {
    // The daemon is new and has never shared anything, which is the first half of the rule above.
    const ProgramResult first = Ctl({"start"}, "secretkey1\n");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find(", not sharing an Internet connection.\n"), std::string::npos)
        << first.out;
    EXPECT_NE(Ctl({"status"}).out.find("Sharing:      not sharing an Internet connection\n"),
              std::string::npos);
    // In JSON the missing connection is null, so it cannot be confused with a connection that has
    // such a name.
    EXPECT_TRUE(Json({"status"}).at("shared_from").is_null());

    // Sent while the hotspot is already running, and without a key: the one given to the first
    // start has to serve for this start and for the one after the stop.
    ASSERT_EQ(Ctl({"start", "--share-from", "Ethernet"}).exitCode, 0);
    ASSERT_EQ(Ctl({"stop"}).exitCode, 0);
    // Makes sure the role is gone before the last start, so that the "public" below comes from
    // that start and is not left over.
    EXPECT_EQ(RoleOf(Json({"connections"}), "Ethernet"), "none");
    const ProgramResult again = Ctl({"start"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find(", sharing Ethernet.\n"), std::string::npos) << again.out;
    EXPECT_EQ(RoleOf(Json({"connections"}), "Ethernet"), "public");
    EXPECT_EQ(Json({"status"}).at("shared_from"), "Ethernet");
}

TEST_F(QuillmoorctlTest, TheKeyComesFromAFileOrStandardInputOnly) {
    const std::string file = lab_->Folder() + "/key";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child opens it. Only its first line is the key.
    std::ofstream(file) << "secretkey2\nsecond line ignored\n";
    ProgramResult r = Ctl({"start", "--name", "Keyed", "--key-file", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(StoredKey(), std::string("secretkey2"));

    // Refused before anything is asked of the service; the stored key stays.
    r = Ctl({"start", "--key", "secretkey3"});
    // Exit code 2 means bad usage. A refused caller, a missing service or a failed action gives 1
    // in these tests.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not taken from the command line"), std::string::npos) << r.err;
    // Five characters, below the minimum of 8 named in the message.
    r = Ctl({"start"}, "short\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("8 to 63"), std::string::npos) << r.err;
    r = Ctl({"start", "--key-file", lab_->Folder() + "/missing"});
    EXPECT_EQ(r.exitCode, 2);
    // Checked after all three refusals: the key must still be the one from the file.
    EXPECT_EQ(StoredKey(), std::string("secretkey2"));

    // An empty key keeps the stored one.
    r = Ctl({"start"}, "\n");
    // A line with nothing on it is not a key that is too short. It succeeds where the five
    // characters above were bad usage.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(StoredKey(), std::string("secretkey2"));
}

TEST_F(QuillmoorctlTest, ExitCodes) {
    // One run per entry, with the arguments that follow the program's name. inOut and inErr are
    // pieces to be found in the two outputs and not the whole text, so the wording around them may
    // change.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {{"--help"}, 0, "Usage: quillmoorctl", ""},
        {{"--version"}, 0, "quillmoorctl ", ""},
        {{}, 2, "", "a command is needed"},
        {{"bogus"}, 2, "", "unknown command"},
        {{"start", "--max-clients", "0"}, 2, "", "from 1 to"},
        {{"--json", "stop"}, 2, "", "commands that read"},
        // Bad usage, answered with what --share-from takes.
        {{"start", "--share-from", "No such connection"},
         2,
         "",
         "there is no connection \"No such connection\"; --share-from takes none, Ethernet"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Ctl(c.args, "\n");
        // The number of arguments and the error text are what tells the entries apart when one
        // fails.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.size() << " " << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
    // The failed start changed nothing.
    EXPECT_EQ(Json({"status"}).at("state"), "unavailable");
}

TEST_F(QuillmoorctlTest, ARefusedCallerGetsExitOneAndTheReasonAndChangesNothing) {
    // Name, key and connection are all valid, so the exit code 1 can only come from who is
    // calling. Bad arguments would give 2.
    const ProgramResult start =
        Ctl({"start", "--name", "Nobody's", "--share-from", "Ethernet"}, "secretkey4\n", true);
    EXPECT_EQ(start.exitCode, 1) << start.out;
    EXPECT_NE(start.err.find("refused"), std::string::npos) << start.err;
    // The error text names the polkit action the caller lacks, so an administrator can see which
    // right to grant.
    EXPECT_NE(start.err.find("org.quillmoor.control"), std::string::npos) << start.err;
    // Reading is open to every local user.
    const ProgramResult status = Ctl({"--json", "status"}, "", true);
    ASSERT_EQ(status.exitCode, 0) << status.err;
    // Json() runs as root, so this read as nobody goes through Ctl and is parsed here.
    const json parsed = json::parse(status.out);
    EXPECT_EQ(parsed.at("state"), "unavailable");
    EXPECT_NE(parsed.at("name"), "Nobody's");
    EXPECT_EQ(RoleOf(Json({"connections"}), "Ethernet"), "none");

    // A running hotspot is not stopped by a refused caller either.
    ASSERT_EQ(
        Ctl({"start", "--name", "Root's", "--share-from", "Ethernet"}, "secretkey5\n").exitCode, 0);
    const ProgramResult stop = Ctl({"stop"}, "", true);
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_NE(stop.err.find("refused"), std::string::npos) << stop.err;
    // A stop that got through would show as "idle" here and as the role "none" below.
    EXPECT_EQ(Json({"status"}).at("state"), "active");
    EXPECT_EQ(RoleOf(Json({"connections"}), "Ethernet"), "public");
}

// The widest channel: shown, stored by a caller with the right, refused to others and for a
// width that does not exist (bad usage).
TEST_F(QuillmoorctlTest, WidthIsShownAndHeldNarrower) {
    // Read as nobody: showing the width needs no right, only changing it does.
    ProgramResult shown = Ctl({"width"}, "", true);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "widest\n");
    const ProgramResult set = Ctl({"width", "40"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "The hotspot uses channels of 40 MHz at most from its next start.\n");
    EXPECT_EQ(Ctl({"width"}).out, "40 MHz\n");
    // 20 is a width that exists, so this failure is about the caller and gives 1. Below, root has
    // the right but 160 does not exist, which gives 2.
    const ProgramResult refused = Ctl({"width", "20"}, "", true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
    const ProgramResult bad = Ctl({"width", "160"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("widest, 20, 40 or 80"), std::string::npos) << bad.err;
    // Neither the refused 20 nor the bad 160 may replace the stored 40.
    EXPECT_EQ(Ctl({"width"}).out, "40 MHz\n");
}

TEST_F(QuillmoorctlTest, QrGivesTheStoredNetworkToARealReaderAndNeverPrintsTheKey) {
    // Name and key hold the characters that a Wi-Fi join code has to escape, such as the
    // semicolon, colon and backslash. The name also ends in a letter of two UTF-8 bytes. The key
    // is 15 characters long, within the allowed 8 to 63.
    const std::string name = "Qr;Test:\"1\" \xC3\xA9";
    const std::string key = "se;cret:key\\9,\"";
    // This start stores name and key. The qr commands below are given neither and must get them
    // from the service.
    ASSERT_EQ(Ctl({"start", "--name", name}, key + "\n").exitCode, 0);

    const std::string png = lab_->Folder() + "/join.png";
    const ProgramResult written = Ctl({"qr", "--png", png});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_NE(written.out.find(png), std::string::npos) << written.out;
    // Called through RunProgram directly because Ctl would put quillmoorctl in front. --raw leaves
    // only the decoded text on standard output, without the code type before it.
    const ProgramResult read =
        testing::RunProgram({"/usr/bin/zbarimg", "--raw", "-q", "--nodbus", png});
    ASSERT_EQ(read.exitCode, 0) << "zbarimg (zbar-tools) found no code: " << read.err;
    joincode::JoinFields fields;
    // Drops the line ends that follow the decoded text: for "abc" and a line end, the last other
    // character is at 2, so 3 characters are kept.
    ASSERT_TRUE(
        joincode::ParseJoinText(read.out.substr(0, read.out.find_last_not_of('\n') + 1), &fields))
        << read.out;
    EXPECT_EQ(fields.type, "WPA");
    // Equality with the original strings shows that the escapes written into the code are undone
    // exactly by a reader.
    EXPECT_EQ(fields.name, name);
    EXPECT_EQ(fields.key, key);

    // The code is drawn in the terminal in two ways, and both must show the name but not the key.
    for (const bool light : {false, true}) {
        std::vector<std::string> args = {"qr"};
        if (light) {
            args.push_back("--light-background");
        }
        const ProgramResult shown = Ctl(args);
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        // The full block character, from which the code is drawn as text.
        EXPECT_NE(shown.out.find("\u2588"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("Qr;Test"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("cret:key"), std::string::npos) << "the key was printed";
    }

    // Reading the key needs the right to control: refused for nobody, no file written.
    const std::string refusedPng = lab_->Folder() + "/nobody.png";
    const ProgramResult refused = Ctl({"qr", "--png", refusedPng}, "", true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
    // This test runs as root, so the check fails because the file is not there and not for want of
    // permission.
    EXPECT_EQ(::access(refusedPng.c_str(), F_OK), -1);

    // Root has the right and the arguments are well formed. Only the missing folder stands in the
    // way, so the exit code is 1 and not 2.
    const ProgramResult unwritable = Ctl({"qr", "--png", lab_->Folder() + "/no/such/dir.png"});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("cannot write the join code"), std::string::npos)
        << unwritable.err;
}

TEST_F(QuillmoorctlTest, BlockDisconnectsAClientAndKeepsItOutUntilUnblocked) {
    ASSERT_EQ(Ctl({"start", "--name", "Blocking"}, "secretkey6\n").exitCode, 0);
    json clients;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    do {
        std::this_thread::sleep_for(200ms);
        clients = Json({"clients"});
    } while (clients.empty() && std::chrono::steady_clock::now() < deadline);
    // Needed before at(0), which throws on an empty list.
    ASSERT_FALSE(clients.empty());
    const std::string mac = clients.at(0).at("mac");
    // Reads the list anew at each call, so it tells what is true at that moment and not when the
    // client was picked.
    const auto listed = [this, &mac] {
        for (const json& c : Json({"clients"})) {
            if (c.at("mac") == mac) {
                return true;
            }
        }
        return false;
    };

    // Another user may read the list but not change it.
    const ProgramResult refused = Ctl({"block", mac}, "", true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
    EXPECT_TRUE(listed());
    EXPECT_EQ(Ctl({"blocked"}, "", true).out, "");

    const ProgramResult block = Ctl({"block", mac});
    ASSERT_EQ(block.exitCode, 0) << block.err;
    // The hint is taken from the program's own constant, so its wording is kept in one place.
    EXPECT_EQ(block.out, mac + " is blocked.\n" + kBlockedKeyHint + "\n");
    // Read without any wait: the client has to be off the list by the time the block command has
    // returned.
    EXPECT_FALSE(listed()) << "disconnected at once";
    EXPECT_EQ(Json({"blocked"}), json::array({mac}));
    EXPECT_EQ(Ctl({"blocked"}, "", true).out, mac + "\n");
    EXPECT_EQ(Ctl({"block", mac}).exitCode, 0) << "blocking again changes nothing";
    // Blocking the same address twice must leave one entry, not two.
    EXPECT_EQ(Json({"blocked"}), json::array({mac}));

    // Not blocked, or not an address: refused with the reason.
    const ProgramResult other = Ctl({"unblock", "02:00:00:00:00:99"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.err.find("is not blocked"), std::string::npos) << other.err;
    const ProgramResult bad = Ctl({"block", "02:00:00:00:00"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("not a device's MAC address"), std::string::npos) << bad.err;

    EXPECT_EQ(Ctl({"unblock", mac}, "", true).exitCode, 1);
    // The refused unblock must leave the entry for root to remove below.
    EXPECT_EQ(Json({"blocked"}), json::array({mac}));
    const ProgramResult unblock = Ctl({"unblock", mac});
    ASSERT_EQ(unblock.exitCode, 0) << unblock.err;
    EXPECT_EQ(Json({"blocked"}), json::array());
}

TEST_F(QuillmoorctlTest, WithoutTheServiceItSaysSo) {
    // Only the daemon is stopped. lab_ stays, so TearDown can still search the log.
    lab_->StopDaemon();
    // Reading and controlling commands alike must give the same message and the command that
    // starts the service.
    for (const char* command : {"status", "clients", "connections", "stop", "qr", "blocked"}) {
        const ProgramResult r = Ctl({command});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_NE(r.err.find("the Quillmoor service is not running"), std::string::npos)
            << command << ": " << r.err;
        EXPECT_NE(r.err.find("systemctl start quillmoord"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace qm::ctl
