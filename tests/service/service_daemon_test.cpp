// quillmoord --simulate on a private system bus, called by root and by nobody, with polkit
// stood in by python3-dbusmock: who may do what, what a refused caller sees, what the daemon
// answers while polkit hangs, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clients/mac_address.h"
#include "service/api/bus_names.h"
#include "service/daemon/held_calls.h"
#include "service_lab.h"
#include "tests/platform/linux/temp_dir.h"

namespace qm::service::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHotspot = bus::kHotspotInterface;
constexpr const char* kSharing = bus::kSharingInterface;
constexpr const char* kService = bus::kServiceInterface;
constexpr const char* kEthernet = "Ethernet";
constexpr const char* kWifi = "Wi-Fi";
constexpr const char* kKey = "first-secret-key";

// sd-bus reads a "b" argument as an int, hence the explicit 1 or 0.
Append Bool(bool value) {
    return [value](sd_bus_message* m) { return sd_bus_message_append(m, "b", value ? 1 : 0); };
}
Append Key(const std::string& text, bool persistent = true) {
    // The text is captured by copy because the closure runs after Key has returned. It goes out as
    // a C string, so it would end at an embedded NUL.
    return [text, persistent](sd_bus_message* m) {
        return sd_bus_message_append(m, "sb", text.c_str(), persistent ? 1 : 0);
    };
}
// Each value becomes a separate string argument, not an element of an array: {kWifi, "private"}
// produces the signature "ss" that Enable takes, and {kEthernet} the "s" of Disable.
Append Strings(std::vector<std::string> values) {
    return [values](sd_bus_message* m) {
        for (const std::string& v : values) {
            if (const int r = sd_bus_message_append(m, "s", v.c_str()); r < 0) {
                return r;
            }
        }
        return 0;
    };
}

// One entry of Configure's dictionary: its key, its D-Bus type and its value.
struct Setting {
    // Keys are sent exactly as given, unknown ones and duplicates included, since the bad-input
    // cases depend on such dictionaries reaching the daemon.
    std::string key;
    char type;  // 'y' (bytes, an "ay"), 'u', 'b' or 's'
    // Holds the value for types 'y' and 's'; types 'u' and 'b' use number instead, and the field
    // that does not apply is ignored when the message is built.
    std::string text;
    std::uint32_t number = 0;
};
// The value is a std::string with its own length, so a name with a NUL inside can be sent,
// provided the caller builds it with an explicit size.
Setting Bytes(const std::string& key, std::string value) {
    return {key, 'y', std::move(value)};
}
Setting Number(const std::string& key, std::uint32_t value) {
    return {key, 'u', {}, value};
}
Setting Flag(const std::string& key, bool value) {
    return {key, 'b', {}, value ? 1u : 0u};
}
Setting Word(const std::string& key, std::string value) {
    return {key, 's', std::move(value)};
}
// Builds one "a{sv}" argument. For each setting it opens the entry, writes the key, writes the
// variant and closes the entry, with r carrying the first error through. An empty vector gives an
// empty dictionary, which is a valid Configure call that asks for nothing.
Append Settings(std::vector<Setting> settings) {
    return [settings](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'a', "{sv}");
        for (const Setting& s : settings) {
            if (r >= 0) {
                r = sd_bus_message_open_container(m, 'e', "sv");
            }
            if (r >= 0) {
                r = sd_bus_message_append(m, "s", s.key.c_str());
            }
            // Leave before the switch: its branches assign r without looking at it, so an earlier
            // failure would be overwritten and a value appended to an entry that was not set up.
            if (r < 0) {
                return r;
            }
            switch (s.type) {
                case 'y':
                    // The variant is opened by hand because append_array takes a pointer and a
                    // length, which keeps NUL bytes and avoids passing each byte as a separate
                    // argument. The container closed here is the variant; the entry is closed
                    // after the switch.
                    r = sd_bus_message_open_container(m, 'v', "ay");
                    if (r >= 0) {
                        r = sd_bus_message_append_array(m, 'y', s.text.data(), s.text.size());
                    }
                    if (r >= 0) {
                        r = sd_bus_message_close_container(m);
                    }
                    break;
                case 'u':
                    r = sd_bus_message_append(m, "v", "u", s.number);
                    break;
                case 'b':
                    r = sd_bus_message_append(m, "v", "b", static_cast<int>(s.number));
                    break;
                default:
                    r = sd_bus_message_append(m, "v", "s", s.text.c_str());
                    break;
            }
            if (r >= 0) {
                r = sd_bus_message_close_container(m);
            }
        }
        // Closes the outer array. The first error from the last entry is returned in preference to
        // the result of closing.
        return r < 0 ? r : sd_bus_message_close_container(m);
    };
}

// A property of any type, as text: strings as they are, numbers and booleans in decimal, byte
// arrays as their bytes, string arrays joined by spaces; "<error>" when it cannot be read.
std::string PropertyText(sd_bus* bus, const char* interface, const char* name) {
    // Properties.Get wraps its answer in a variant, so the real type is known only from the
    // message. The function peeks at the variant's contents, enters it with that signature and
    // then reads according to it.
    const Reply r = CallOn(bus, bus::kServiceName, bus::kObjectPath,
                           "org.freedesktop.DBus.Properties", "Get", Strings({interface, name}));
    char type = 0;
    const char* contents = nullptr;
    // The order of these conditions matters: the message is touched only after r.Ok(), and
    // contents is filled by the peek before the variant is entered with it.
    if (!r.Ok() || sd_bus_message_peek_type(r.values.get(), &type, &contents) < 0 ||
        sd_bus_message_enter_container(r.values.get(), 'v', contents) < 0) {
        return "<error>";
    }
    sd_bus_message* m = r.values.get();
    const std::string signature = contents;
    if (signature == "s") {
        const char* text = nullptr;
        sd_bus_message_read(m, "s", &text);
        return text;
    }
    if (signature == "u") {
        std::uint32_t value = 0;
        sd_bus_message_read(m, "u", &value);
        return std::to_string(value);
    }
    if (signature == "b") {
        int value = 0;
        sd_bus_message_read(m, "b", &value);
        // Booleans come out as the words true and false, and the tests compare with those words.
        return value ? "true" : "false";
    }
    if (signature == "ay") {
        const void* data = nullptr;
        std::size_t size = 0;
        sd_bus_message_read_array(m, 'y', &data, &size);
        // The size from the message is used, not a terminator, so a hotspot name would keep any
        // byte it holds.
        return std::string(static_cast<const char*>(data), size);
    }
    if (signature == "as") {
        std::string out;
        sd_bus_message_enter_container(m, 'a', "s");
        const char* item = nullptr;
        // The read returns 0 at the end of the array and a negative number on error, and both end
        // the loop. An empty list therefore gives an empty text, as the test of blocked devices
        // expects at its start.
        while (sd_bus_message_read(m, "s", &item) > 0) {
            out += out.empty() ? "" : " ";
            out += item;
        }
        return out;
    }
    // An unhandled type shows its signature, such as "<t>", so a comparison with a real value
    // fails with a hint of the cause.
    return "<" + signature + ">";
}

// A list of dictionaries (GetClients' reply, the Connections property) as text: one line per
// entry, "key=value" for its string and number entries in the order given.
std::string Dictionaries(sd_bus_message* m) {
    // The message must stand directly at the "aa{sv}". GetClients' reply does so from the start,
    // while the Connections property must first have its variant entered, which ConnectionsText
    // does.
    std::string out;
    if (sd_bus_message_enter_container(m, 'a', "a{sv}") < 0) {
        return "<error>";
    }
    // Entering returns 0 when the array has no further element, so the end of the list and an
    // error both end the loop without a separate check.
    while (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        std::string line;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const char* contents = nullptr;
            // For a variant the contents are the signature inside it, for example "s" or "t",
            // which decides how the value is read below.
            sd_bus_message_peek_type(m, nullptr, &contents);
            const std::string type = contents != nullptr ? contents : "";
            std::string value;
            if (type == "s") {
                const char* text = nullptr;
                sd_bus_message_read(m, "v", "s", &text);
                value = text;
            } else if (type == "t") {
                std::uint64_t number = 0;
                sd_bus_message_read(m, "v", "t", &number);
                value = number != 0 ? "set" : "0";  // a time or a count: whether it is there
            } else {
                // The value has to be consumed even when it is not shown: sd-bus refuses to leave
                // a container that still has unread content, and the reader would then be stuck in
                // this entry.
                sd_bus_message_skip(m, "v");
                value = "<" + type + ">";
            }
            line += (line.empty() ? "" : " ") + std::string(key) + "=" + value;
            sd_bus_message_exit_container(m);
        }
        // Leaves this dictionary, so that the next turn of the outer loop looks at its sibling and
        // not at something inside it.
        sd_bus_message_exit_container(m);
        out += line + "\n";
    }
    sd_bus_message_exit_container(m);
    return out;
}

std::string ConnectionsText(sd_bus* bus) {
    const Reply r =
        CallOn(bus, bus::kServiceName, bus::kObjectPath, "org.freedesktop.DBus.Properties", "Get",
               Strings({kSharing, "Connections"}));
    // Entering the variant here puts the message where Dictionaries expects it. On failure the
    // text has the error name in angle brackets, so two snapshots taken around a failing call
    // would differ from a good one.
    if (!r.Ok() || sd_bus_message_enter_container(r.values.get(), 'v', "aa{sv}") < 0) {
        return "<" + r.error + ">";
    }
    return Dictionaries(r.values.get());
}

// Everything a caller can read, as one text, to show that nothing changed.
std::string Everything(sd_bus* bus) {
    std::string out;
    // Each value ends with a semicolon, so a search for "Name=Ask;" matches the whole value and
    // not just its beginning. The key is not among these; tests that care about it read it through
    // GetKey.
    for (const char* p : {"State", "Name", "MaxClients", "Allowed", "Security", "Band",
                          "MaxChannelWidth", "IdleStopMinutes", "BlockedDevices", "ClientCount"}) {
        out += std::string(p) + "=" + PropertyText(bus, kHotspot, p) + ";";
    }
    return out + ConnectionsText(bus);
}

// Both values are read because the reply's signature is "sb", though just the key is returned. A
// refusal comes back in angle brackets, which no expected key in these tests looks like.
std::string KeyOf(const Reply& r) {
    const char* key = nullptr;
    int persistent = 0;
    if (!r.Ok() || sd_bus_message_read(r.values.get(), "sb", &key, &persistent) < 0) {
        return "<" + r.error + ">";
    }
    return key;
}

// Waits until the State property is `state`.
bool WaitForState(sd_bus* bus, const std::string& state) {
    // The steady clock keeps the limit right if the system's time is set meanwhile. The state is
    // read before the deadline is looked at, so even a very late first look can still succeed.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (StringProperty(bus, kHotspot, "State") != state) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The program's own options, and a configuration it refuses, before any bus is touched.
TEST(QuillmoordCommandLine, OptionsAndBadConfigurationsGiveTheirExitCodes) {
    lnx::testing::TempDir dir;
    ASSERT_EQ(lnx::WriteFileAtomically(dir.Path(), "bad.conf", "channel = 14\n", 0644), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* output;
    };
    // Each row is the arguments, the exit code and a part of the output. Bad arguments and
    // unusable configurations share code 2. A "--config" with no file after it is reported as an
    // unknown argument. Channel 14 in bad.conf falls between the two permitted ranges, 1 to 13 and
    // 32 to 177.
    const std::vector<Case> cases = {
        {{"--version"}, 0, "quillmoord 1."},
        {{"--help"}, 0, "Usage: quillmoord [--config FILE] [--simulate]"},
        {{"--bogus"}, 2, "quillmoord: unknown argument --bogus"},
        {{"--config"}, 2, "quillmoord: unknown argument --config"},
        {{"--config", dir.Sub("absent.conf")}, 2, "cannot be read: No such file or directory."},
        {{"--config", dir.Sub("bad.conf")},
         2,
         "bad.conf line 1: channel must be a channel: 1 to 13 on 2.4 GHz, 32 to 177 on 5 GHz."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {QM_DAEMON_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const lnx::ToolResult r = lnx::RunTool(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << ": " << r.output;
        // A search, not an equality, so that the rest of the version number and the temporary
        // folder in the messages stay free to vary.
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    }
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest skips the test's body after this but still runs TearDown, which is why
        // TearDown must cope with a lab_ that was never created.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root: the tests call the service as root and as nobody";
        }
        lab_ = std::make_unique<ServiceLab>();
        ASSERT_TRUE(lab_->Ready());
        ASSERT_TRUE(lab_->StartPolkit());
        ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    }
    void TearDown() override {
        // The daemon may not have been started if SetUp stopped early. Where it runs, ending on
        // SIGTERM with status 0 is part of every test here, so a crash or a sanitizer's failing
        // exit during the test body shows up as well.
        if (lab_ != nullptr && lab_->Daemon().Started()) {
            const int status = lab_->EndDaemon({SIGTERM});
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "status " << status << "; log:\n"
                << lab_->DaemonLog();
        }
        // The key never reaches the service's log, whoever asked for it.
        if (lab_ != nullptr) {
            EXPECT_EQ(lab_->DaemonLog().find(kKey), std::string::npos) << lab_->DaemonLog();
        }
    }

    // As root: the hotspot allowed and a key of the test's own, so that a start can work (the
    // service made the first name and client limit itself).
    void Prepare() {
        // Allowing comes first because the state is "unavailable" until then and a start is
        // answered with Busy. The wait for "idle" at the end gives each test the same starting
        // point.
        ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Configure", Settings({Flag("allowed", true)}))),
                  "ok");
        ASSERT_EQ(Outcome(Call(Root(), kHotspot, "SetKey", Key(kKey))), "ok");
        ASSERT_TRUE(WaitForState(Root(), "idle"));
    }
    sd_bus* Root() { return lab_->Root(); }

    std::unique_ptr<ServiceLab> lab_;
};

TEST_F(ServiceTest, RootStartsAndStopsWithoutAskingPolkitAndEveryoneSeesIt) {
    Prepare();
    // The true asks for a start that stays, not bound to the caller's connection; false would take
    // a hold that Release or leaving the bus gives back.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(true))), "ok");
    // Active when the reply comes, for any reader, with the radio's figures.
    EXPECT_EQ(AsNobody([](sd_bus* bus) {
                  std::string out;
                  for (const char* p : {"State", "StateReason", "Interface", "Standard",
                                        "ChannelWidth", "SoftwareRadioOn", "HardwareRadioOn"}) {
                      out += PropertyText(bus, kHotspot, p) + " ";
                  }
                  const std::string bssid = PropertyText(bus, kHotspot, "Bssid");
                  MacAddress mac{};
                  // The address and the frequency may vary, so each is reduced to a fixed word
                  // when it is plausible. An address that does not parse is put into the text
                  // itself, so the failed comparison shows it.
                  out += ParseDeviceMac(std::string_view(bssid), &mac) ? "bssid " : bssid + " ";
                  return out + (PropertyText(bus, kHotspot, "Frequency") != "0" ? "frequency"
                                                                                : "no frequency");
              }),
              "active requested qmsim0 802.11ax 80 true true bssid frequency");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Stop")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "idle");
    // The address belongs to the running hotspot; once stopped, the property is present but empty.
    EXPECT_EQ(PropertyText(Root(), kHotspot, "Bssid"), "");
    EXPECT_TRUE(lab_->PolkitQuestions().empty()) << "root is never a question for polkit";
}

TEST_F(ServiceTest, AnAllowedUserStartsAndReleasesAndPolkitIsAskedAboutItsBusName) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitAllows(true));
    // Start and Release have to go through the same connection, because holds are counted per
    // connection. The unique name travels as the first word of the text, so that it can be
    // compared with the subject polkit was given.
    const std::string seen = AsNobody([](sd_bus* bus) {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus, &unique);
        std::string out = std::string(unique) + " ";
        // This call carries the flag that allows interaction, while the Release below is an
        // ordinary Call. That difference gives the flags 1 and 0 expected of the two questions.
        out += Outcome(CallInteractive(bus, kHotspot, "Start", Bool(false))) + " ";
        out += StringProperty(bus, kHotspot, "State") + " ";
        out += Outcome(Call(bus, kHotspot, "Release")) + " ";
        return out + StringProperty(bus, kHotspot, "State");
    });
    const std::string unique = seen.substr(0, seen.find(' '));
    EXPECT_EQ(seen.substr(seen.find(' ') + 1), "ok active ok idle");
    const std::vector<PolkitQuestion> questions = lab_->PolkitQuestions();
    // One question for Start and one for Release; reading State in between asks none.
    ASSERT_EQ(questions.size(), 2u);
    for (const PolkitQuestion& q : questions) {
        EXPECT_EQ(q.subjectKind, "system-bus-name");
        EXPECT_EQ(q.subjectName, unique);
        EXPECT_EQ(q.action, bus::kControlAction);
    }
    // The caller's allow-interactive flag decides whether the desktop's agent may ask for a
    // password; each question has its own cancellation id.
    EXPECT_EQ(questions[0].flags, 1u);
    EXPECT_EQ(questions[1].flags, 0u);
    EXPECT_FALSE(questions[0].cancellationId.empty());
    EXPECT_NE(questions[0].cancellationId, questions[1].cancellationId);
}

// Holds are counted per connection: the hotspot runs while any is held, a connection that holds
// none gets NotFound, and a start to stay outlives every hold.
TEST_F(ServiceTest, HoldsAreCountedPerConnectionAndAStayingStartOutlivesThem) {
    Prepare();
    const std::string seen = AsNobody([](sd_bus* bus) {
        std::string out = Outcome(Call(bus, kHotspot, "Release"));
        // Outcome gives "ok" or "error name|message". Cutting at the bar leaves the name, and with
        // no bar, find returns npos and substr keeps the whole text, so "ok" passes through
        // unchanged.
        return out.substr(0, out.find('|'));
    });
    EXPECT_EQ(seen, bus::kErrorNotFound);
    EXPECT_TRUE(lab_->PolkitQuestions().empty()) << "nothing to release asks nobody";

    // Root's connection takes two holds. The first Release brings the count from 2 to 1 and the
    // hotspot stays active, the second from 1 to 0 and it goes idle, and a third finds nothing to
    // give back.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(false))), "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(false))), "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Release")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "active") << "one hold is left";
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Release")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "idle");
    const std::string none = Outcome(Call(Root(), kHotspot, "Release"));
    EXPECT_EQ(none.substr(0, none.find('|')), bus::kErrorNotFound) << none;

    // Here a staying start and one hold exist together. Release takes the hold from 1 to 0, yet
    // the state remains active because the staying start is kept apart from the count.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(true))), "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(false))), "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Release")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "active") << "the staying start";
    // Stop ends it for everyone, holds included.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(false))), "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Stop")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "idle");
    // The hold taken just before Stop must be gone too. Were it still counted, this Release would
    // succeed.
    const std::string dropped = Outcome(Call(Root(), kHotspot, "Release"));
    EXPECT_EQ(dropped.substr(0, dropped.find('|')), bus::kErrorNotFound) << dropped;
}

// Where polkit would ask for a password, a caller that does not allow interaction is refused,
// told why, and nothing changes.
TEST_F(ServiceTest, ACallerThatAllowsNoInteractionIsNeverAskedForAPassword) {
    Prepare();
    // polkit answers every question with "only after a password".
    ASSERT_TRUE(lab_->PolkitMock("AddMethod", [](sd_bus_message* m) {
        // The five strings are dbusmock's interface, method, input signature, output signature and
        // Python body. The result's first two values are "authorized" and "challenge", so this one
        // says: not authorized, but could be after authentication.
        return sd_bus_message_append(m, "sssss", "org.freedesktop.PolicyKit1.Authority",
                                     "CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})",
                                     "ret = (False, True, {})");
    }));
    const std::string outcome = AsNobody([](sd_bus* bus) {
        return Outcome(Call(bus, kHotspot, "Configure", Settings({Bytes("name", "Ask")})));
    });
    EXPECT_EQ(outcome.substr(0, outcome.find('|')), bus::kErrorNotAuthorized) << outcome;
    EXPECT_NE(outcome.find("would ask for a password"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(bus::kControlAction), std::string::npos) << outcome;
    const std::vector<PolkitQuestion> questions = lab_->PolkitQuestions();
    ASSERT_EQ(questions.size(), 1u);
    // Call does not set the allow-interactive flag, and the question must show that as 0; with 1,
    // polkit would be free to open a password dialog.
    EXPECT_EQ(questions[0].flags, 0u);
    EXPECT_EQ(Everything(Root()).find("Name=Ask;"), std::string::npos);
    // The window's question without interaction hears the same.
    EXPECT_EQ(AsNobody([](sd_bus* bus) { return ReadString(Call(bus, kService, "CanControl")); }),
              "challenge");
}

TEST_F(ServiceTest, QuestionsToPolkitAreCappedPerUserAndInTotalAndWithdrawnWhenTheCallerLeaves) {
    ASSERT_TRUE(lab_->PolkitTakesCancellations());
    // The two actions are set to behave differently: questions about reading the key get a yes at
    // once, while those about control are left hanging below. GetKey can thus probe whether there
    // is room for another question while CanControl fills it up.
    ASSERT_TRUE(lab_->PolkitAllowsOnly({bus::kReadKeyAction}));
    ASSERT_TRUE(lab_->PolkitMock("SimulateHangActions", [](sd_bus_message* m) {
        // For an array, sd-bus takes the number of elements first, so the 1 is the count and the
        // action its single entry.
        return sd_bus_message_append(m, "as", 1, bus::kControlAction);
    }));
    // Each flooding user: its unique name, then how its calls were answered at once.
    const auto flood = [](int calls, int answeredAtOnce) {
        // The returned function waits for just the replies that can come. Calls whose questions
        // hang get none for now, so waiting for all of them would not end in time.
        return [calls, answeredAtOnce](sd_bus* bus) {
            const char* unique = nullptr;
            sd_bus_get_unique_name(bus, &unique);
            ReplyCounter replies(bus);
            const int sent = SendMany(bus, kService, "CanControl", calls);
            std::string out = std::string(unique) + " sent=" + std::to_string(sent);
            for (const auto& [name, count] : replies.WaitFor(answeredAtOnce)) {
                out += " " + name + "=" + std::to_string(count);
            }
            return out;
        };
    };
    constexpr int kPerUser = 8;
    constexpr int kUsers = 8;  // together the total of 64
    // Of the 20 calls, 8 become hanging questions and the other 12 are answered busy at once. This
    // caller must stay connected until Leave, because its departure is what withdraws the 8
    // questions later.
    NobodyCall first(flood(20, 20 - kPerUser), kNobody, true);
    const std::string firstSeen = first.Text();
    const std::string firstName = firstSeen.substr(0, firstSeen.find(' '));
    EXPECT_EQ(firstSeen.substr(firstSeen.find(' ') + 1), "sent=20 busy=12");

    // Another user is answered while the first one's questions hang.
    const auto readKey = [](sd_bus* bus) {
        const std::string r = Outcome(Call(bus, kHotspot, "GetKey"));
        return r.substr(0, r.find('|'));
    };
    const std::vector<uid_t> users = OtherUsers(kUsers);
    ASSERT_EQ(users.size(), static_cast<std::size_t>(kUsers));
    // The last of the eight extra users is kept back as the reader, so its probes are not affected
    // by a share of its own being used up.
    const uid_t reader = users.back();
    // With 8 of the 64 places taken, all by the first user, the limit per user must not spill over
    // to others.
    EXPECT_EQ(AsNobody(readKey, reader), "ok");

    // Seven more users fill the total; then everyone but root is busy.
    std::vector<std::unique_ptr<NobodyCall>> others;
    // The condition stops one short of the end to leave the reader out. Seven users with 8
    // questions each make 56, and with the first user's 8 the total of 64 is reached exactly.
    for (std::size_t i = 0; i + 1 < users.size(); ++i) {
        others.push_back(std::make_unique<NobodyCall>(flood(kPerUser, 0), users[i], true));
        EXPECT_NE(others.back()->Text().find(" sent=8"), std::string::npos);
    }
    // Polkit would answer this question at once, so a busy reply shows that the total is checked
    // before polkit is asked.
    const std::string full = AsNobody(readKey, reader);
    EXPECT_EQ(full, bus::kErrorBusy) << full;
    // Root is answered without a question to polkit, so a full table does not concern it.
    EXPECT_EQ(ReadString(Call(Root(), kService, "CanControl")), "yes");

    // The first user leaves: its questions are withdrawn by their ids, and others fit again.
    first.Leave();
    std::vector<std::string> firstIds;
    for (const PolkitQuestion& q : lab_->PolkitQuestions()) {
        if (q.subjectName == firstName) {
            firstIds.push_back(q.cancellationId);
        }
    }
    // Exactly 8 questions from the first user reached polkit, which confirms that its 12 busy
    // calls were turned away inside the daemon.
    ASSERT_EQ(firstIds.size(), static_cast<std::size_t>(kPerUser));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Withdrawals arrive some time after the connection is gone, hence the polling. If the
    // deadline passes, the comparison below fails and shows which ids are missing.
    while (lab_->PolkitCancellations().size() < firstIds.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::vector<std::string> withdrawn = lab_->PolkitCancellations();
    // Both lists are sorted because the order in which questions are withdrawn is not part of what
    // is tested, just that each id appears once.
    std::sort(withdrawn.begin(), withdrawn.end());
    std::sort(firstIds.begin(), firstIds.end());
    EXPECT_EQ(withdrawn, firstIds);
    // With 8 of the 64 places free again, the same probe that was busy before now succeeds.
    EXPECT_EQ(AsNobody(readKey, reader), "ok");
    for (auto& other : others) {
        other->Leave();
    }
}

// A change whose caller left while polkit was asked is never made, even when polkit's late
// answer is yes.
TEST_F(ServiceTest, NothingIsDoneForACallerThatLeftDuringTheCheck) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitTakesCancellations());
    // Allowing comes before the hang is set up: the answer held back is then a yes, and the test
    // would notice a daemon that acts on it after the caller has gone.
    ASSERT_TRUE(lab_->PolkitAllows(true));
    ASSERT_TRUE(lab_->PolkitMock("SimulateHangActions", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "as", 1, bus::kControlAction);
    }));
    // Sends both calls without waiting for replies and reports how many went out, one for each
    // SendMany, hence the "2". The connection stays open until Leave.
    NobodyCall leaving(
        [](sd_bus* bus) {
            return std::to_string(
                SendMany(bus, kHotspot, "Configure", 1, Settings({Bytes("name", "Gone")}), true) +
                SendMany(bus, kHotspot, "Start", 1, Bool(false), true));
        },
        kNobody, true);
    EXPECT_EQ(leaving.Text(), "2");
    // Both questions have to be with polkit before the caller leaves. If it left earlier, the
    // daemon might drop the calls before asking, and the late yes would not be tried at all.
    ASSERT_TRUE(lab_->WaitForHangingQuestion());
    while (lab_->PolkitQuestions().size() < 2) {
        std::this_thread::sleep_for(20ms);
    }
    leaving.Leave();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Two cancellations show that the daemon has noticed the departure. Releasing the answers
    // before that could deliver the yes while the caller still counted as present.
    while (lab_->PolkitCancellations().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(lab_->PolkitCancellations().size(), 2u);
    ASSERT_TRUE(lab_->PolkitMock("ReleaseHangingCalls"));  // "yes", too late
    // A round through the worker: anything queued before it has run.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "FlushNeighbours")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "idle");
    // Compared with "Gone" and not with a fixed name, since the service chose the first name
    // itself.
    EXPECT_NE(PropertyText(Root(), kHotspot, "Name"), "Gone");
}

// Every control call by a refused caller fails with NotAuthorized naming the action, and
// nothing anyone can read changes; the key is not in the refusal.

// Every control call by a refused caller fails with NotAuthorized naming the action, and
// nothing anyone can read changes; the key is not in the refusal.
TEST_F(ServiceTest, RefusedCallersChangeNothing) {
    Prepare();
    // Something has to be shared beforehand. Otherwise Disable and DisableAll below would change
    // nothing and be answered "ok" without a question, as the test of no-op changes shows, instead
    // of being refused.
    ASSERT_EQ(Outcome(Call(Root(), kSharing, "Enable", Strings({kWifi, "private"}))), "ok");
    const std::string before = Everything(Root());
    // Makes sure the snapshot really contains the shared connection; a snapshot of error texts
    // could otherwise be equal before and after and prove nothing.
    ASSERT_NE(before.find("id=Wi-Fi name=Wi-Fi"), std::string::npos) << before;
    ASSERT_NE(before.find("role=private"), std::string::npos) << before;

    struct Attempt {
        const char* interface;
        const char* member;
        Append append;
        // The action the refusal must name. GetKey is the one row that overrides it.
        const char* action = bus::kControlAction;
    };
    const std::vector<Attempt> attempts = {
        {kHotspot, "Configure", Settings({Bytes("name", "intruder"), Number("max_clients", 3)})},
        {kHotspot, "Configure", Settings({Flag("allowed", false)})},
        {kHotspot, "Configure",
         Settings(
             {Word("security", "wpa2-wpa3"), Word("band", "5"), Number("idle_stop_minutes", 5)})},
        {kHotspot, "Configure", Settings({Word("max_channel_width", "40")})},
        {kHotspot, "SetKey", Key("intruder-key")},
        {kHotspot, "GetKey", {}, bus::kReadKeyAction},
        {kHotspot, "Start", Bool(false)},
        {kHotspot, "Start", Bool(true)},
        {kHotspot, "FlushNeighbours", {}},
        {kHotspot, "Block", Strings({"02:00:00:00:00:b1"})},
        {kSharing, "Enable", Strings({kEthernet, "public"})},
        {kSharing, "Disable", Strings({kWifi})},
        {kSharing, "DisableAll", {}},
    };
    enum class Refusal { kPolkitSaysNo, kPolkitAbsent };
    // Polkit's plain no comes first and its absence second, because StopPolkit is not undone
    // within the test. Both must end in the same error: no answer from polkit counts as a refusal.
    for (const Refusal refusal : {Refusal::kPolkitSaysNo, Refusal::kPolkitAbsent}) {
        if (refusal == Refusal::kPolkitAbsent) {
            lab_->StopPolkit();
        }
        for (const Attempt& a : attempts) {
            const std::string outcome = AsNobody(
                [&a](sd_bus* bus) { return Outcome(Call(bus, a.interface, a.member, a.append)); });
            const std::string expected = std::string(bus::kErrorNotAuthorized) + "|";
            // rfind with position 0 looks at the start of the text alone, so this tests that the
            // outcome begins with the error name followed by the bar.
            EXPECT_EQ(outcome.rfind(expected, 0), 0u) << a.member << ": " << outcome;
            // The blank before and the comma after make sure the complete action name stands in
            // the message, not a longer one that contains it.
            EXPECT_NE(outcome.find(std::string(" ") + a.action + ","), std::string::npos)
                << outcome;
            EXPECT_EQ(outcome.find(kKey), std::string::npos) << outcome;
        }
        EXPECT_EQ(Everything(Root()), before);
        // The key is not part of the snapshot, so it is read separately to show that the SetKey
        // attempt had no effect.
        EXPECT_EQ(KeyOf(Call(Root(), kHotspot, "GetKey")), kKey);
    }
    // A caller the bus calls root needs nobody's word while polkit is gone.
    EXPECT_EQ(Outcome(Call(Root(), kSharing, "DisableAll")), "ok");
}

// The key has an action of its own: the right to control does not give it, nor the reverse.
TEST_F(ServiceTest, ControlAndReadingTheKeyAreSeparateActions) {
    Prepare();
    const auto attempt = [](const std::string& name) {
        // Each caller first reads the key and then changes the name, and the order of questions
        // checked at the end follows from that. The name is a parameter because it must differ
        // from the current one: repeating "Mine" would be a no-op, answered "ok" without asking
        // polkit.
        return [name](sd_bus* bus) {
            const std::string key = Outcome(Call(bus, kHotspot, "GetKey"));
            const std::string change =
                Outcome(Call(bus, kHotspot, "Configure", Settings({Bytes("name", name)})));
            return key.substr(0, key.find('|')) + " " + change.substr(0, change.find('|'));
        };
    };
    ASSERT_TRUE(lab_->PolkitAllowsOnly({bus::kControlAction}));
    EXPECT_EQ(AsNobody(attempt("Mine")), std::string(bus::kErrorNotAuthorized) + " ok");
    ASSERT_TRUE(lab_->PolkitAllowsOnly({bus::kReadKeyAction}));
    EXPECT_EQ(AsNobody(attempt("Theirs")), std::string("ok ") + bus::kErrorNotAuthorized);

    std::vector<std::string> asked;
    for (const PolkitQuestion& q : lab_->PolkitQuestions()) {
        asked.push_back(q.action);
    }
    // Two rounds with two questions each. A refused call still appears here, since refusing it
    // required asking.
    const std::vector<std::string> expected = {bus::kReadKeyAction, bus::kControlAction,
                                               bus::kReadKeyAction, bus::kControlAction};
    EXPECT_EQ(asked, expected);
}

// The key goes in and out as text: a passphrase as it is, a pre-shared key as 64 hex digits
// (read back in lower case); whether it is kept comes back with it.
TEST_F(ServiceTest, TheKeyIsAPassphraseOrSixtyFourHexDigits) {
    // The first half has upper-case letters and the second lower-case ones, so the input itself is
    // in neither form and the conversion on reading back becomes visible.
    const std::string hex = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "SetKey", Key(hex, false))), "ok");
    const Reply r = Call(Root(), kHotspot, "GetKey");
    const char* key = nullptr;
    // Starts as 1, the opposite of the expected value, so the 0 checked below must have come from
    // the reply.
    int persistent = 1;
    ASSERT_TRUE(r.Ok()) << r.error;
    ASSERT_GE(sd_bus_message_read(r.values.get(), "sb", &key, &persistent), 0);
    std::string lower = hex;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(key, lower);
    EXPECT_EQ(persistent, 0);
    // Follows the hex key with a passphrase that contains a blank, showing that one form replaces
    // the other and that the text comes back unchanged.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "SetKey", Key("twelve chars"))), "ok");
    EXPECT_EQ(KeyOf(Call(Root(), kHotspot, "GetKey")), "twelve chars");
}

TEST_F(ServiceTest, StopByARefusedCallerLeavesTheHotspotUp) {
    Prepare();
    // The hotspot must be up for this test: a Stop while idle changes nothing and would be
    // answered "ok" even for this caller.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(true))), "ok");
    const std::string outcome =
        AsNobody([](sd_bus* bus) { return Outcome(Call(bus, kHotspot, "Stop")); });
    EXPECT_EQ(outcome.rfind(bus::kErrorNotAuthorized, 0), 0u) << outcome;
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "active");
}

// A change that would change nothing is answered at once, with no password asked for.
TEST_F(ServiceTest, NoOpChangesAreAnsweredWithoutAskingPolkit) {
    Prepare();
    // The service picked the name and the client limit itself, so they are read first; the no-op
    // must repeat them exactly.
    const std::string name = PropertyText(Root(), kHotspot, "Name");
    const std::uint32_t maxClients =
        static_cast<std::uint32_t>(std::stoul(PropertyText(Root(), kHotspot, "MaxClients")));

    const std::string outcomes = AsNobody([&](sd_bus* bus) {
        std::string out;
        out += Outcome(Call(bus, kHotspot, "Configure", Settings({}))) + " ";
        // Each setting repeats its present value: allowed was set by Prepare, and the rest are the
        // first values of a new service. One differing value would turn the whole call into a real
        // change and bring a question to polkit.
        out += Outcome(Call(bus, kHotspot, "Configure",
                            Settings({Flag("allowed", true), Bytes("name", name),
                                      Number("max_clients", maxClients), Word("security", "wpa2"),
                                      Word("band", "2.4"), Word("max_channel_width", "widest"),
                                      Number("idle_stop_minutes", 0)}))) +
               " ";
        // These three change nothing because Prepare leaves the hotspot idle and nothing has been
        // shared yet.
        out += Outcome(Call(bus, kHotspot, "Stop")) + " ";
        out += Outcome(Call(bus, kSharing, "Disable", Strings({kEthernet}))) + " ";
        out += Outcome(Call(bus, kSharing, "DisableAll"));
        return out;
    });
    EXPECT_EQ(outcomes, "ok ok ok ok ok");
    EXPECT_TRUE(lab_->PolkitQuestions().empty());

    // A real change is a question.
    const std::string change = AsNobody([](sd_bus* bus) {
        return Outcome(Call(bus, kHotspot, "Configure", Settings({Flag("allowed", false)})));
    });
    // The same setting as in the no-op above but with the other value, so it is the difference,
    // not the setting, that causes the one question.
    EXPECT_EQ(change.rfind(bus::kErrorNotAuthorized, 0), 0u) << change;
    EXPECT_EQ(lab_->PolkitQuestions().size(), 1u);
}

// Bad input is refused before anyone is asked, with the error of its kind and a message that
// says what is allowed; nothing of a refused Configure is applied, however much of it was good.
TEST_F(ServiceTest, BadInputGetsItsOwnErrorAndChangesNothing) {
    Prepare();
    const std::string before = Everything(Root());
    struct Case {
        const char* interface;
        const char* member;
        Append append;
        const char* error;
        const char* says;  // in the message
    };
    const std::string name33(33, 'n');
    // One character more than the 64 a hex key has, and two more than the longest passphrase.
    const std::string longKey(65, 'k');
    // The right length for a hex key, but the last character is not a hex digit, so it fits
    // neither form.
    const std::string notHex = std::string(63, 'a') + "g";
    // Some rows put a good setting next to a bad one, such as the name "Fine" with a limit of 0,
    // so that applying settings one by one would show in the snapshot. Others sit just past a
    // limit: 33 bytes of name, 121 minutes. Names with a NUL are built with an explicit length, as
    // the literal alone would end there.
    const std::vector<Case> cases = {
        {kHotspot, "Configure", Settings({Bytes("name", "")}), bus::kErrorInvalidArgument,
         "1 ~ 32 case-sensitive characters"},
        {kHotspot, "Configure", Settings({Bytes("name", name33)}), bus::kErrorInvalidArgument,
         "1 to 32 bytes"},
        {kHotspot, "Configure", Settings({Bytes("name", std::string("\0abc", 4))}),
         bus::kErrorInvalidArgument, "no NUL byte"},
        {kHotspot, "Configure", Settings({Bytes("name", std::string("ab\0c", 4))}),
         bus::kErrorInvalidArgument, "no NUL byte"},
        {kHotspot, "Configure", Settings({Bytes("name", "Fine"), Number("max_clients", 0)}),
         bus::kErrorInvalidArgument, "The client limit must be 1 to 100"},
        {kHotspot, "Configure", Settings({Number("max_clients", 0xFFFFFFFFu)}),
         bus::kErrorInvalidArgument, "The client limit must be 1 to 100"},
        {kHotspot, "Configure", Settings({Bytes("name", "Fine"), Word("band", "6")}),
         bus::kErrorInvalidArgument, "\"2.4\" or \"5\""},
        {kHotspot, "Configure", Settings({Word("security", "wpa3")}), bus::kErrorInvalidArgument,
         "\"wpa2\" or \"wpa2-wpa3\""},
        {kHotspot, "Configure", Settings({Word("max_channel_width", "80\n")}),
         bus::kErrorInvalidArgument, "\"widest\", \"20\", \"40\" or \"80\""},
        {kHotspot, "Configure", Settings({Number("idle_stop_minutes", 121)}),
         bus::kErrorInvalidArgument, "1 to 120 minutes"},
        {kHotspot, "Configure", Settings({Word("max_clients", "5")}), bus::kErrorInvalidArgument,
         "must be of type u"},
        {kHotspot, "Configure", Settings({Flag("allowed", false), Flag("colour", true)}),
         bus::kErrorInvalidArgument, "There is no setting \"colour\"; the settings are \"name\""},
        {kHotspot, "Configure", Settings({Number("max_clients", 4), Number("max_clients", 5)}),
         bus::kErrorInvalidArgument, "given twice"},
        {kHotspot, "SetKey", Key("seven77"), bus::kErrorInvalidArgument,
         "8 ~ 63 case-sensitive characters"},
        {kHotspot, "SetKey", Key(longKey), bus::kErrorInvalidArgument, "64 hexadecimal digits"},
        {kHotspot, "SetKey", Key(notHex), bus::kErrorInvalidArgument, "64 hexadecimal digits"},
        {kHotspot, "SetKey", Key("tab\there-key"), bus::kErrorInvalidArgument, "printable ASCII"},
        {kHotspot, "Release", {}, bus::kErrorNotFound, "holds no start"},
        {kSharing, "Enable", Strings({kEthernet, "sideways"}), bus::kErrorInvalidArgument,
         "\"public\" or \"private\""},
        {kSharing, "Enable", Strings({"nope0", "public"}), bus::kErrorNotFound,
         "no connection nope0"},
        {kSharing, "Disable", Strings({std::string(100, 'x')}), bus::kErrorNotFound,
         "an id is an interface name"},
        {kHotspot, "Block", Strings({"02:00:00:00:00"}), bus::kErrorInvalidArgument,
         "six pairs of hex digits"},
        {kHotspot, "Block", Strings({"ff:ff:ff:ff:ff:ff"}), bus::kErrorInvalidArgument,
         "not a group or zero address"},
        {kHotspot, "Block", Strings({"02:00:00:00:00:b1\n"}), bus::kErrorInvalidArgument, ""},
        {kHotspot, "Unblock", Strings({"00:00:00:00:00:00"}), bus::kErrorInvalidArgument, ""},
        {kHotspot, "Unblock", Strings({"02:00:00:00:00:b1"}), bus::kErrorNotFound,
         "02:00:00:00:00:b1 is not blocked."},
    };
    for (const Case& c : cases) {
        const std::string outcome = AsNobody(
            [&c](sd_bus* bus) { return Outcome(Call(bus, c.interface, c.member, c.append)); });
        EXPECT_EQ(outcome.substr(0, outcome.find('|')), c.error) << c.member << ": " << outcome;
        // Rows with an empty text pass this check trivially, because an empty string is found at
        // position 0; for them the error name alone is tested.
        EXPECT_NE(outcome.find(c.says), std::string::npos) << c.member << ": " << outcome;
        EXPECT_EQ(outcome.find("0x"), std::string::npos) << "no codes: " << outcome;
    }
    // None of the cases may have reached polkit: the caller has no rights here, so a question
    // would have led to NotAuthorized in place of the specific error.
    EXPECT_TRUE(lab_->PolkitQuestions().empty());
    EXPECT_EQ(Everything(Root()), before);
    // The same from root, past polkit: refused all the same, nothing half-done.
    const Reply mixed = Call(Root(), kHotspot, "Configure",
                             Settings({Bytes("name", "Half"), Word("security", "wpa2-wpa3"),
                                       Number("max_clients", 101)}));
    // The name and the security setting are valid and just the limit of 101 is one too high, so
    // the following comparison would reveal a name "Half" applied on the way.
    EXPECT_EQ(mixed.error, bus::kErrorInvalidArgument);
    EXPECT_EQ(Everything(Root()), before);
}

// A start refused while the hotspot is not allowed says so under the error of its kind.
TEST_F(ServiceTest, AStartWhileNotAllowedIsBusyAndSaysWhy) {
    // Prepare is left out on purpose: a new service has not been allowed yet, and that is the
    // state under test.
    ASSERT_EQ(StringProperty(Root(), kHotspot, "State"), "unavailable");
    EXPECT_EQ(PropertyText(Root(), kHotspot, "Allowed"), "false");
    for (const bool stay : {false, true}) {
        const Reply r = Call(Root(), kHotspot, "Start", Bool(stay));
        EXPECT_EQ(r.error, bus::kErrorBusy) << stay;
        EXPECT_EQ(r.message, "The hotspot is not allowed; allow it first.") << stay;
    }
    // The refused start with stay false must not have counted as a hold. If it had, this Release
    // would succeed.
    const std::string release = Outcome(Call(Root(), kHotspot, "Release"));
    EXPECT_EQ(release.substr(0, release.find('|')), bus::kErrorNotFound) << "no hold was kept";
}

// The settings: open to read, changed together with the right, announced; a new name while
// active takes the hotspot to idle for that reason.
TEST_F(ServiceTest, ConfigureChangesEverythingAtOnceAndSaysWhyTheStateChanged) {
    Prepare();
    auto options = [](sd_bus* bus) {
        std::string out;
        for (const char* p : {"IdleStopMinutes", "Security", "Band", "MaxChannelWidth",
                              "MaxClients", "MaxClientsLimit"}) {
            out += PropertyText(bus, kHotspot, p) + " ";
        }
        return out;
    };
    // These values hold right after Prepare, which touches just the permission and the key; the
    // last figure is the upper bound for the client limit.
    EXPECT_EQ(AsNobody(options), "0 wpa2 2.4 widest 100 100 ");  // the first ones

    // The recorder has to listen before the change is made, since a signal sent earlier would be
    // lost to it.
    SignalRecorder signals;
    ASSERT_TRUE(signals.Ready());
    EXPECT_EQ(Outcome(Call(Root(), kHotspot, "Configure",
                           Settings({Number("idle_stop_minutes", 15), Word("security", "wpa2-wpa3"),
                                     Word("band", "5"), Word("max_channel_width", "40"),
                                     Number("max_clients", 7)}))),
              "ok");
    EXPECT_EQ(AsNobody(options), "15 wpa2-wpa3 5 40 7 100 ");
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) +
                                ".PropertiesChanged IdleStopMinutes Security=wpa2-wpa3 Band=5 "
                                "MaxChannelWidth=40"));
    // The client limit is announced in a signal separate from the other four settings, although
    // one Configure call changed them together.
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) + ".PropertiesChanged MaxClients"));

    // From here on polkit says no. The refused change of band is followed by reading all options
    // again, which must still show 5.
    ASSERT_TRUE(lab_->PolkitAllows(false));
    const std::string refused = AsNobody([](sd_bus* bus) {
        return Outcome(Call(bus, kHotspot, "Configure", Settings({Word("band", "2.4")})));
    });
    EXPECT_EQ(refused.rfind(bus::kErrorNotAuthorized, 0), 0u) << refused;
    EXPECT_EQ(AsNobody(options), "15 wpa2-wpa3 5 40 7 100 ");

    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(true))), "ok");
    EXPECT_EQ(PropertyText(Root(), kHotspot, "StateReason"), "requested");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Configure", Settings({Bytes("name", "Renamed")}))),
              "ok");
    // Even a staying start does not survive the new name: the hotspot is taken down and not
    // started again with the new settings, so a caller has to start it once more.
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "idle");
    EXPECT_EQ(PropertyText(Root(), kHotspot, "StateReason"), "settings-changed");
    EXPECT_EQ(PropertyText(Root(), kHotspot, "Name"), "Renamed");
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) +
                                ".PropertiesChanged State=idle StateReason=settings-changed"));

    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Configure", Settings({Flag("allowed", false)}))),
              "ok");
    // Withdrawing the permission leads back to the state a new service begins in.
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "unavailable");
}

// The blocked list is a property everyone reads; blocking what is blocked asks nobody.
TEST_F(ServiceTest, BlockedDevicesAreAPropertyThatChangesOnlyThroughControl) {
    Prepare();
    EXPECT_EQ(PropertyText(Root(), kHotspot, "BlockedDevices"), "");
    // Dashes and upper-case letters are accepted here; the list below shows the same address as
    // 02:00:00:00:00:b1, the single form in which it is kept and compared.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Block", Strings({"02-00-00-00-00-B1"}))), "ok");
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Block", Strings({"02:00:00:00:00:c2"}))), "ok");
    EXPECT_EQ(AsNobody([](sd_bus* bus) { return PropertyText(bus, kHotspot, "BlockedDevices"); }),
              "02:00:00:00:00:b1 02:00:00:00:00:c2");
    const std::string again = AsNobody([](sd_bus* bus) {
        return Outcome(Call(bus, kHotspot, "Block", Strings({"02:00:00:00:00:b1"})));
    });
    EXPECT_EQ(again, "ok");
    // The daemon recognises the address as blocked before it considers asking, so the caller gets
    // "ok" with no rights at all.
    EXPECT_TRUE(lab_->PolkitQuestions().empty());
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Unblock", Strings({"02:00:00:00:00:b1"}))), "ok");
    EXPECT_EQ(PropertyText(Root(), kHotspot, "BlockedDevices"), "02:00:00:00:00:c2");
}

// While polkit hangs over one caller's question, the service answers everyone else.
TEST_F(ServiceTest, AHangingPolkitCheckHoldsOnlyItsOwnCaller) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitMock("SimulateHangActions", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "as", 1, bus::kControlAction);
    }));
    // This call runs beside the test until Finish collects its result; the checks in between
    // happen while it is still waiting for its reply.
    NobodyCall waiting(
        [](sd_bus* bus) { return Outcome(Call(bus, kHotspot, "Start", Bool(false))); });
    // Until polkit holds the question.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const Reply r =
            CallOn(Root(), "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                   "org.freedesktop.DBus.Mock", "HaveHangingCalls");
        int hanging = 0;
        if (r.Ok() && sd_bus_message_read(r.values.get(), "b", &hanging) >= 0 && hanging) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "polkit was never asked";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(AsNobody([](sd_bus* bus) { return StringProperty(bus, kHotspot, "State"); }), "idle");
    // Root's start needs no question and completes while the other caller's start is still
    // pending, so a waiting check does not block the work of others.
    EXPECT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(true))), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "active");
    EXPECT_EQ(ReadString(Call(Root(), kService, "CanControl")), "yes");

    ASSERT_TRUE(lab_->PolkitMock("ReleaseHangingCalls"));
    const std::string late = waiting.Finish();
    // Polkit was not told to allow anything in this test, so the released answer is a no, and the
    // caller gets its proper refusal although it came late.
    EXPECT_EQ(late.rfind(bus::kErrorNotAuthorized, 0), 0u) << late;
}

// The daemon's peak resident memory in KiB (VmHWM).
long PeakKiB(pid_t pid) {
    // The high-water mark stays up after memory is freed, so it also shows a short peak during the
    // flood that current usage would miss.
    std::string status;
    lnx::ReadWholeFile("/proc/" + std::to_string(pid) + "/status", &status);
    const auto at = status.find("VmHWM:");
    // The 6 skips "VmHWM:" itself; stol then passes over the blanks and stops before the unit, so
    // "VmHWM:   5120 kB" gives 5120. A missing line gives -1, which the test's check for a
    // positive value catches.
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// A flood of unprivileged calls, each of which needs the worker, from one user over several
// connections: every call is answered, those beyond the user's share as busy, ids that cannot
// be connections at once (and not held, however long), and root's Stop meanwhile as usual.
TEST_F(ServiceTest, AFloodOfUnprivilegedCallsIsBoundedAndRootIsStillAnswered) {
    Prepare();
    // Makes the hotspot active, so that root's Stop in the middle of the flood has real work to do
    // and is not answered as a no-op.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(false))), "ok");
    const long peakBefore = PeakKiB(lab_->Daemon().Pid());
    ASSERT_GT(peakBefore, 0);

    constexpr int kConnections = 5;
    // Per connection: 20 firewall looks, 10 changes that change nothing, 10 unknown ids, 10
    // long ids.
    constexpr int kEach = 50;
    // 512 KiB for each id; with 10 of them on each of 5 connections, 25 MiB pass through the
    // daemon. Keeping them would lift the peak far beyond the 8 MiB allowed at the end.
    const std::string longId(512 * 1024, 'x');
    NobodyCall flood([&longId](sd_bus* first) {
        // Owns the connections opened here, but not the first, which belongs to the caller. It is
        // declared before the counters so that they are destroyed first, while their connections
        // still exist.
        std::vector<sdbus::BusPtr> buses;
        std::vector<std::unique_ptr<ReplyCounter>> counters;
        int sent = 0;
        for (int c = 0; c < kConnections; ++c) {
            sd_bus* bus = first;
            if (c > 0 && sd_bus_open_system(&bus) >= 0) {
                buses.emplace_back(bus);
            }
            counters.push_back(std::make_unique<ReplyCounter>(bus));
            sent += SendMany(bus, kSharing, "GetFirewallBlockers", 20);
            sent += SendMany(bus, kSharing, "Disable", 10, Strings({kEthernet}));
            sent += SendMany(bus, kSharing, "Disable", 10, Strings({"nope0"}));
            sent += SendMany(bus, kSharing, "Disable", 10, Strings({longId}));
        }
        std::map<std::string, int> total;
        for (auto& counter : counters) {
            // Each connection is counted separately up to its 50 replies and then added to the
            // total, so the share is judged for the user and not for one connection.
            for (const auto& [name, count] : counter->WaitFor(kEach)) {
                total[name] += count;
            }
        }
        std::string out = "sent=" + std::to_string(sent);
        for (const auto& [name, count] : total) {
            out += " " + name + "=" + std::to_string(count);
        }
        return out;
    });
    // Root's stop goes in among them and is answered.
    EXPECT_EQ(Outcome(Call(Root(), kHotspot, "Stop")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "idle");

    const std::string seen = flood.Finish();
    std::map<std::string, int> counts;
    // Turns the text back into counts: "sent=250 busy=90" gives two words, each split at its
    // equals sign. A name that did not occur reads as 0 from the map in the checks below.
    std::istringstream words(seen);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        counts[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
    }
    EXPECT_EQ(counts["sent"], kConnections * kEach) << seen;
    // The three outcomes must add up to 250. A lost reply or one with some other error would make
    // the sum fall short.
    EXPECT_EQ(counts["ok"] + counts["busy"] + counts[bus::kErrorNotFound], kConnections * kEach)
        << "every call answered, and only so: " << seen;
    // The 10 long ids of each connection are turned down at once, so at least 50 replies are
    // NotFound. The short unknown ids may end as NotFound or as busy, hence a lower bound and not
    // an exact number.
    EXPECT_GE(counts[bus::kErrorNotFound], kConnections * 10) << seen;
    EXPECT_GT(counts["busy"], 0) << "one user's share is capped: " << seen;
    // A user may have this many calls held at the same time, so at least that number must have
    // been carried out; more succeed as earlier ones finish and make room.
    EXPECT_GE(counts["ok"], static_cast<int>(HeldCalls::kMaxPerCaller)) << seen;
// The sanitizers' allocators keep freed memory (quarantine, shadow): measured without them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // 25 MiB of ids went in; none of it was kept.
    EXPECT_LT(PeakKiB(lab_->Daemon().Pid()) - peakBefore, 8 * 1024) << seen;
#endif
    // And the service answers this user again once its calls are done.
    EXPECT_EQ(
        AsNobody([](sd_bus* bus) { return Outcome(Call(bus, kSharing, "GetFirewallBlockers")); }),
        "ok");
}

TEST_F(ServiceTest, CanControlSaysWhatPolkitWouldWithoutAPasswordDialog) {
    EXPECT_EQ(ReadString(Call(Root(), kService, "CanControl")), "yes");
    auto nobodyAsks = [] {
        return AsNobody([](sd_bus* bus) { return ReadString(Call(bus, kService, "CanControl")); });
    };
    EXPECT_EQ(nobodyAsks(), "no");
    ASSERT_TRUE(lab_->PolkitAllows(true));
    EXPECT_EQ(nobodyAsks(), "yes");
    const std::vector<PolkitQuestion> questions = lab_->PolkitQuestions();
    // Two questions for nobody's two calls; root's earlier call added none.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].flags, 0u) << "no interaction for a question that only looks";
    lab_->StopPolkit();
    // With polkit gone the answer is "no" and not a failure, so a caller can treat it like any
    // other refusal.
    EXPECT_EQ(nobodyAsks(), "no");
}

// A connection's holds are undone when it leaves the bus; a start to stay stays.
TEST_F(ServiceTest, AClientThatLeavesTakesItsHoldWithIt) {
    Prepare();
    ASSERT_TRUE(lab_->PolkitAllows(true));
    // The connection ends with this function, without a Release, and that departure is what has to
    // undo the hold.
    EXPECT_EQ(AsNobody([](sd_bus* bus) {
                  const std::string started = Outcome(Call(bus, kHotspot, "Start", Bool(false)));
                  return started + " " + StringProperty(bus, kHotspot, "State");
              }),
              "ok active");
    // The daemon learns of the departure through the bus some time later, so the state is waited
    // for and not read once.
    EXPECT_TRUE(WaitForState(Root(), "idle"));

    EXPECT_EQ(
        AsNobody([](sd_bus* bus) { return Outcome(Call(bus, kHotspot, "Start", Bool(true))); }),
        "ok");
    // A second connection takes a hold beside the staying start and leaves again. If its departure
    // stopped the hotspot as in the first part, the last check would find it idle.
    EXPECT_EQ(
        AsNobody([](sd_bus* bus) { return Outcome(Call(bus, kHotspot, "Start", Bool(false))); }),
        "ok");
    // Another look after the clients have gone: the staying start keeps it up.
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "FlushNeighbours")), "ok");
    EXPECT_EQ(StringProperty(Root(), kHotspot, "State"), "active");
}

// Changes are signalled: the properties that changed (the state with its reason), the
// simulated clients joining, what is learned about them and their leaving with the hotspot,
// and the connections and what the hotspot shares.
TEST_F(ServiceTest, ChangesReachListenersAsSignals) {
    // Recording starts before anything is allowed, so the change from "unavailable" to "idle" is
    // seen as well; Prepare is not used because it would make that change earlier.
    SignalRecorder signals;
    ASSERT_TRUE(signals.Ready());
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Configure", Settings({Flag("allowed", true)}))),
              "ok");
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) +
                                ".PropertiesChanged State=idle StateReason=requested Allowed"));

    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(false))), "ok");
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) + ".PropertiesChanged State=active"));
    EXPECT_TRUE(signals.WaitFor(std::string(kSharing) + ".PropertiesChanged Sharing=local-only"));
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) + ".ClientJoined mac="));
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) + ".PropertiesChanged ClientCount"));
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) + ".ClientUpdated mac="));
    // The wait just before ensures that such a signal has been recorded, so the index refers to a
    // real entry when it is used below.
    const long updated = signals.Index(std::string(kHotspot) + ".ClientUpdated");
    EXPECT_NE(signals.Seen()[static_cast<std::size_t>(updated)].find(" ip=192.168.137."),
              std::string::npos)
        << signals.Seen()[static_cast<std::size_t>(updated)];
    const Reply clients = Call(Root(), kHotspot, "GetClients");
    ASSERT_TRUE(clients.Ok()) << clients.error;
    const std::string listed = Dictionaries(clients.values.get());
    EXPECT_EQ(listed.rfind("mac=", 0), 0u) << listed;
    // Dictionaries prints a time as "set" or "0", so this says that a joining time is present
    // without depending on the clock.
    EXPECT_NE(listed.find(" joined=set"), std::string::npos) << listed;

    ASSERT_EQ(Outcome(Call(Root(), kSharing, "Enable", Strings({kEthernet, "public"}))), "ok");
    EXPECT_TRUE(
        signals.WaitFor(std::string(kSharing) + ".PropertiesChanged Connections Sharing=shared"));
    EXPECT_NE(ConnectionsText(Root()).find("id=Ethernet name=Ethernet device=Intel(R) Ethernet "
                                           "Connection I219-LM type=ethernet state=connected "
                                           "role=public"),
              std::string::npos)
        << ConnectionsText(Root());
    EXPECT_EQ(PropertyText(Root(), kSharing, "LastShared"), kEthernet);

    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Stop")), "ok");
    EXPECT_TRUE(signals.WaitFor(std::string(kHotspot) + ".ClientLeft "));
    const long left = signals.Index(std::string(kHotspot) + ".ClientLeft ");
    const std::string& line = signals.Seen()[static_cast<std::size_t>(left)];
    // The reason is the last word of the recorded line, so the text after the final blank is
    // compared; the client's address before it may be anything.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "stopped") << line;
    EXPECT_TRUE(signals.WaitFor(std::string(kSharing) + ".PropertiesChanged Sharing=none"));
    // The state a signal announces is already the State property's when it comes: the change
    // of State comes before the clients it ends.
    EXPECT_LT(signals.Index(std::string(kHotspot) + ".PropertiesChanged State=idle"), left);
}

TEST_F(ServiceTest, OnlyRootOwnsTheNameAndASecondDaemonIsRefused) {
    // The name is requested as an ordinary user, and the negative errno itself is passed back as
    // text: -EACCES means the bus's policy refused, which is different from the name being taken.
    const std::string owned = AsNobody(
        [](sd_bus* bus) { return std::to_string(sd_bus_request_name(bus, bus::kServiceName, 0)); });
    EXPECT_EQ(owned, std::to_string(-EACCES));

    lnx::ChildProcess second;
    const std::string log = lab_->Folder() + "/second.log";
    // The second daemon inherits the test's environment and so meets the same private bus, where
    // the first already owns the name.
    ASSERT_EQ(second.Start({QM_DAEMON_PATH, "--simulate"}, log, lnx::ChildEnvironment::kInherited),
              0);
    int status = 0;
    ASSERT_TRUE(second.WaitFor(60s, &status));
    // Code 1 sets this apart from the 2 given for bad arguments or configurations. The wait above
    // matters too: the second daemon has to end by itself and not queue for the name.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string text;
    lnx::ReadWholeFile(log, &text);
    EXPECT_NE(text.find("another quillmoord is running"), std::string::npos) << text;
}

TEST_F(ServiceTest, TermHupAndIntTogetherEndItInOrder) {
    Prepare();
    ASSERT_EQ(Outcome(Call(Root(), kHotspot, "Start", Bool(true))), "ok");
    // Several signals, one of them twice, reach the daemon while its hotspot is up. It must still
    // end once, in order and with status 0, and not be killed by a signal that arrives while it is
    // already ending.
    const int status = lab_->EndDaemon({SIGTERM, SIGHUP, SIGINT, SIGHUP});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << lab_->DaemonLog();
    // The name must have left the bus as well, so that another daemon could take it.
    EXPECT_TRUE(lab_->RootBus().WaitForName(bus::kServiceName, false));
    EXPECT_NE(lab_->DaemonLog().find("ending on"), std::string::npos) << lab_->DaemonLog();
}

}  // namespace
}  // namespace qm::service::testing
