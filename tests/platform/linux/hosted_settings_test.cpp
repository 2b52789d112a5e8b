/*
 * Checks that hosted network settings survive being turned into text and back, and survive being
 * stored on disk. The text tests serialize a sample, edit the text and expect the parser either to
 * return an equal value or to refuse it. The store tests write files into a temporary directory,
 * load them through the store, and compare the result, the log line and the file modes. Loading a
 * damaged file still returns 0, so those tests look at the settings and the log rather than at the
 * return code. The tests share builders for sample settings, and the damage cases rely on the
 * exact text those samples produce.
 */
#include "platform/linux/settings/hosted_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "temp_dir.h"

namespace qm::lnx {
namespace {

// Variant 0 fills the fields with awkward but readable values. The other variant goes to the
// limits: a 32-byte name, the largest 32-bit peer count, a raw 32-byte key and empty lists. The
// damage tests search for text made from variant 0, such as max_peers=7, so changing its values
// means changing their patterns too.
HostedSettings Sample(int variant) {
    HostedSettings s;
    s.configured = true;
    // The length 9 is given because the literal holds a zero byte, which would otherwise end the
    // string after seven characters. The newline, quote and equals sign would break a line-based
    // key=value format if the name were written as it is.
    s.ssid = variant == 0 ? std::string("Cafe\n\"=\0\xff", 9) : std::string(32, 'N');
    s.maxPeers = variant == 0 ? 7 : 0xFFFFFFFF;
    s.modeAllowed = variant == 0;
    s.hasKey = true;
    s.key = variant == 0 ? "first passphrase" : std::string(32, '\x01');
    s.keyIsPassphrase = variant == 0;
    s.keyPersistent = variant == 0;
    s.primaryKey = variant == 0 ? "abcdefgh23456789" : "";
    if (variant == 0) {
        s.blocked = {{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0xa0, 0, 0, 0, 0, 0xff}};
    }
    return s;
}

// Sample(0) with an access mode and allowed devices.
HostedSettings WithAccess(AccessMode mode = AccessMode::kAsk) {
    HostedSettings s = Sample(0);
    s.accessMode = mode;
    s.allowed = {{0x3c, 0x22, 0xfb, 0x9d, 0x04, 0x71}, {0x02, 0, 0, 0, 0, 0x01}};
    return s;
}

TEST(HostedSettingsTest, TextRoundTrips) {
    // The default value is included, so text written from settings that were never configured must
    // parse as well.
    for (const HostedSettings& s : {HostedSettings{}, Sample(0), Sample(1), WithAccess(),
                                    WithAccess(AccessMode::kAllowList)}) {
        HostedSettings back;
        ASSERT_TRUE(ParseHostedSettings(SerializeHostedSettings(s), &back));
        EXPECT_EQ(back, s);
    }
}

TEST(HostedSettingsTest, EveryCutOrDamagedTextIsRefused) {
    const std::string text = SerializeHostedSettings(Sample(0));
    // The cuts run from the empty string to the text without its last character, so a file missing
    // only its final newline is refused too.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        // The output starts with values unlike those in the text, which shows that a refused parse
        // leaves the caller's object untouched instead of half filled.
        HostedSettings out = Sample(1);
        EXPECT_FALSE(ParseHostedSettings(text.substr(0, cut), &out)) << "cut at " << cut;
        EXPECT_EQ(out, Sample(1));
    }
    // Each pair replaces the first match of the left text with the right. 4294967296 is one more
    // than 32 bits can hold. An extra 0 after ssid= makes the count of hex digits odd, while zz
    // keeps it even, so there only the check of the digits themselves can refuse it.
    const std::pair<std::string, std::string> damage[] = {
        {"max_peers=7", "max_peers=4294967296"},
        {"max_peers=7", "max_peers=-1"},
        {"configured=1", "configured=2"},
        {"ssid=", "ssid=0"},
        {"ssid=", "ssid=zz"},
        {"end\n", "end\nmore\n"},
        {"key_persistent=1\n", ""},
        {"has_key=1", "has_key=1\nhas_key=1"},
        {"blocked=021a2b3c4d5e,", "blocked=021a2b3c4d5,"},    // a digit short
        {"blocked=021a2b3c4d5e,", "blocked=021A2B3C4D5E,"},   // upper case is not ours
        {"blocked=021a2b3c4d5e,", "blocked=021a2b3c4d5e,,"},  // an empty entry
        {",a000000000ff", ",a000000000ff,"},                  // a trailing comma
        {",a000000000ff", ",021a2b3c4d5e"},                   // the same device twice
        {"blocked=021a2b3c4d5e,", "blocked=021a2b3c4d5e;"},
        {"blocked=", "blocked=\nblocked="},
    };
    for (const auto& [from, to] : damage) {
        std::string bad = text;
        // If a pattern is no longer in the text, find gives npos and replace throws, so an
        // outdated case fails instead of passing without any damage done.
        bad.replace(bad.find(from), from.size(), to);
        HostedSettings out;
        EXPECT_FALSE(ParseHostedSettings(bad, &out)) << to;
    }
    HostedSettings out;
    // 66 hex digits make 33 bytes, one more than the 32-byte name that round-trips above. The rest
    // of the text is taken from the newline before max_peers, which ends the overlong line.
    EXPECT_FALSE(ParseHostedSettings("quillmoor-hostednetwork 1\nssid=" + std::string(66, 'a') +
                                         text.substr(text.find("\nmax_peers")),
                                     &out));
}

TEST(HostedSettingsTest, AFileFromBeforeTheBlockedListReadsAsNoneBlocked) {
    const std::string text = SerializeHostedSettings(Sample(0));
    const std::size_t line = text.find("blocked=");
    ASSERT_NE(line, std::string::npos);
    std::string old = text;
    // The + 1 takes the line's own newline along, so no blank line is left behind.
    old.erase(line, text.find('\n', line) + 1 - line);
    HostedSettings out;
    ASSERT_TRUE(ParseHostedSettings(old, &out));
    HostedSettings expected = Sample(0);
    expected.blocked.clear();
    EXPECT_EQ(out, expected);
}

// The access mode and the allowed list are written only when not the defaults, so a file
// without them (an earlier version's) reads as open with none allowed; damaged, they are refused.
TEST(HostedSettingsTest, AccessLinesAreWrittenWhenSetAndCheckedWhenRead) {
    const std::string plain = SerializeHostedSettings(Sample(0));
    // The leading newline ties the match to the start of a line, so a longer key with the same
    // ending would not count.
    EXPECT_EQ(plain.find("\naccess_mode="), std::string::npos);
    EXPECT_EQ(plain.find("\nallowed="), std::string::npos);
    const std::string text = SerializeHostedSettings(WithAccess());
    EXPECT_NE(text.find("\naccess_mode=ask\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nallowed=3c22fb9d0471,020000000001\n"), std::string::npos) << text;
    // A mode with no allowed devices must round-trip too: the two lines do not depend on each
    // other.
    HostedSettings onlyMode = WithAccess(AccessMode::kAllowList);
    onlyMode.allowed.clear();
    HostedSettings back;
    ASSERT_TRUE(ParseHostedSettings(SerializeHostedSettings(onlyMode), &back));
    EXPECT_EQ(back, onlyMode);

    const std::pair<std::string, std::string> damage[] = {
        {"access_mode=ask", "access_mode=Ask"},
        {"access_mode=ask", "access_mode="},
        {"access_mode=ask", "access_mode=closed"},
        {"access_mode=ask", "access_mode=ask\naccess_mode=open"},
        {"allowed=3c22fb9d0471,", "allowed=3c22fb9d047,"},
        {"allowed=3c22fb9d0471,", "allowed=3c22fb9d0471,,"},
        {",020000000001", ",3c22fb9d0471"},  // the same device twice
        {"allowed=", "allowed_too="},
    };
    for (const auto& [from, to] : damage) {
        std::string bad = text;
        bad.replace(bad.find(from), from.size(), to);
        HostedSettings out;
        EXPECT_FALSE(ParseHostedSettings(bad, &out)) << to;
    }
}

TEST(HostedSettingsStoreTest, MissingFileMeansNotConfiguredAndSavedFileIsRootOnly) {
    testing::TempDir tmp;
    HostedSettingsStore store(tmp.Sub("var/lib/quillmoor"));
    // Filled beforehand, so the load of a missing file has to reset the object to the defaults and
    // not merely leave it alone.
    HostedSettings s = Sample(0);
    ASSERT_EQ(store.Load(&s), 0);
    EXPECT_EQ(s, HostedSettings{});
    ASSERT_EQ(store.Save(Sample(0)), 0);
    ASSERT_EQ(store.Load(&s), 0);
    EXPECT_EQ(s, Sample(0));
    struct stat st {};
    ASSERT_EQ(::stat(store.FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.Directory().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HostedSettingsStoreTest, DamagedFileIsSetAsideAndDefaultsAreUsed) {
    testing::TempDir tmp;
    HostedSettingsStore store(tmp.Path());
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "hostednetwork.conf", "garbage", 0600), 0);
    HostedSettings s = Sample(0);
    ASSERT_EQ(store.Load(&s), 0);
    EXPECT_EQ(s, HostedSettings{});
    std::string aside;
    ASSERT_EQ(ReadWholeFile(store.FilePath() + ".bad", &aside), 0);
    EXPECT_EQ(aside, "garbage");
}

// A damaged file gives the defaults but keeps its block list as far as that still reads
// (defaults there would let every blocked device back in), and the log says which.
TEST(HostedSettingsStoreTest, DamagedFileKeepsItsBlockListAndSaysSo) {
    const std::string good = SerializeHostedSettings(Sample(0));
    std::string damagedName = good;
    // The search text is 6 characters long, so + 6 lands on the first digit of the name. Two
    // characters replace two, and the other lines stay intact.
    damagedName.replace(damagedName.find("\nssid=") + 6, 2, "zz");
    std::string oneBadEntry = damagedName;
    // The first entry becomes zz1a2b3c4d5e while the second stays readable, so only the second is
    // expected to survive.
    oneBadEntry.replace(oneBadEntry.find("\nblocked=") + 9, 2, "zz");
    std::string noList = damagedName;
    // Erases from the newline before the line up to, but not including, the newline that ends it.
    // That one newline then separates the neighbouring lines.
    noList.erase(noList.find("\nblocked="),
                 noList.find('\n', noList.find("\nblocked=") + 1) - noList.find("\nblocked="));
    const auto both = Sample(0).blocked;
    // The cut case keeps 14 characters from the newline before blocked=, which is the 9 of the key
    // and five digits, 021a2. That is less than one address, so nothing can be kept and the log
    // has to say so, unlike the case where no list was there to lose.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::array<std::uint8_t, 6>> kept;
        const char* said;
    } cases[] = {
        {"the rest damaged", damagedName, both, "; the 2 blocked devices stay blocked"},
        {"its first entry damaged too",
         oneBadEntry,
         {both[1]},
         "; the 1 blocked device stays blocked"},
        {"no list", noList, {}, "; defaults are used"},
        {"cut in its list",
         good.substr(0, good.find("\nblocked=") + 14),
         {},
         "; the list of blocked devices could not be read either, so devices blocked before can "
         "join again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        HostedSettingsStore store(tmp.Path());
        ASSERT_EQ(WriteFileAtomically(tmp.Path(), "hostednetwork.conf", c.text, 0600), 0);
        std::vector<std::string> logged;
        SetBackEndLogSink([&](std::u16string_view t) { logged.emplace_back(t.begin(), t.end()); });
        HostedSettings s;
        // The result is held until the sink is removed. A failing ASSERT returns from the test at
        // once and would leave a sink that refers to the destroyed vector.
        const int rc = store.Load(&s);
        SetBackEndLogSink(nullptr);
        ASSERT_EQ(rc, 0);
        HostedSettings expected;
        expected.blocked = c.kept;
        EXPECT_EQ(s, expected);
        ASSERT_EQ(logged.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(logged[0].rfind("warning: the hosted network settings file was unreadable", 0),
                  0u)
            << logged[0];
        EXPECT_NE(logged[0].find(c.said), std::string::npos) << logged[0];
        // The word "stay" must appear exactly when devices were kept, so the log cannot promise a
        // block that was lost.
        EXPECT_EQ(logged[0].find("stay") == std::string::npos, c.kept.empty()) << logged[0];
    }
}

// A damaged file keeps its access mode and allowed devices when their lines read whole: the
// defaults there would let every device in. The log says what was kept or lost.
TEST(HostedSettingsStoreTest, DamagedFileKeepsItsAccessModeAndAllowedDevices) {
    std::string damaged = SerializeHostedSettings(WithAccess(AccessMode::kAllowList));
    damaged.replace(damaged.find("\nssid=") + 6, 2, "zz");
    std::string badMode = damaged;
    // 22 is the length of access_mode=allow-list. One letter short, it names no known mode, and
    // the load falls back to open.
    badMode.replace(badMode.find("access_mode=allow-list"), 22, "access_mode=allow-lis");
    std::string badList = damaged;
    // Only the first entry is damaged, yet the case below expects an empty list. Unlike the
    // blocked list, this one is kept whole or not at all: losing a blocked device would let it in,
    // while losing an allowed one only means allowing it again.
    badList.replace(badList.find("\nallowed=") + 9, 2, "zz");
    const auto allowed = WithAccess().allowed;
    const struct {
        const char* what;
        std::string text;
        AccessMode mode;
        std::vector<std::array<std::uint8_t, 6>> allowed;
        const char* said;
    } cases[] = {
        {"both read", damaged, AccessMode::kAllowList, allowed,
         "; the access mode stays allow-list; the 2 allowed devices are kept"},
        {"the mode damaged", badMode, AccessMode::kOpen, allowed,
         "; the access mode could not be read either and is open now: set it again"},
        {"the list damaged",
         badList,
         AccessMode::kAllowList,
         {},
         "; the list of allowed devices could not be read either: allow them again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        HostedSettingsStore store(tmp.Path());
        ASSERT_EQ(WriteFileAtomically(tmp.Path(), "hostednetwork.conf", c.text, 0600), 0);
        std::vector<std::string> logged;
        SetBackEndLogSink([&](std::u16string_view t) { logged.emplace_back(t.begin(), t.end()); });
        HostedSettings s;
        const int rc = store.Load(&s);
        SetBackEndLogSink(nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(s.accessMode, c.mode);
        EXPECT_EQ(s.allowed, c.allowed);
        // The blocked line is intact in these cases, so both its devices must survive whatever
        // happened to the access lines.
        EXPECT_EQ(s.blocked, Sample(0).blocked);
        EXPECT_FALSE(s.configured) << "the rest are the defaults";
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(c.said), std::string::npos) << logged[0];
    }
}

// A writer killed at any stage of a save leaves either the old or the new settings.
TEST(HostedSettingsStoreTest, CrashAtAnyStageOfASaveKeepsOldOrNew) {
    const AtomicWriteStage stages[] = {AtomicWriteStage::kPartlyWritten, AtomicWriteStage::kSynced,
                                       AtomicWriteStage::kRenamed};
    for (const AtomicWriteStage stage : stages) {
        testing::TempDir tmp;
        HostedSettingsStore store(tmp.Path());
        ASSERT_EQ(store.Save(Sample(0)), 0);
        // The save runs in a child process so that the kill ends only the child. The hook is set
        // in the child's memory alone, so the parent's later save runs to its end.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetAtomicWriteHookForTests([stage](AtomicWriteStage now) {
                if (now == stage)
                    ::raise(SIGKILL);
            });
            // Returns only if the chosen stage was never reached. The child then leaves through
            // _exit, which skips destructors and exit handlers, so it neither deletes the parent's
            // temporary directory nor goes on running tests. The normal exit makes the signal
            // check below fail.
            store.Save(Sample(1));
            ::_exit(0);
        }
        int status = 0;
        // Waiting for the child to end means the load below never races with its writes.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was to die mid-save";
        HostedSettings s;
        ASSERT_EQ(store.Load(&s), 0);
        // The rename is the turning point: before it the file name still leads to the old
        // contents, even when the new ones are fully synced, and after it to the new.
        const HostedSettings expected = stage == AtomicWriteStage::kRenamed ? Sample(1) : Sample(0);
        EXPECT_EQ(s, expected) << static_cast<int>(stage);
        // A later save still works over the debris.
        ASSERT_EQ(store.Save(Sample(1)), 0);
        ASSERT_EQ(store.Load(&s), 0);
        EXPECT_EQ(s, Sample(1));
    }
}

}  // namespace
}  // namespace qm::lnx
