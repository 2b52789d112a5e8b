/*
 * Checks how CWifiManager sets, reads and replaces the secondary key held by the simulated WLAN
 * service. SetKey converts UTF-16 text to code page bytes in two steps, a size query and the
 * conversion, checks the length and hands the bytes with their NUL to the service. GetKey goes the
 * other way and, when the stored key cannot be used as text, installs the default key or, if none
 * is set, a random one. Failures are expected to leave the stored key and the caller's string as
 * they were and to free the service memory used on the way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "util/debug_output.h"
#include "util/text.h"
#include "wlan_test_support.h"

namespace {

// The service's key bytes include the terminating NUL, so an 8 letter key counts 9 bytes.
std::vector<std::uint8_t> Passphrase(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

SimWlanService::StoredKey StoredBytes(std::vector<std::uint8_t> bytes, bool isPassPhrase) {
    SimWlanService::StoredKey key;
    key.present = true;
    key.bytes = std::move(bytes);
    key.isPassPhrase = isPassPhrase;
    key.persistent = true;
    return key;
}

SimWlanService::StoredKey StoredPassphrase(std::string_view text) {
    return StoredBytes(Passphrase(text), true);
}

// Starts each test with a known stored key, so a refused SetKey can be told from one that stored
// something.
class WifiManagerKeyTest : public ManagerFixture {
protected:
    void SetUp() override {
        InitializeIdle();
        sim.StoreSecondaryKey(StoredPassphrase("previous1"));
    }
    void ExpectKeyUnchanged() { EXPECT_EQ(sim.SecondaryKey().bytes, Passphrase("previous1")); }
};

struct KeyCase {
    const char* what;
    std::u16string_view key;
    HRESULT expected;
    std::uint32_t storedLength;  // with the terminating NUL, on success
};

TEST_F(WifiManagerKeyTest, KeysAreCheckedAndStoredAsPersistentPassphrases) {
    // The cases hold only views of these strings, so the strings have to outlive the table.
    static const std::u16string k7(7, u'k'), k8(8, u'k'), k63(63, u'k'), k64(64, u'k');
    static const std::u16string nuls(3, u'\0');
    // The explicit lengths count the characters on both sides of the NUL, as in 3 + 1 + 7 = 11;
    // without them the constructor would stop at the first NUL.
    static const std::u16string nulInside(u"abc\0defghij", 11), nulFirst(u"\0abcdefghij", 11),
        nulAfter8(u"abcdefgh\0xyz", 12);
    // The length rule is 8 to 63 bytes up to the first NUL: abc, NUL, defghij counts 3 and is
    // refused, while abcdefgh, NUL, xyz counts 8 and is stored as 9. An empty view and a view with
    // no data pointer get different codes. The umlaut passes the manager's own checks, so its
    // refusal comes from the service.
    const KeyCase cases[] = {
        {"7 bytes", k7, QM_HR(0x8007000B), 0},
        {"8 bytes", k8, S_OK, 9},
        {"63 bytes", k63, S_OK, 64},
        {"64 bytes", k64, QM_HR(0x8007000B), 0},
        {"empty", u"", QM_HR(0x8007000B), 0},
        {"missing", std::u16string_view{}, QM_HR(0x80070057), 0},
        {"only NUL characters", nuls, QM_HR(0x8007000B), 0},
        {"no exact mapping", u"password\u0100", QM_HR(0x8007000B), 0},
        {"surrogate pair", u"password\U0001F600", QM_HR(0x8007000B), 0},
        {"code page letters the service refuses", u"p\u00e4sswort", QM_HR(0x80070057), 0},
        {"NULs inside leave fewer than 8 bytes", nulInside, QM_HR(0x8007000B), 0},
        {"begins with NUL", nulFirst, QM_HR(0x8007000B), 0},
        {"ends at its first NUL", nulAfter8, S_OK, 9},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored anew for each row, because a successful row replaces it.
        sim.StoreSecondaryKey(StoredPassphrase("previous1"));
        EXPECT_EQ(manager.SetKey(c.key), c.expected);
        if (SUCCEEDED(c.expected)) {
            const auto stored = sim.SecondaryKey();
            EXPECT_EQ(stored.bytes.size(), c.storedLength);
            EXPECT_EQ(stored.bytes.back(), 0);
            EXPECT_TRUE(stored.isPassPhrase);
            EXPECT_TRUE(stored.persistent);
        } else {
            ExpectKeyUnchanged();
        }
        EXPECT_EQ(sim.OutstandingAllocations(), 0u);
    }
}

struct ConversionFault {
    const char* what;
    std::function<void(SimWlanService&, SimCodePage&)> arm;
    HRESULT expected;
};

// SetKey calls the converter twice, so nth 1 hits the size query and nth 2 the conversion itself;
// delta shifts the length reported under SkewLength.
SimFaultPlan::Fault CodePageFault(int nth, SimFaultPlan::Action action, Win32Error code,
                                  int delta = 0) {
    SimFaultPlan::Fault fault;
    fault.function = "WideCharToMultiByte";
    fault.remaining = nth;
    fault.action = action;
    fault.code = code;
    fault.delta = delta;
    return fault;
}

TEST_F(WifiManagerKeyTest, ConversionAndServiceFailuresAreReportedAndFreeTheScratch) {
    using A = SimFaultPlan::Action;
    // The key longenough is 10 characters. A size query one too high announces 11 while the
    // conversion yields 10, and the mismatch is an error; one too low gives room for 9, which the
    // conversion cannot fit into. A delta of -10 brings the length to 0 without an error code,
    // which must still come out as a failure.
    const ConversionFault cases[] = {
        {"size query fails",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(1, A::Fail, ERROR_OUTOFMEMORY));
         },
         QM_HR(0x8007000E)},
        {"conversion fails",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(2, A::Fail, ERROR_OUTOFMEMORY));
         },
         QM_HR(0x8007000E)},
        {"conversion longer than its size query",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(2, A::SkewLength, 0, +1));
         },
         QM_HR(0x8007054F)},
        {"conversion shorter than its size query",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(2, A::SkewLength, 0, -1));
         },
         QM_HR(0x8007054F)},
        {"size query too large",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(1, A::SkewLength, 0, +1));
         },
         QM_HR(0x8007054F)},
        {"size query too small",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(1, A::SkewLength, 0, -1));
         },
         QM_HR(0x8007007A)},
        {"size query reports nothing and no error",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(1, A::SkewLength, 0, -10));
         },
         QM_HR(0x80070057)},
        {"conversion reports nothing and no error",
         [](SimWlanService&, SimCodePage& p) {
             p.Faults().Arm(CodePageFault(2, A::SkewLength, 0, -10));
         },
         QM_HR(0x80070057)},
        {"scratch allocation fails", [](SimWlanService& s, SimCodePage&) { s.FailAllocation(1); },
         QM_HR(0x80070008)},
        {"allocator refuses with its own code",
         [](SimWlanService& s, SimCodePage&) { s.FailNth("AllocateMemory", 1, ERROR_OUTOFMEMORY); },
         QM_HR(0x8007000E)},
        {"service refuses the key",
         [](SimWlanService& s, SimCodePage&) {
             s.FailNth("HostedNetworkSetSecondaryKey", 1, ERROR_ACCESS_DENIED);
         },
         QM_HR(0x80070005)},
    };
    for (const ConversionFault& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm(sim, codePage);
        EXPECT_EQ(manager.SetKey(u"longenough"), c.expected);
        // An armed fault that did not fire would mean the row took another path, and it could also
        // spill into the next row.
        EXPECT_TRUE(codePage.Faults().Unfired().empty());
        EXPECT_TRUE(sim.UnfiredFaults().empty());
        EXPECT_EQ(sim.OutstandingAllocations(), 0u);
        ExpectKeyUnchanged();
    }
}

// A key this machine made for itself: 16 letters and digits.
bool IsRandomKey(const std::u16string& key) {
    return key.size() == 16 && std::all_of(key.begin(), key.end(), [](char16_t c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                      (c >= u'0' && c <= u'9');
           });
}

// Narrows each UTF-16 unit to one byte, which is right only for text such as the random keys, made
// of ASCII letters and digits.
std::vector<std::uint8_t> PassphraseOf(const std::u16string& key) {
    std::vector<std::uint8_t> bytes(key.begin(), key.end());
    bytes.push_back(0);
    return bytes;
}

// stored is placed in the service before GetKey; after a usable key the same bytes must still be
// there.
struct GetKeyCase {
    const char* what;
    SimWlanService::StoredKey stored;
    std::u16string expected;  // empty: a new random key is installed
};

TEST_F(WifiManagerKeyTest, GetKeyReturnsAUsablePassphraseOrInstallsARandomOne) {
    // The literal is split after the escape because a hex escape would otherwise take in the d, e
    // and f that follow.
    std::vector<std::uint8_t> invalidInCodePage = Passphrase(
        "abc\x81"
        "defgh");
    std::vector<std::uint8_t> earlyNul = Passphrase("abcdefgh");
    // Gives abc, NUL, defgh, NUL. GetKey returns abc although SetKey would refuse so short a key:
    // the minimum length is not applied on reading.
    earlyNul.insert(earlyNul.begin() + 3, 0);
    const std::vector<GetKeyCase> cases = {
        {"no key", SimWlanService::StoredKey{}, u""},
        {"raw key bytes", StoredBytes(std::vector<std::uint8_t>(32, 0x41), false), u""},
        {"bytes invalid in the code page", StoredBytes(invalidInCodePage, true), u""},
        {"passphrase longer than the buffer", StoredPassphrase(std::string(300, 'q')), u""},
        {"a passphrase of just its NUL", StoredBytes({0}, true), u""},
        {"usable passphrase", StoredPassphrase("keepThisOne"), u"keepThisOne"},
        {"code page letters",
         StoredPassphrase("caf\xE9"
                          "1234"),
         u"caf\u00e91234"},
        {"text ends at the first NUL", StoredBytes(earlyNul, true), u"abc"},
    };
    std::string debugOutput;
    // The callback holds a reference to debugOutput, so it has to be taken off before the test
    // ends; the checks in the loop are EXPECTs, which do not leave the function early.
    qm::SetDebugSink([&](std::string_view text) { debugOutput.append(text); });
    std::vector<std::u16string> installed;
    for (const GetKeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim.StoreSecondaryKey(c.stored);
        std::u16string key;
        EXPECT_EQ(manager.GetKey(&key), S_OK);
        const auto stored = sim.SecondaryKey();
        if (c.expected.empty()) {
            EXPECT_TRUE(IsRandomKey(key)) << qm::Utf16ToUtf8(key);
            EXPECT_EQ(stored.bytes, PassphraseOf(key));
            EXPECT_TRUE(stored.isPassPhrase);
            EXPECT_TRUE(stored.persistent);
            installed.push_back(key);
        } else {
            EXPECT_EQ(key, c.expected);
            EXPECT_EQ(stored.bytes, c.stored.bytes);
        }
        EXPECT_EQ(sim.OutstandingAllocations(), 0u);
    }
    qm::SetDebugSink({});
    // Each install draws a new key, and none of them reaches the debugger output.
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(std::adjacent_find(installed.begin(), installed.end()), installed.end());
    for (const std::u16string& key : installed) {
        EXPECT_EQ(debugOutput.find(qm::Utf16ToUtf8(key)), std::string::npos);
    }
}

TEST_F(WifiManagerKeyTest, EveryMachineGetsAKeyOfItsOwn) {
    std::vector<std::u16string> keys;
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SimWlanService service(SeededOptions());
        SimCodePage page;
        SimRandomSource source(seed);
        // No default key is set, so the key is drawn from source, and each seed plays the part of
        // another machine.
        CWifiManager machine(service, page, WifiSettings{{}, &source});
        service.StoreConnectionSettings("Net", 5);
        ASSERT_EQ(machine.Initialize(), S_OK);
        std::u16string key;
        ASSERT_EQ(machine.GetKey(&key), S_OK);
        EXPECT_TRUE(IsRandomKey(key));
        EXPECT_EQ(service.SecondaryKey().bytes, PassphraseOf(key));
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(WifiManagerKeyTest, GetKeyFailuresLeaveTheOutputAlone) {
    std::u16string key = u"untouched";
    // A failed query is not taken for a missing key, so no new key is returned in its place.
    sim.FailNth("HostedNetworkQuerySecondaryKey", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(manager.GetKey(&key), QM_HR(0x80070005));
    EXPECT_EQ(key, u"untouched");

    // With no key stored GetKey draws one, but the service refuses to keep it. The output is
    // written only once the key is installed, so the caller is not handed a key the service does
    // not have.
    sim.StoreSecondaryKey({});
    sim.FailNth("HostedNetworkSetSecondaryKey", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(manager.GetKey(&key), QM_HR(0x80070005));
    EXPECT_EQ(key, u"untouched");
    EXPECT_FALSE(sim.SecondaryKey().present);

    // No random bytes to be had: no key is made up, nothing is stored.
    random.SetFailing(true);
    EXPECT_EQ(manager.GetKey(&key), E_FAIL);
    EXPECT_EQ(key, u"untouched");
    EXPECT_FALSE(sim.SecondaryKey().present);
    random.SetFailing(false);

    // Without any source and without a set default there is no key to install.
    CWifiManager unsourced(sim, codePage);
    ASSERT_EQ(unsourced.Initialize(), S_OK);
    EXPECT_EQ(unsourced.GetKey(&key), E_FAIL);
    EXPECT_EQ(key, u"untouched");
    EXPECT_FALSE(sim.SecondaryKey().present);
    EXPECT_EQ(sim.OutstandingAllocations(), 0u);
}

TEST_F(WifiManagerKeyTest, TheDefaultKeyIsASetting) {
    EXPECT_EQ(manager.DefaultKey(), u"") << "no key is written down: a random one is made";
    // A second manager on the same service, with both a default and a source, shows that the
    // default takes precedence.
    CWifiManager configured(sim, codePage, WifiSettings{u"AnotherDefault9", &random});
    ASSERT_EQ(configured.Initialize(), S_OK);
    sim.StoreSecondaryKey({});
    const int fillsBefore = random.Fills();
    std::u16string key;
    ASSERT_EQ(configured.GetKey(&key), S_OK);
    EXPECT_EQ(key, u"AnotherDefault9");
    EXPECT_EQ(sim.SecondaryKey().bytes, Passphrase("AnotherDefault9"));
    EXPECT_EQ(random.Fills(), fillsBefore) << "a set default draws no random bytes";

    manager.SetDefaultKey(u"ChangedDefault1");
    sim.StoreSecondaryKey({});
    ASSERT_EQ(manager.GetKey(&key), S_OK);
    EXPECT_EQ(key, u"ChangedDefault1");

    // The default gets the length check too: 5 bytes are below the minimum of 8, and no random key
    // is put in its place.
    manager.SetDefaultKey(u"short");
    sim.StoreSecondaryKey({});
    key = u"untouched";
    EXPECT_EQ(manager.GetKey(&key), QM_HR(0x8007000B)) << "an unusable default is refused";
    EXPECT_EQ(key, u"untouched");
}

}  // namespace
