// The rest of the operating system that the main window uses: the OS version, the
// administrator check, the sharing policy value, the shell, the executable's path, debugger
// output, the local clock, a pause, and the closing ad prompt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// The policy value "NC_ShowSharedAccessUI" under
// HKLM\SOFTWARE\Policies\Microsoft\Windows\Network Connections, as the registry has it.
enum class PolicyValueKind {
    KeyAbsent,    // the key cannot be opened
    ValueAbsent,  // the key exists, the value does not (or cannot be read)
    Dword,        // a REG_DWORD; `value` holds it
    OtherType,    // the value exists with another type (text, binary, ...)
};

struct SharingPolicyValue {
    PolicyValueKind kind = PolicyValueKind::KeyAbsent;
    std::uint32_t value = 0;
};

// Local calendar time, as the C library breaks it down (month 1 to 12, hour 0 to 23).
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class SystemApi {
public:
    virtual ~SystemApi() = default;

    // The running OS version (GetVersionExW); false when it cannot be read.
    virtual bool GetOsVersion(OsVersion* version) = 0;
    // The calling thread's token is a member of the built-in Administrators group. Any failure
    // of the check counts as "not a member".
    virtual bool IsAdministrator() = 0;
    virtual SharingPolicyValue ReadSharingPolicy() = 0;
    // Opens a file or web address with the shell's "open" verb (ShellExecuteW, SW_SHOW), with
    // `owner` as the owner of any window the shell shows. True when the shell took it.
    virtual bool ShellOpen(void* owner, std::u16string_view target) = 0;
    // The full path of the running executable (GetModuleFileNameW), and the separator of its
    // folders (a backslash on Windows).
    virtual std::u16string ExecutablePath() = 0;
    virtual char16_t PathSeparator() = 0;
    // Writes a line for a debugger (OutputDebugStringW).
    virtual void DebugOutput(std::u16string_view text) = 0;
    // The current local time; false when it cannot be computed.
    virtual bool GetLocalTime(LocalTime* time) = 0;
    // Blocks the calling thread for `milliseconds`.
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // The closing ad prompt (libads_show): 2 means "keep the window open"; anything else lets
    // the close go on.
    virtual std::int32_t ShowAdPrompt(void* owner, std::u16string_view title,
                                      std::u16string_view pageAddress) = 0;
};
