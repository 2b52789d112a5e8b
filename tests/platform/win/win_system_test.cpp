/*
 * Checks WinSystem against the live system: the sharing policy in the registry, the administrator
 * check, version, path, clock, debug output and opening files through the shell. The policy tests
 * point WinSystem at a key of their own through PolicyLocation, and the shell test swaps in a
 * runner, so neither touches machine settings or opens a window. The apartment test gives each
 * case a new thread, because COM's initialisation state belongs to the thread.
 */
#include "platform/win/system/win_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include "util/debug_output.h"
#include "wine_detection.h"

namespace {

// A policy key of the test's own under HKEY_CURRENT_USER, removed again afterwards.
class PolicyKey {
public:
    PolicyKey()
        : subKey_(L"Software\\QuillmoorTests\\Policy" + std::to_wstring(GetCurrentProcessId())) {}
    ~PolicyKey() { RegDeleteTreeW(HKEY_CURRENT_USER, subKey_.c_str()); }

    void Create() {
        HKEY key = nullptr;
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on. The key is
        // created empty, which is the state the ValueAbsent check needs.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void Set(DWORD type, const void* data, DWORD size) {
        // Replaces type and data together, so the cases can follow one another under the same
        // value name without a delete between them.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, subKey_.c_str(), L"NC_ShowSharedAccessUI",
                                  type, data, size),
                  ERROR_SUCCESS);
    }
    WinSystem::PolicyLocation Location() const {
        return WinSystem::PolicyLocation{HKEY_CURRENT_USER,
                                         std::u16string(subKey_.begin(), subKey_.end()),
                                         u"NC_ShowSharedAccessUI"};
    }

private:
    std::wstring subKey_;
};

TEST(WinSystemTest, ReadsThePolicyValueAsTheRegistryHasIt) {
    PolicyKey key;
    WinSystem system(key.Location());
    // The same WinSystem object is asked before the key exists, after it is created and after each
    // new value, so every answer has to come from a fresh read.
    EXPECT_EQ(system.ReadSharingPolicy().kind, PolicyValueKind::KeyAbsent);

    key.Create();
    EXPECT_EQ(system.ReadSharingPolicy().kind, PolicyValueKind::ValueAbsent);

    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        PolicyValueKind kind;
        std::uint32_t value;
    };
    // The registry stores a DWORD low byte first, so 78 56 34 12 reads as 0x12345678. Binary data
    // counts as a DWORD only at exactly four bytes: two or 64 bytes give OtherType. The text row
    // is four bytes long as well, so there the type decides and not the size. Rows of OtherType
    // expect the value 0.
    const std::vector<Case> cases = {
        {"dword 0 forbids", REG_DWORD, {0, 0, 0, 0}, PolicyValueKind::Dword, 0},
        {"dword 1", REG_DWORD, {1, 0, 0, 0}, PolicyValueKind::Dword, 1},
        {"dword with high bits",
         REG_DWORD,
         {0x78, 0x56, 0x34, 0x12},
         PolicyValueKind::Dword,
         0x12345678},
        {"text", REG_SZ, {'0', 0, 0, 0}, PolicyValueKind::OtherType, 0},
        {"four bytes of binary 0 forbid", REG_BINARY, {0, 0, 0, 0}, PolicyValueKind::Dword, 0},
        {"four bytes of binary 1", REG_BINARY, {1, 0, 0, 0}, PolicyValueKind::Dword, 1},
        {"two bytes of binary", REG_BINARY, {0, 0}, PolicyValueKind::OtherType, 0},
        {"long binary", REG_BINARY, std::vector<BYTE>(64, 0), PolicyValueKind::OtherType, 0},
        {"big-endian dword", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 0}, PolicyValueKind::OtherType, 0},
        {"qword", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, PolicyValueKind::OtherType, 0},
    };
    for (const Case& c : cases) {
        key.Set(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        const SharingPolicyValue read = system.ReadSharingPolicy();
        EXPECT_EQ(read.kind, c.kind) << c.name;
        EXPECT_EQ(read.value, c.value) << c.name;
    }
}

TEST(WinSystemTest, ThePolicyIsReadFromTheMachinePolicyKeyByDefault) {
    const WinSystem::PolicyLocation location = WinSystem::DefaultPolicyLocation();
    EXPECT_EQ(location.rootKey, static_cast<void*>(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(location.subKey, u"SOFTWARE\\Policies\\Microsoft\\Windows\\Network Connections");
    EXPECT_EQ(location.valueName, u"NC_ShowSharedAccessUI");
}

TEST(WinSystemTest, TheAdministratorCheckAgreesWithTheToken) {
    // The token's own elevation type tells the same as the group membership for a member of
    // the Administrators group; wine runs everything as one.
    WinSystem system;
    if (RunningUnderWine()) {
        EXPECT_TRUE(system.IsAdministrator());
    } else {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        ASSERT_TRUE(
            GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size));
        CloseHandle(token);
        // The check goes one way: an elevated token must be reported as an administrator, while a
        // token without elevation sets no expectation.
        if (elevation.TokenIsElevated) {
            EXPECT_TRUE(system.IsAdministrator());
        }
    }
}

TEST(WinSystemTest, VersionPathClockAndDebugOutput) {
    WinSystem system;
    OsVersion version;
    ASSERT_TRUE(system.GetOsVersion(&version));
    EXPECT_GE(version.major, 6u);

    const std::u16string path = system.ExecutablePath();
    // Guards the substr below: with fewer than four characters, size() - 4 would wrap round to a
    // huge unsigned position.
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), u".exe");
    EXPECT_NE(path.find(u'\\'), std::u16string::npos);
    EXPECT_EQ(system.PathSeparator(), u'\\');

    LocalTime now;
    ASSERT_TRUE(system.GetLocalTime(&now));
    SYSTEMTIME check{};
    GetLocalTime(&check);
    EXPECT_EQ(now.year, check.wYear);
    // Months count from 1, as in SYSTEMTIME, not from 0 as in the C library's tm.
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);

    std::vector<std::string> seen;
    qm::DebugSink previous =
        qm::SetDebugSink([&seen](std::string_view text) { seen.emplace_back(text); });
    system.DebugOutput(u"Caf\u00e9 line\n");
    // The sink holds a reference to the local vector, so it has to be taken out before the test
    // returns.
    qm::SetDebugSink(previous);
    // The text arrives as UTF-8: U+00E9 becomes the two bytes C3 A9, and the newline is kept.
    EXPECT_EQ(seen, (std::vector<std::string>{"Caf\xc3\xa9 line\n"}));
}

TEST(WinSystemTest, ShellOpenReportsAFileThatCannotBeOpened) {
    WinSystem system;
    EXPECT_FALSE(system.ShellOpen(nullptr, u"C:\\qm-no-such-folder\\help.html"));
}

// What CoInitializeEx for a single-threaded apartment answers on this thread now (undone again).
HRESULT ApartmentProbe() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_OK (no apartment before) and S_FALSE (already single-threaded) both count as an
    // initialisation and need a matching CoUninitialize. RPC_E_CHANGED_MODE, from a multithreaded
    // thread, took nothing, and undoing it would close the thread's own apartment.
    if (SUCCEEDED(hr)) {
        CoUninitialize();
    }
    return hr;
}

TEST(WinSystemTest, TheShellRunsInASingleThreadedApartmentThatIsUndoneAfterwards) {
    // The shell's verbs may be COM handlers: ShellExecuteW wants an apartment on its thread,
    // whatever the thread had before; the thread's own apartment is left as it was.
    struct Case {
        const char* thread;
        DWORD before;        // how the thread initialised COM itself; ~0u: not at all
        HRESULT inside;      // the probe in the middle of the shell call
        HRESULT afterwards;  // the probe after the call
    };
    // Zero cannot stand for "not at all", because COINIT_MULTITHREADED is itself 0.
    constexpr DWORD kNone = ~0u;
    const Case cases[] = {
        {"no COM", kNone, S_FALSE, S_OK},
        {"single-threaded", COINIT_APARTMENTTHREADED, S_FALSE, S_FALSE},
        {"multithreaded", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, RPC_E_CHANGED_MODE},
    };
    for (const Case& c : cases) {
        // E_FAIL is no expected answer in the table, so a runner that is never called shows up as
        // a mismatch.
        HRESULT inside = E_FAIL;
        HRESULT afterwards = E_FAIL;
        std::u16string target;
        bool opened = false;
        std::thread worker([&] {
            const bool own = c.before != kNone && SUCCEEDED(CoInitializeEx(nullptr, c.before));
            WinSystem system;
            system.SetShellRunner([&](void*, std::u16string_view path) {
                inside = ApartmentProbe();
                // Copies the characters, since the view need not stay valid after the runner
                // returns.
                target = path;
                return true;
            });
            opened = system.ShellOpen(nullptr, u"C:\\help.html");
            afterwards = ApartmentProbe();
            // Balanced only after the second probe, which has to see the thread's own apartment
            // still open: the single-threaded case expects S_FALSE there, not S_OK.
            if (own) {
                CoUninitialize();
            }
        });
        // The worker writes the locals by reference, so they may be read only after the join.
        worker.join();
        EXPECT_TRUE(opened) << c.thread;
        EXPECT_EQ(target, u"C:\\help.html") << c.thread;
        EXPECT_EQ(inside, c.inside) << c.thread;
        EXPECT_EQ(afterwards, c.afterwards) << c.thread;
    }
}

}  // namespace
